#include "shell/placement/ScreenPlacementWin32.h"

#include <ddraw.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "forms/Application.h"
#include "shell/MainWindowContract.h"
#include "shell/placement/PositionMemory.h"

namespace kestrun::shell::placement {

namespace {

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// A plain message under the application's title.
void ShowMessage(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), forms::Application().Title().c_str(), MB_OK);
}

RECT WindowBounds(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

void MoveWindowTo(HWND window, const Rect& r, UINT extraFlags = 0) {
  SetWindowPos(window, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE | extraFlags);
}

Rect PrimaryScreen() { return Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Rect SystemWorkArea() {
  RECT r{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0)) return PrimaryScreen();
  return ToRect(r);
}

// Both looked up at run time: older systems have no monitor functions.
using EnumDisplayMonitorsFn = BOOL(WINAPI*)(HDC, LPCRECT, MONITORENUMPROC, LPARAM);
using GetMonitorInfoFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);
using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);

template <typename Fn>
Fn User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

struct Enumeration {
  GetMonitorInfoFn getInfo;
  MonitorTable* table;
};

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* e = reinterpret_cast<Enumeration*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (e->getInfo(monitor, &info)) e->table->Add(MonitorEntry{ToRect(info.rcMonitor), ToRect(info.rcWork)});
  return TRUE;  // beyond the table's capacity Add just refuses
}

// One key under the current user; writes go nowhere when it could not be
// opened or created.
class RegistryPositionStore final : public PositionStore {
 public:
  RegistryPositionStore(const std::string& key, bool create) {
    if (create) {
      if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                          nullptr) != ERROR_SUCCESS)
        key_ = nullptr;
    } else if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~RegistryPositionStore() override {
    if (key_) RegCloseKey(key_);
  }
  bool Opened() const { return key_ != nullptr; }
  std::optional<std::int32_t> Read(const char* name) override {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
      return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  void Write(const char* name, std::int32_t value) override {
    const DWORD data = static_cast<DWORD>(value);
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  }

 private:
  HKEY key_ = nullptr;
};

std::string DirectDrawErrorText(HRESULT result) {
  char text[64];
  std::snprintf(text, sizeof text, "DirectDraw call failed: %lx", static_cast<unsigned long>(result));
  const char* description = "Unrecognized error value.";
  switch (result) {
    case DDERR_INVALIDPARAMS: description = "One or more of the parameters passed to the method are incorrect."; break;
    case DDERR_INVALIDMODE: description = "DirectDraw does not support the requested mode."; break;
    case DDERR_UNSUPPORTEDMODE: description = "The display is currently in an unsupported mode."; break;
    case DDERR_NODIRECTDRAWHW: description = "Hardware-only DirectDraw object creation is not possible; the driver does not support any hardware."; break;
    case DDERR_EXCLUSIVEMODEALREADYSET: description = "An attempt was made to set the cooperative level when it was already set to exclusive."; break;
    case DDERR_HWNDALREADYSET: description = "The DirectDraw cooperative level window handle has already been set."; break;
    case DDERR_OUTOFMEMORY: description = "DirectDraw does not have enough memory to perform the operation."; break;
    default: break;
  }
  return std::string(text) + "\r" + description;
}

}  // namespace

MonitorTable EnumerateMonitors() {
  MonitorTable table;
  const auto enumerate = User32Function<EnumDisplayMonitorsFn>("EnumDisplayMonitors");
  const auto getInfo = User32Function<GetMonitorInfoFn>("GetMonitorInfoA");
  if (!enumerate || !getInfo) return table;
  Enumeration e{getInfo, &table};
  enumerate(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&e));
  return table;
}

// The DirectDraw object kept while the screen is in a mode of ours.
class ScreenPlacement::DirectDrawScreen final : public DisplayModeDevice {
 public:
  ~DirectDrawScreen() override { Release(); }

  // Throws the DirectDraw error when the object or the cooperative level
  // cannot be had.
  void Open(HWND window) {
    using CreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);
    if (!library_) library_ = LoadLibraryA("ddraw.dll");
    auto create = library_ ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(library_, "DirectDrawCreate")))
                           : nullptr;
    if (!create) throw std::runtime_error(DirectDrawErrorText(DDERR_NODIRECTDRAWHW));
    HRESULT result = create(nullptr, &object_, nullptr);
    if (FAILED(result) || !object_) {
      object_ = nullptr;
      throw std::runtime_error(DirectDrawErrorText(result));
    }
    result = object_->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (FAILED(result)) {
      Release();
      throw std::runtime_error(DirectDrawErrorText(result));
    }
  }
  std::int32_t CurrentDepth() override {
    HDC screen = GetDC(nullptr);
    const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen) ReleaseDC(nullptr, screen);
    return bits;
  }
  bool SetMode(const ScreenMode& mode) override {
    return object_ && SUCCEEDED(object_->SetDisplayMode(static_cast<DWORD>(mode.width),
                                                        static_cast<DWORD>(mode.height),
                                                        static_cast<DWORD>(mode.depth)));
  }
  // Errors are ignored: there is nothing better to go back to.
  void Restore() {
    if (object_) object_->RestoreDisplayMode();
  }
  void Release() {
    if (object_) object_->Release();
    object_ = nullptr;
  }

 private:
  HMODULE library_ = nullptr;
  LPDIRECTDRAW object_ = nullptr;
};

ScreenPlacement::ScreenPlacement(BarPosition& bar, std::string positionKey)
    : bar_(bar), positionKey_(std::move(positionKey)), directDraw_(std::make_unique<DirectDrawScreen>()) {}

ScreenPlacement::~ScreenPlacement() { RestoreScreenMode(); }

void ScreenPlacement::Attach(PlacementWindow& window, const Rect& monitor, const Rect& work) {
  window_ = &window;
  monitor_ = monitor;
  work_ = work;
}

bool ScreenPlacement::SelectMonitor(std::int32_t number) {
  monitors_ = EnumerateMonitors();
  const MonitorSelection selection = placement::SelectMonitor(monitors_, number);
  if (selection.notFoundText)
    ShowMessage(window_ ? window_->Window() : nullptr, *selection.notFoundText);
  if (!selection.selected) return false;
  monitor_ = selection.area.monitor;
  work_ = selection.area.work;
  return true;
}

void ScreenPlacement::RefreshDesktopBounds() { monitors_ = EnumerateMonitors(); }

// --- placement at show -------------------------------------------------------------

void ScreenPlacement::PlaceWindowAtShow() {
  if (!window_) return;
  HWND window = window_->Window();
  settings::ProjectorSettings& s = window_->Settings();
  const RECT bounds = WindowBounds(window);
  bar_.SetFloatingRect(ToRect(bounds));
  const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (s.RememberPosition == 1 && !LoadWindowPosition())
    SetWindowPos(window, nullptr, s.OffsetLeft, s.OffsetTop, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
  const bool maximized = s.StartMaximized == 1;
  if (maximized) {
    ShowWindow(window, SW_MAXIMIZE);
    window_->ShowMaximizedTitleButton(true);
  }
  const Rect reference = window_->AlwaysOnTop() && s.KeepOffTaskbar == 0 ? PrimaryScreen() : SystemWorkArea();
  PlacementChoices choices;
  choices.horizontal = s.HorizontalPlacement;
  choices.vertical = s.VerticalPlacement;
  choices.offsetLeft = s.OffsetLeft;
  choices.offsetTop = s.OffsetTop;
  choices.dockTop = s.DockAllowedTop != 0;
  choices.dockLeft = s.DockAllowedLeft != 0;
  choices.dockBottom = s.DockAllowedBottom != 0;
  choices.dockRight = s.DockAllowedRight != 0;
  choices.dockThickness = s.DockThickness;
  choices.placeOnFirstMonitor = s.PlaceOnFirstMonitor == 1;
  const Rect first = monitors_.Count() > 0 ? monitors_.Entries().front().monitor : PrimaryScreen();
  const PlacementPlan plan =
      PlanPlacementAtShow(choices, width, height, s.PermanentFullScreen != 0 || maximized || s.RememberPosition == 1,
                          reference, monitor_, first);
  switch (plan.kind) {
    case PlacementPlan::Kind::Keep: break;
    case PlacementPlan::Kind::Move:
      // Most windows are already where they belong; a move to the same
      // bounds would only cost the system's geometry work again.
      if (ToRect(WindowBounds(window)) != plan.bounds) MoveWindowTo(window, plan.bounds);
      break;
    case PlacementPlan::Kind::Dock:
      bar_.DockTo(plan.edge);
      bar_.SetPendingEdge(bar_.Edge());
      break;
  }
}

// --- position memory -----------------------------------------------------------------

void ScreenPlacement::SaveWindowPosition() {
  if (!window_ || !window_->Window()) return;
  RegistryPositionStore store(positionKey_, true);
  if (!store.Opened()) return;
  HWND window = window_->Window();
  WindowPosition position;
  position.maximized = fullScreen_ ? savedMaximized_ : IsZoomed(window) != FALSE;
  // A window that stays fullscreen (PermanentFullScreen) keeps its windowed
  // bounds, not the monitor's.
  position.bounds = ToRect(fullScreen_ ? savedBounds_ : WindowBounds(window));
  position.edge = EdgeToStore(bar_.PendingEdge(), bar_.Edge());
  position.floating = bar_.FloatingRect();
  SavePosition(store, position);
}

bool ScreenPlacement::LoadWindowPosition() {
  if (!window_) return false;
  RegistryPositionStore store(positionKey_, false);
  if (!store.Opened()) return false;
  settings::ProjectorSettings& s = window_->Settings();
  const LoadedPosition loaded = LoadPosition(store, bar_.FloatingRect());
  if (loaded.maximized) s.StartMaximized = *loaded.maximized ? 1 : 0;
  if (!loaded.boundsPresent) return false;
  HWND window = window_->Window();
  MoveWindowTo(window, loaded.bounds);
  bar_.SetFloatingRect(loaded.floating);
  const DockPermissions allowed{s.DockAllowedTop != 0, s.DockAllowedLeft != 0, s.DockAllowedBottom != 0,
                                s.DockAllowedRight != 0};
  if (DocksAgain(loaded.edge, allowed)) bar_.DockTo(loaded.edge);
  return true;
}

// --- fullscreen ----------------------------------------------------------------------

void ScreenPlacement::SetFullScreen(bool on) {
  if (!window_ || !window_->Window()) return;
  if (window_->Settings().PermanentFullScreen != 0) on = true;
  if (on == fullScreen_) return;
  fullScreen_ = on;
  window_->DeactivateMovieUi();
  if (on)
    EnterFullScreen();
  else
    LeaveFullScreen();
  window_->DeactivateMovieUi();
  window_->ActivateMovieUi();
}

void ScreenPlacement::EnterFullScreen() {
  HWND window = window_->Window();
  savedBounds_ = WindowBounds(window);
  savedStyle_ = GetWindowLongA(window, GWL_STYLE);
  SetTimer(window, kWindowTimerId, kWindowTimerMs, nullptr);
  savedMaximized_ = IsZoomed(window) != FALSE;
  savedEdgeActive_ = window_->EdgeActive();
  window_->SetEdgeActive(false);
  window_->ShowTitleElements(false);
  SetWindowLongA(window, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(savedStyle_) & 0xFF3BFFFFu) | WS_VISIBLE));

  const settings::ProjectorSettings& s = window_->Settings();
  const std::optional<ModeRequest> request = ModeForSetting(s.FullScreenDisplayMode, window_->RequestedMode());
  if (request) {
    try {
      modeChanged_ = SwitchDisplayMode(*request);
    } catch (const std::exception& error) {
      // No DirectDraw: the switch is abandoned and the window goes back to
      // what it was, then the error is reported.
      ShowMessage(window, "DirectDraw Init failed");
      fullScreen_ = false;
      SetWindowLongA(window, GWL_STYLE, savedStyle_);
      window_->SetEdgeActive(savedEdgeActive_);
      if (savedEdgeActive_) window_->ShowTitleElements(true);
      SetWindowPos(window, nullptr, 0, 0, 0, 0,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
      forms::HandleApplicationException(error);
      return;
    }
  }
  if (modeChanged_) {
    const ScreenMode mode = window_->RequestedMode();
    SetWindowPos(window, nullptr, 0, 0, mode.width, mode.height, SWP_NOZORDER | SWP_FRAMECHANGED);
    window_->RebuildDrawingBuffer();
    return;
  }
  RefreshDesktopBounds();
  window_->SetMovieSize(monitor_.Width(), monitor_.Height());
  MoveWindowTo(window, monitor_, SWP_FRAMECHANGED);
  window_->RebuildDrawingBuffer();
  MoveWindowTo(window, monitor_);
}

void ScreenPlacement::LeaveFullScreen() {
  HWND window = window_->Window();
  SetTimer(window, kWindowTimerId, kWindowTimerMs, nullptr);
  RestoreScreenMode();
  SetWindowLongA(window, GWL_STYLE, savedStyle_);
  SetWindowPos(window, nullptr, savedBounds_.left, savedBounds_.top, savedBounds_.right - savedBounds_.left,
               savedBounds_.bottom - savedBounds_.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  window_->SetEdgeActive(savedEdgeActive_);
  if (savedEdgeActive_) window_->ShowTitleElements(true);
  ShowWindow(window, savedMaximized_ ? SW_MAXIMIZE : SW_SHOWNOACTIVATE);
  RECT client{};
  GetClientRect(window, &client);
  SendMessageA(window, WM_SIZE, savedMaximized_ ? SIZE_MAXIMIZED : SIZE_RESTORED,
               MAKELPARAM(client.right - client.left, client.bottom - client.top));
  window_->SetMovieSizeToInnerRect();
  window_->RebuildDrawingBuffer();
}

bool ScreenPlacement::SwitchDisplayMode(const ModeRequest& request) {
  directDraw_->Open(window_->Window());
  const std::optional<ScreenMode> set = placement::SwitchDisplayMode(*directDraw_, request);
  if (!set) {
    directDraw_->Release();
    return false;
  }
  RefreshDesktopBounds();
  window_->SetRequestedMode(*set);
  return true;
}

void ScreenPlacement::RestoreScreenMode() {
  if (!modeChanged_) return;
  modeChanged_ = false;
  directDraw_->Restore();
  RefreshDesktopBounds();
  directDraw_->Release();
}

// --- maximize limits ------------------------------------------------------------------

bool ScreenPlacement::GetMinMaxInfo(MINMAXINFO& info, bool maximizing) {
  if (!window_ || !window_->EdgeActive()) return false;
  HWND window = window_->Window();
  const auto fromWindow = User32Function<MonitorFromWindowFn>("MonitorFromWindow");
  const auto getInfo = User32Function<GetMonitorInfoFn>("GetMonitorInfoA");
  NearestMonitor nearest;
  bool available = false;
  if (fromWindow && getInfo) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (HMONITOR monitor = fromWindow(window, MONITOR_DEFAULTTONEAREST); monitor && getInfo(monitor, &mi)) {
      nearest = NearestMonitor{ToRect(mi.rcMonitor), ToRect(mi.rcWork)};
      available = true;
    }
  }
  const bool all = window_->Settings().UseAllMonitors == 1;
  // All monitors: a maximize starts from the origin so the window can span them.
  if (all && available && maximizing)
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  const MaximizedArea area = MaximizedAreaFor(all, available ? &nearest : nullptr, work_);
  info.ptMaxPosition = POINT{area.left, area.top};
  info.ptMaxSize = POINT{area.width, area.height};
  return true;
}

}  // namespace kestrun::shell::placement
