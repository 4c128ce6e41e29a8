// The player control: its window classes, construction, IUnknown and
// lifetime, and the movie it plays (loading, the frame clock, events queued
// by the player). The other interface groups of the same object are in
// FlashControlDispatch.cpp, FlashControlInPlace.cpp, FlashControlInput.cpp,
// FlashControlView.cpp and FlashControlPersist.cpp.
#include "player/control/FlashControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "player/contract/ControlContract.h"
#include "player/control/Composite.h"
#include "player/control/ControlFiles.h"
#include "player/control/DeviceTextLayout.h"
#include "player/control/DispatchTable.h"
#include "player/control/FlashControlInternal.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"
#include "player/engine/avm1/Vm.h"

namespace kestrun::control {

std::atomic<long> g_moduleReferences{0};
HINSTANCE g_moduleInstance = nullptr;

namespace {

LRESULT CALLBACK ClockWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<FlashControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (control) return control->HandleClockMessage(window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK OwnWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* control = reinterpret_cast<FlashControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (control) return control->HandleOwnWindowMessage(window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

// Controls whose clock window is still to be made, by their thread and
// thread timer (a thread timer's procedure is told only the timer's id, and
// ids need not differ between threads).
using ClockWaiterKey = std::pair<DWORD, UINT_PTR>;
std::mutex g_clockWaitersLock;
std::map<ClockWaiterKey, FlashControl*> g_clockWaiters;

void ForgetClockWindowTimer(DWORD thread, UINT_PTR& timer) {
  if (!timer) return;
  KillTimer(nullptr, timer);  // only the owning thread can; a timer left fires once and finds nobody
  const std::lock_guard<std::mutex> lock(g_clockWaitersLock);
  g_clockWaiters.erase({thread, timer});
  timer = 0;
}

}  // namespace

void UnregisterControlWindowClasses() {
  UnregisterClassA(std::string(kTimerWindowClassName).c_str(), g_moduleInstance);
  UnregisterClassA(kOwnWindowClass, g_moduleInstance);
}

bool RegisterControlWindowClasses() {
  static const bool registered = [] {
    WNDCLASSA clock = {};
    clock.lpfnWndProc = ClockWindowProc;
    clock.hInstance = g_moduleInstance;
    static const std::string clockName(kTimerWindowClassName);
    clock.lpszClassName = clockName.c_str();
    WNDCLASSA own = {};
    own.style = CS_DBLCLKS;
    own.lpfnWndProc = OwnWindowProc;
    own.hInstance = g_moduleInstance;
    own.hCursor = LoadCursor(nullptr, IDC_ARROW);
    own.lpszClassName = kOwnWindowClass;
    const bool clockOk = RegisterClassA(&clock) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    const bool ownOk = RegisterClassA(&own) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return clockOk && ownOk;
  }();
  return registered;
}

// ---------------------------------------------------------------------------
// Construction and IUnknown

FlashControl::FlashControl() : events_(*this), player_(std::make_unique<player::Player>()) {
  ++g_moduleReferences;
  if (RegisterControlWindowClasses()) {
    clockWindowTimer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &MakeClockWindowWhenIdle);
    if (clockWindowTimer_) {
      clockWindowThread_ = GetCurrentThreadId();
      const std::lock_guard<std::mutex> lock(g_clockWaitersLock);
      g_clockWaiters[{clockWindowThread_, clockWindowTimer_}] = this;
    } else {
      ClockWindow();
    }
  }
  player_->SetCallbacks(MakeCallbacks());
}

FlashControl::~FlashControl() {
  ForgetClockWindowTimer(clockWindowThread_, clockWindowTimer_);
  if (clockWindow_) {
    SetWindowLongPtrA(clockWindow_, GWLP_USERDATA, 0);
    DestroyWindow(clockWindow_);
  }
  if (ownWindow_) {
    SetWindowLongPtrA(ownWindow_, GWLP_USERDATA, 0);
    DestroyWindow(ownWindow_);
  }
  events_.ReleaseAll();
  ForgetInPlaceSite();
  clientSite_.Reset();
  adviseHolder_.Reset();
  viewSink_.Reset();
  ReleaseBackBuffer();
  if (screenInfo_) DeleteDC(screenInfo_);
  player_.reset();
  --g_moduleReferences;
}

STDMETHODIMP FlashControl::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kShockwaveFlashIid)) {
    *out = static_cast<IShockwaveFlash*>(this);
  } else if (IsEqualIID(riid, IID_IOleObject)) {
    *out = static_cast<IOleObject*>(this);
  } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject) ||
             IsEqualIID(riid, IID_IOleInPlaceObjectWindowless)) {
    *out = static_cast<IOleInPlaceObjectWindowless*>(this);
  } else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject)) {
    *out = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (IsEqualIID(riid, IID_IOleControl)) {
    *out = static_cast<IOleControl*>(this);
  } else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2) ||
             IsEqualIID(riid, IID_IViewObjectEx)) {
    *out = static_cast<IViewObjectEx*>(this);
  } else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit)) {
    *out = static_cast<IPersistStreamInit*>(this);
  } else if (IsEqualIID(riid, IID_IConnectionPointContainer)) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2)) {
    *out = static_cast<IProvideClassInfo2*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) FlashControl::AddRef() { return ++references_; }

STDMETHODIMP_(ULONG) FlashControl::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// ---------------------------------------------------------------------------
// Movie loading and the player

player::PlayerCallbacks FlashControl::MakeCallbacks() {
  player::PlayerCallbacks callbacks;
  callbacks.fsCommand = [this](std::string_view command, std::string_view args) {
    pendingCommands_.emplace_back(FromUtf8(command), FromUtf8(args));
  };
  callbacks.readFile = [](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
    return ReadWholeFile(ToAnsi(FromUtf8(path)));
  };
  callbacks.readSharedObject = ReadSharedObjectFile;
  callbacks.writeSharedObject = WriteSharedObjectFile;
  callbacks.soundBuffer = [this](std::span<const std::int16_t> samples) { sound_.Write(samples); };
  callbacks.handCursor = [this](bool hand) {
    overButton_ = hand;
    UpdateCursor();
  };
  callbacks.systemInfo = [] {
    player::HostSystem s;
    s.screenWidth = GetSystemMetrics(SM_CXSCREEN);
    s.screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (HDC screen = GetDC(nullptr)) {
      s.dpi = GetDeviceCaps(screen, LOGPIXELSX);
      ReleaseDC(nullptr, screen);
    }
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) s.os = avm1::WindowsName(int(version.dwMajorVersion), int(version.dwMinorVersion));
    char language[9] = {};
    if (GetLocaleInfoA(GetUserDefaultLCID(), LOCALE_SISO639LANGNAME, language, sizeof language) > 0) s.language = language;
    return s;
  };
  callbacks.mouseVisible = [this](bool visible) {
    mouseHidden_ = !visible;
    UpdateCursor();
  };
  callbacks.needsRepaint = [this] { repaintWanted_ = true; };
  callbacks.diagnostic = [this](std::string_view text) { pendingDiagnostics_.push_back(FromUtf8(text)); };
  return callbacks;
}

// Asked at every load, not at creation: a host redirects GetModuleFileNameA
// after creating the control and before loading the movie.
std::string FlashControl::BasePathUtf8() const {
  if (!base_.empty() && base_ != L".") return ToUtf8(base_.c_str());
  return ToUtf8(FromAnsi(HostProgramFolder()).c_str());
}

void FlashControl::ApplySettingsToPlayer() {
  player_->SetLoop(loop_);
  if (backgroundColor_ >= 0) player_->SetBackgroundColor(static_cast<std::uint32_t>(backgroundColor_) & 0xFFFFFF);
}

HRESULT FlashControl::LoadMovieBytes(std::vector<std::uint8_t> movie) {
  AddRef();
  struct ReleaseOnExit {
    FlashControl* self;
    ~ReleaseOnExit() { self->Release(); }
  } guard{this};

  if (movie.empty()) {
    player_->Unload();
    movieBytes_.clear();
    KillClockTimer(kFrameTimerId);
    ownFrameTimer_ = false;
    Invalidate();
    return S_OK;
  }
  if (!HasMovieSignature(movie)) return E_INVALIDARG;

  // Load into a fresh player so that a movie that fails to load leaves the
  // current one playing. A loaded movie starts on the clock: Load shows the
  // first frame, and the first frame tick runs its actions and raises their
  // commands. A host loads during its start-up and places its window
  // afterwards; what the first frame asks of the window must come after that.
  auto fresh = std::make_unique<player::Player>(MakeCallbacks());
  fresh->SetFirstFrameOnFirstTick(true);
  if (!fresh->Load(movie, BasePathUtf8())) return E_FAIL;

  player_ = std::move(fresh);
  movieBytes_ = std::move(movie);
  ApplySettingsToPlayer();
  // Variables a host set before there was a movie; the first frame's
  // actions, still to run, see them as they see those set from now on.
  for (const auto& [name, value] : pendingVariables_) player_->SetVariable(name, value);
  pendingVariables_.clear();

  const auto info = player_->Info();
  const double widthPx = std::max(1, (info.xMax - info.xMin) / 20);
  const double heightPx = std::max(1, (info.yMax - info.yMin) / 20);
  extentHimetric_ = {static_cast<LONG>(std::lround(widthPx * 2540.0 / 96.0)),
                     static_cast<LONG>(std::lround(heightPx * 2540.0 / 96.0))};

  // The frame clock: windowed, we start it now; windowless, the host is
  // expected to start it and we take over when it has not within a second.
  frameTickSeen_ = false;
  KillClockTimer(kFrameTimerId);
  ownFrameTimer_ = false;
  if (inPlaceActive_ && !windowless_) {
    StartFrameTimer();
  } else {
    SetClockTimer(kSelfStartCheckTimerId, kSelfStartDelayMs);
  }
  repaintWanted_ = true;
  FireLongEvent(event_dispid::OnProgress, 100);
  FireLongEvent(event_dispid::OnReadyStateChange, kReadyStateComplete);
  AfterPlayerCall();
  return S_OK;
}

HRESULT FlashControl::LoadMovieFromUrl(const std::wstring& url) {
  const auto path = UrlToFilePath(ToAnsi(url), ToAnsi(FromUtf8(BasePathUtf8())));
  if (!path) return E_INVALIDARG;
  auto bytes = ReadWholeFile(*path);
  if (!bytes) return STG_E_FILENOTFOUND;
  const HRESULT hr = LoadMovieBytes(std::move(*bytes));
  if (SUCCEEDED(hr)) movieUrl_ = url;
  return hr;
}

void FlashControl::StartFrameTimer() {
  if (!player_->IsLoaded()) return;
  const double interval = player_->FrameIntervalMs();
  const UINT period = static_cast<UINT>(std::clamp(std::lround(interval), 1L, 60000L));
  SetClockTimer(kFrameTimerId, period);
  ownFrameTimer_ = true;
}

HWND FlashControl::ClockWindow() {
  if (clockWindow_) return clockWindow_;
  ForgetClockWindowTimer(clockWindowThread_, clockWindowTimer_);
  clockWindow_ = CreateWindowExA(0, std::string(kTimerWindowClassName).c_str(), "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                 nullptr, g_moduleInstance, nullptr);
  if (!clockWindow_) return nullptr;
  SetWindowLongPtrA(clockWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  for (const auto& [id, period] : pendingClockTimers_) SetTimer(clockWindow_, id, period, nullptr);
  pendingClockTimers_.clear();
  return clockWindow_;
}

void FlashControl::SetClockTimer(UINT_PTR id, UINT periodMs) {
  if (clockWindow_) {
    SetTimer(clockWindow_, id, periodMs, nullptr);
    return;
  }
  KillClockTimer(id);
  pendingClockTimers_.emplace_back(id, periodMs);
}

void FlashControl::KillClockTimer(UINT_PTR id) {
  if (clockWindow_) {
    KillTimer(clockWindow_, id);
    return;
  }
  std::erase_if(pendingClockTimers_, [id](const auto& timer) { return timer.first == id; });
}

void CALLBACK FlashControl::MakeClockWindowWhenIdle(HWND, UINT, UINT_PTR timer, DWORD) {
  FlashControl* control = nullptr;
  {
    const std::lock_guard<std::mutex> lock(g_clockWaitersLock);
    const auto found = g_clockWaiters.find({GetCurrentThreadId(), timer});
    if (found != g_clockWaiters.end()) control = found->second;
  }
  if (!control) {
    KillTimer(nullptr, timer);
    return;
  }
  control->AddRef();
  // A host looks for the window when it is told of a change: tell it once more.
  if (control->ClockWindow()) control->Invalidate();
  control->Release();
}

void FlashControl::OnFrameTick() {
  if (!player_->IsLoaded()) return;
  AddRef();
  if (player_->AdvanceFrame()) repaintWanted_ = true;
  AfterPlayerCall();
  Release();
}

void FlashControl::AfterPlayerCall() {
  if (flushingEvents_) return;  // the outer call delivers what is queued
  flushingEvents_ = true;
  while (!pendingDiagnostics_.empty()) {
    std::wstring text = std::move(pendingDiagnostics_.front());
    pendingDiagnostics_.pop_front();
    std::vector<VARIANT> arguments(1);
    V_VT(&arguments[0]) = VT_BSTR;
    V_BSTR(&arguments[0]) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    events_.Fire(event_dispid::Diagnostic, arguments);
    VariantClear(&arguments[0]);
  }
  while (!pendingCommands_.empty()) {
    auto [command, args] = std::move(pendingCommands_.front());
    pendingCommands_.pop_front();
    FireFsCommand(command, args);
  }
  flushingEvents_ = false;
  if (repaintWanted_) {
    repaintWanted_ = false;
    Invalidate();
  }
}

void FlashControl::FireFsCommand(const std::wstring& command, const std::wstring& args) {
  std::vector<VARIANT> arguments(2);
  V_VT(&arguments[0]) = VT_BSTR;
  V_BSTR(&arguments[0]) = SysAllocStringLen(command.data(), static_cast<UINT>(command.size()));
  V_VT(&arguments[1]) = VT_BSTR;
  V_BSTR(&arguments[1]) = SysAllocStringLen(args.data(), static_cast<UINT>(args.size()));
  events_.Fire(event_dispid::FSCommand, arguments);
  for (auto& v : arguments) VariantClear(&v);
}

void FlashControl::FireLongEvent(DISPID id, long value) {
  std::vector<VARIANT> arguments(1);
  V_VT(&arguments[0]) = VT_I4;
  V_I4(&arguments[0]) = value;
  events_.Fire(id, arguments);
}

LRESULT FlashControl::HandleClockMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kFrameTimerId) {
    frameTickSeen_ = true;
    OnFrameTick();
    return 0;
  }
  if (message == WM_TIMER && wParam == kSelfStartCheckTimerId) {
    KillTimer(window, kSelfStartCheckTimerId);
    if (!frameTickSeen_) StartFrameTimer();
    return 0;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    OnMenuCommand(LOWORD(wParam));
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kestrun::control
