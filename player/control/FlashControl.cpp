#include "player/control/FlashControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/control/Composite.h"
#include "player/contract/ControlContract.h"
#include "player/control/ControlFiles.h"
#include "player/control/DeviceTextLayout.h"
#include "player/control/DispatchTable.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

namespace kestrun::control {

std::atomic<long> g_moduleReferences{0};
HINSTANCE g_moduleInstance = nullptr;

namespace {

constexpr char kOwnWindowClass[] = "KestrunFlashPlayerWindow";

std::string ToUtf8(const wchar_t* text, int length = -1) {
  if (!text) return {};
  if (length < 0) length = static_cast<int>(std::wcslen(text));
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::string BstrUtf8(BSTR text) { return text ? ToUtf8(text, static_cast<int>(SysStringLen(text))) : std::string(); }
std::wstring BstrText(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

HRESULT ReturnString(std::wstring_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

std::wstring Ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// The installed player's version, unless the settings key says otherwise.
long ReadFlashVersion() {
  HKEY key = nullptr;
  long version = kDefaultFlashVersion;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(kSettingsKey).c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD value = 0, type = 0, size = sizeof value;
    if (RegQueryValueExA(key, std::string(kVersionOverrideValue).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value) {
      version = static_cast<long>(value);
    }
    RegCloseKey(key);
  }
  return version;
}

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

bool IsMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

constexpr int kModifierKeys[] = {VK_SHIFT, VK_CONTROL, VK_MENU};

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
// EventConnectionPoint

EventConnectionPoint::~EventConnectionPoint() { ReleaseAll(); }

STDMETHODIMP EventConnectionPoint::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) EventConnectionPoint::AddRef() { return owner_.AddRef(); }
STDMETHODIMP_(ULONG) EventConnectionPoint::Release() { return owner_.Release(); }

STDMETHODIMP EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = kShockwaveFlashEventsIid;
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  return owner_.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

STDMETHODIMP EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IDispatch* dispatch = nullptr;
  if (FAILED(sink->QueryInterface(kShockwaveFlashEventsIid, reinterpret_cast<void**>(&dispatch))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  *cookie = nextCookie_++;
  sinks_.emplace_back(*cookie, dispatch);
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::Unadvise(DWORD cookie) {
  const auto it = std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.first == cookie; });
  if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
  IDispatch* sink = it->second;
  sinks_.erase(it);
  sink->Release();
  return S_OK;
}

STDMETHODIMP EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

void EventConnectionPoint::Fire(DISPID dispid, std::vector<VARIANT>& arguments) {
  // A handler may unadvise (or advise) while we call it: work on a copy.
  std::vector<IDispatch*> targets;
  for (const auto& [cookie, sink] : sinks_) {
    sink->AddRef();
    targets.push_back(sink);
  }
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
  for (IDispatch* sink : targets) {
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    sink->Release();
  }
}

void EventConnectionPoint::ReleaseAll() {
  auto sinks = std::move(sinks_);
  sinks_.clear();
  for (auto& [cookie, sink] : sinks) sink->Release();
}

// ---------------------------------------------------------------------------
// Construction and IUnknown

FlashControl::FlashControl() : events_(*this), player_(std::make_unique<player::Player>()) {
  ++g_moduleReferences;
  if (RegisterControlWindowClasses()) {
    clockWindow_ = CreateWindowExA(0, std::string(kTimerWindowClassName).c_str(), "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                   nullptr, g_moduleInstance, nullptr);
    if (clockWindow_) SetWindowLongPtrA(clockWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  player_->SetCallbacks(MakeCallbacks());
}

FlashControl::~FlashControl() {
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
  if (clientSite_) clientSite_->Release();
  if (adviseHolder_) adviseHolder_->Release();
  if (viewSink_) viewSink_->Release();
  ReleaseBackBuffer();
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
// IDispatch

STDMETHODIMP FlashControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP FlashControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return GetControlTypeInfo(TypeInfoKind::Dispatch, info);
}

STDMETHODIMP FlashControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  const DispatchMember* member = FindMemberByName(ToUtf8(names[0]));
  ids[0] = member ? member->dispid : DISPID_UNKNOWN;
  bool allKnown = member != nullptr;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (!member) continue;
    const std::string argument = ToUtf8(names[i]);
    for (int a = 0; a < member->argumentCount; ++a) {
      if (_stricmp(argument.c_str(), std::string(member->argumentNames[a]).c_str()) == 0) ids[i] = a;
    }
    allKnown = allKnown && ids[i] != DISPID_UNKNOWN;
  }
  return allKnown ? S_OK : DISP_E_UNKNOWNNAME;
}

namespace {

VARTYPE VariantTypeOf(ValueType type) {
  switch (type) {
    case ValueType::Int: return VT_I4;
    case ValueType::Bool: return VT_BOOL;
    case ValueType::String: return VT_BSTR;
    case ValueType::Double: return VT_R8;
    case ValueType::None: break;
  }
  return VT_EMPTY;
}

// Converted arguments of one Invoke, cleared on every path.
struct ArgumentList {
  std::array<VARIANT, kMaxMemberArguments> values;
  int count = 0;
  ArgumentList() {
    for (auto& v : values) VariantInit(&v);
  }
  ~ArgumentList() {
    for (auto& v : values) VariantClear(&v);
  }
  long Int(int i) const { return V_I4(&values[i]); }
  BSTR Text(int i) const { return V_BSTR(&values[i]); }
  bool Bool(int i) const { return V_BOOL(&values[i]) != VARIANT_FALSE; }
  double Double(int i) const { return V_R8(&values[i]); }
};

// Converts argument `i` (declaration order) of `params` to `type`.
HRESULT ConvertArgument(const DISPPARAMS& params, int declarationIndex, int totalCount, ValueType type, VARIANT& out,
                        UINT* argumentError) {
  const int position = totalCount - 1 - declarationIndex;
  VARIANT* source = &params.rgvarg[position];
  const HRESULT hr = VariantChangeType(&out, source, 0, VariantTypeOf(type));
  if (FAILED(hr)) {
    if (argumentError) *argumentError = static_cast<UINT>(position);
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP FlashControl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT* argumentError) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const DispatchMember* member = FindMemberByDispid(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS empty = {nullptr, nullptr, 0, 0};
  if (!params) params = &empty;
  if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
  if (result) VariantInit(result);

  // Keep the object alive even if a handler called from here releases it.
  AddRef();
  struct ReleaseOnExit {
    FlashControl* self;
    ~ReleaseOnExit() { self->Release(); }
  } guard{this};

  ArgumentList args;
  const bool isProperty = member->kind != MemberKind::Method;
  const bool put = isProperty && (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF));
  if (put) {
    if (member->kind == MemberKind::ReadOnlyProperty) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (HRESULT hr = ConvertArgument(*params, 0, 1, member->result, args.values[0], argumentError); FAILED(hr)) return hr;
    const ValueType type = member->result;
    switch (id) {
      case dispid::Playing: return put_Playing(ToVariantBool(args.Bool(0)));
      case dispid::Quality: return put_Quality(args.Int(0));
      case dispid::ScaleMode: return put_ScaleMode(args.Int(0));
      case dispid::AlignMode: return put_AlignMode(args.Int(0));
      case dispid::BackgroundColor: return put_BackgroundColor(args.Int(0));
      case dispid::Loop: return put_Loop(ToVariantBool(args.Bool(0)));
      case dispid::Movie: return put_Movie(args.Text(0));
      case dispid::FrameNum: return put_FrameNum(args.Int(0));
      case dispid::WMode: return put_WMode(args.Text(0));
      case dispid::SAlign: return put_SAlign(args.Text(0));
      case dispid::Menu: return put_Menu(ToVariantBool(args.Bool(0)));
      case dispid::Base: return put_Base(args.Text(0));
      case dispid::Scale: return put_Scale(args.Text(0));
      case dispid::DeviceFont: return put_DeviceFont(ToVariantBool(args.Bool(0)));
      case dispid::EmbedMovie: return put_EmbedMovie(ToVariantBool(args.Bool(0)));
      case dispid::BGColor: return put_BGColor(args.Text(0));
      case dispid::Quality2: return put_Quality2(args.Text(0));
      case dispid::SWRemote: return put_SWRemote(args.Text(0));
      case dispid::FlashVars: return put_FlashVars(args.Text(0));
      case dispid::AllowScriptAccess: return put_AllowScriptAccess(args.Text(0));
      default: (void)type; return DISP_E_MEMBERNOTFOUND;
    }
  }

  if (isProperty) {
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  } else {
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (static_cast<int>(params->cArgs) != member->argumentCount) return DISP_E_BADPARAMCOUNT;
    for (int i = 0; i < member->argumentCount; ++i) {
      if (HRESULT hr = ConvertArgument(*params, i, member->argumentCount, member->arguments[i], args.values[i],
                                       argumentError);
          FAILED(hr)) {
        return hr;
      }
    }
  }

  // Every call that answers something writes it into `answer`.
  VARIANT answer;
  VariantInit(&answer);
  HRESULT hr = S_OK;
  long number = 0;
  int small = 0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  BSTR text = nullptr;
  double real = 0;
  const auto setInt = [&](long v) { V_VT(&answer) = VT_I4; V_I4(&answer) = v; };
  const auto setBool = [&](VARIANT_BOOL v) { V_VT(&answer) = VT_BOOL; V_BOOL(&answer) = v; };
  const auto setText = [&](BSTR v) { V_VT(&answer) = VT_BSTR; V_BSTR(&answer) = v; };
  const auto setReal = [&](double v) { V_VT(&answer) = VT_R8; V_R8(&answer) = v; };

  switch (id) {
    case dispid::ReadyState: if (SUCCEEDED(hr = get_ReadyState(&number))) setInt(number); break;
    case dispid::TotalFrames: if (SUCCEEDED(hr = get_TotalFrames(&number))) setInt(number); break;
    case dispid::Playing: if (SUCCEEDED(hr = get_Playing(&flag))) setBool(flag); break;
    case dispid::Quality: if (SUCCEEDED(hr = get_Quality(&small))) setInt(small); break;
    case dispid::ScaleMode: if (SUCCEEDED(hr = get_ScaleMode(&small))) setInt(small); break;
    case dispid::AlignMode: if (SUCCEEDED(hr = get_AlignMode(&small))) setInt(small); break;
    case dispid::BackgroundColor: if (SUCCEEDED(hr = get_BackgroundColor(&number))) setInt(number); break;
    case dispid::Loop: if (SUCCEEDED(hr = get_Loop(&flag))) setBool(flag); break;
    case dispid::Movie: if (SUCCEEDED(hr = get_Movie(&text))) setText(text); break;
    case dispid::FrameNum: if (SUCCEEDED(hr = get_FrameNum(&number))) setInt(number); break;
    case dispid::WMode: if (SUCCEEDED(hr = get_WMode(&text))) setText(text); break;
    case dispid::SAlign: if (SUCCEEDED(hr = get_SAlign(&text))) setText(text); break;
    case dispid::Menu: if (SUCCEEDED(hr = get_Menu(&flag))) setBool(flag); break;
    case dispid::Base: if (SUCCEEDED(hr = get_Base(&text))) setText(text); break;
    case dispid::Scale: if (SUCCEEDED(hr = get_Scale(&text))) setText(text); break;
    case dispid::DeviceFont: if (SUCCEEDED(hr = get_DeviceFont(&flag))) setBool(flag); break;
    case dispid::EmbedMovie: if (SUCCEEDED(hr = get_EmbedMovie(&flag))) setBool(flag); break;
    case dispid::BGColor: if (SUCCEEDED(hr = get_BGColor(&text))) setText(text); break;
    case dispid::Quality2: if (SUCCEEDED(hr = get_Quality2(&text))) setText(text); break;
    case dispid::SWRemote: if (SUCCEEDED(hr = get_SWRemote(&text))) setText(text); break;
    case dispid::FlashVars: if (SUCCEEDED(hr = get_FlashVars(&text))) setText(text); break;
    case dispid::AllowScriptAccess: if (SUCCEEDED(hr = get_AllowScriptAccess(&text))) setText(text); break;

    case dispid::SetZoomRect: hr = SetZoomRect(args.Int(0), args.Int(1), args.Int(2), args.Int(3)); break;
    case dispid::Zoom: hr = Zoom(args.Int(0)); break;
    case dispid::Pan: hr = Pan(args.Int(0), args.Int(1), args.Int(2)); break;
    case dispid::Play: hr = Play(); break;
    case dispid::Stop: hr = Stop(); break;
    case dispid::Back: hr = Back(); break;
    case dispid::Forward: hr = Forward(); break;
    case dispid::Rewind: hr = Rewind(); break;
    case dispid::StopPlay: hr = StopPlay(); break;
    case dispid::GotoFrame: hr = GotoFrame(args.Int(0)); break;
    case dispid::CurrentFrame: if (SUCCEEDED(hr = CurrentFrame(&number))) setInt(number); break;
    case dispid::IsPlaying: if (SUCCEEDED(hr = IsPlaying(&flag))) setBool(flag); break;
    case dispid::PercentLoaded: if (SUCCEEDED(hr = PercentLoaded(&number))) setInt(number); break;
    case dispid::FrameLoaded: if (SUCCEEDED(hr = FrameLoaded(args.Int(0), &flag))) setBool(flag); break;
    case dispid::FlashVersion: if (SUCCEEDED(hr = FlashVersion(&number))) setInt(number); break;
    case dispid::LoadMovie: hr = LoadMovie(args.Int(0), args.Text(1)); break;
    case dispid::TGotoFrame: hr = TGotoFrame(args.Text(0), args.Int(1)); break;
    case dispid::TGotoLabel: hr = TGotoLabel(args.Text(0), args.Text(1)); break;
    case dispid::TCurrentFrame: if (SUCCEEDED(hr = TCurrentFrame(args.Text(0), &number))) setInt(number); break;
    case dispid::TCurrentLabel: if (SUCCEEDED(hr = TCurrentLabel(args.Text(0), &text))) setText(text); break;
    case dispid::TPlay: hr = TPlay(args.Text(0)); break;
    case dispid::TStopPlay: hr = TStopPlay(args.Text(0)); break;
    case dispid::SetVariable: hr = SetVariable(args.Text(0), args.Text(1)); break;
    case dispid::GetVariable: if (SUCCEEDED(hr = GetVariable(args.Text(0), &text))) setText(text); break;
    case dispid::TSetProperty: hr = TSetProperty(args.Text(0), args.Int(1), args.Text(2)); break;
    case dispid::TGetProperty: if (SUCCEEDED(hr = TGetProperty(args.Text(0), args.Int(1), &text))) setText(text); break;
    case dispid::TCallFrame: hr = TCallFrame(args.Text(0), args.Int(1)); break;
    case dispid::TCallLabel: hr = TCallLabel(args.Text(0), args.Text(1)); break;
    case dispid::TSetPropertyNum: hr = TSetPropertyNum(args.Text(0), args.Int(1), args.Double(2)); break;
    case dispid::TGetPropertyNum: if (SUCCEEDED(hr = TGetPropertyNum(args.Text(0), args.Int(1), &real))) setReal(real); break;
    case dispid::TGetPropertyAsNumber:
      if (SUCCEEDED(hr = TGetPropertyAsNumber(args.Text(0), args.Int(1), &real))) setReal(real);
      break;
    default: hr = DISP_E_MEMBERNOTFOUND; break;
  }
  if (result) {
    *result = answer;
  } else {
    VariantClear(&answer);
  }
  return hr;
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
  callbacks.soundBuffer = [this](std::span<const std::int16_t> samples) { sound_.Write(samples); };
  callbacks.handCursor = [this](bool hand) {
    overButton_ = hand;
    UpdateCursor();
  };
  callbacks.needsRepaint = [this] { repaintWanted_ = true; };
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
    KillTimer(clockWindow_, kFrameTimerId);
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
  KillTimer(clockWindow_, kFrameTimerId);
  ownFrameTimer_ = false;
  if (inPlaceActive_ && !windowless_) {
    StartFrameTimer();
  } else {
    SetTimer(clockWindow_, kSelfStartCheckTimerId, kSelfStartDelayMs, nullptr);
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
  if (!clockWindow_ || !player_->IsLoaded()) return;
  const double interval = player_->FrameIntervalMs();
  const UINT period = static_cast<UINT>(std::clamp(std::lround(interval), 1L, 60000L));
  SetTimer(clockWindow_, kFrameTimerId, period, nullptr);
  ownFrameTimer_ = true;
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

// ---------------------------------------------------------------------------
// IShockwaveFlash

STDMETHODIMP FlashControl::get_ReadyState(long* state) {
  if (!state) return E_POINTER;
  *state = player_->IsLoaded() ? kReadyStateComplete : kReadyStateLoading;
  return S_OK;
}

STDMETHODIMP FlashControl::get_TotalFrames(long* frames) {
  if (!frames) return E_POINTER;
  *frames = player_->IsLoaded() ? player_->TotalFrames() : 0;
  return S_OK;
}

STDMETHODIMP FlashControl::get_Playing(VARIANT_BOOL* playing) {
  if (!playing) return E_POINTER;
  *playing = ToVariantBool(player_->IsLoaded() && player_->IsPlaying());
  return S_OK;
}

STDMETHODIMP FlashControl::put_Playing(VARIANT_BOOL playing) { return playing ? Play() : Stop(); }

STDMETHODIMP FlashControl::get_Quality(int* quality) {
  if (!quality) return E_POINTER;
  *quality = QualityNumber(quality_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Quality(int quality) {
  const auto value = QualityFromNumber(quality);
  if (!value) return E_INVALIDARG;
  quality_ = *value;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_ScaleMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = scaleMode_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_ScaleMode(int mode) {
  if (mode < 0 || mode > 3) return E_INVALIDARG;
  scaleMode_ = mode;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_AlignMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = alignMode_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_AlignMode(int mode) {
  alignMode_ = mode;
  return S_OK;
}

STDMETHODIMP FlashControl::get_BackgroundColor(long* color) {
  if (!color) return E_POINTER;
  *color = player_->IsLoaded() ? static_cast<long>(player_->BackgroundColor()) : backgroundColor_;
  return S_OK;
}

STDMETHODIMP FlashControl::put_BackgroundColor(long color) {
  backgroundColor_ = color < 0 ? -1 : (color & 0xFFFFFF);
  if (backgroundColor_ >= 0) player_->SetBackgroundColor(static_cast<std::uint32_t>(backgroundColor_));
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_Loop(VARIANT_BOOL* loop) {
  if (!loop) return E_POINTER;
  *loop = ToVariantBool(loop_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Loop(VARIANT_BOOL loop) {
  loop_ = loop != VARIANT_FALSE;
  player_->SetLoop(loop_);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Movie(BSTR* url) { return ReturnString(movieUrl_, url); }

STDMETHODIMP FlashControl::put_Movie(BSTR url) {
  const std::wstring text = BstrText(url);
  if (text.empty()) {
    movieUrl_.clear();
    return S_OK;
  }
  return LoadMovieFromUrl(text);
}

STDMETHODIMP FlashControl::get_FrameNum(long* frame) { return CurrentFrame(frame); }
STDMETHODIMP FlashControl::put_FrameNum(long frame) { return GotoFrame(frame); }

STDMETHODIMP FlashControl::SetZoomRect(long left, long top, long right, long bottom) {
  if (right > left && bottom > top) {
    player::Rect rect;
    rect.xMin = left;
    rect.xMax = right;
    rect.yMin = top;
    rect.yMax = bottom;
    zoomRect_ = rect;
  } else {
    zoomRect_.reset();
  }
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::Zoom(int factor) {
  magnification_ = ApplyZoomPercent(magnification_, factor);
  if (factor <= 0) zoomRect_.reset();
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::Pan(long x, long y, int mode) {
  // Panning moves a zoom rectangle; without one the whole stage is shown.
  if (!zoomRect_) return S_OK;
  player::Rect& r = *zoomRect_;
  const long dx = mode == 1 ? (r.xMax - r.xMin) * x / 100 : x * 20;
  const long dy = mode == 1 ? (r.yMax - r.yMin) * y / 100 : y * 20;
  r.xMin += dx;
  r.xMax += dx;
  r.yMin += dy;
  r.yMax += dy;
  Invalidate();
  return S_OK;
}

#define KESTRUN_TIMELINE_CALL(call) \
  do {                              \
    if (!player_->IsLoaded()) return S_OK; \
    call;                           \
    repaintWanted_ = true;          \
    AfterPlayerCall();              \
    return S_OK;                    \
  } while (0)

STDMETHODIMP FlashControl::Play() { KESTRUN_TIMELINE_CALL(player_->Play()); }
STDMETHODIMP FlashControl::Stop() { KESTRUN_TIMELINE_CALL(player_->Stop()); }
STDMETHODIMP FlashControl::Back() { KESTRUN_TIMELINE_CALL(player_->Back()); }
STDMETHODIMP FlashControl::Forward() { KESTRUN_TIMELINE_CALL(player_->Forward()); }
STDMETHODIMP FlashControl::Rewind() { KESTRUN_TIMELINE_CALL(player_->Rewind()); }
STDMETHODIMP FlashControl::StopPlay() { return Stop(); }
STDMETHODIMP FlashControl::GotoFrame(long frame) {
  KESTRUN_TIMELINE_CALL(player_->GotoFrame(static_cast<int>(std::max(0L, frame))));
}

#undef KESTRUN_TIMELINE_CALL

STDMETHODIMP FlashControl::CurrentFrame(long* frame) {
  if (!frame) return E_POINTER;
  *frame = player_->IsLoaded() ? player_->CurrentFrame() : 0;
  return S_OK;
}

STDMETHODIMP FlashControl::IsPlaying(VARIANT_BOOL* playing) { return get_Playing(playing); }

STDMETHODIMP FlashControl::PercentLoaded(long* percent) {
  if (!percent) return E_POINTER;
  *percent = player_->IsLoaded() ? 100 : 0;
  return S_OK;
}

STDMETHODIMP FlashControl::FrameLoaded(long frame, VARIANT_BOOL* loaded) {
  if (!loaded) return E_POINTER;
  *loaded = ToVariantBool(player_->IsLoaded() && frame >= 0 && frame < player_->TotalFrames());
  return S_OK;
}

STDMETHODIMP FlashControl::FlashVersion(long* version) {
  if (!version) return E_POINTER;
  *version = ReadFlashVersion();
  return S_OK;
}

STDMETHODIMP FlashControl::get_WMode(BSTR* mode) { return ReturnString(Ascii(WindowModeName(windowMode_)), mode); }

STDMETHODIMP FlashControl::put_WMode(BSTR mode) {
  windowMode_ = ParseWindowMode(BstrUtf8(mode));
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::get_SAlign(BSTR* align) { return ReturnString(salign_, align); }
STDMETHODIMP FlashControl::put_SAlign(BSTR align) {
  salign_ = BstrText(align);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Menu(VARIANT_BOOL* menu) {
  if (!menu) return E_POINTER;
  *menu = ToVariantBool(menu_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_Menu(VARIANT_BOOL menu) {
  menu_ = menu != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_Base(BSTR* base) { return ReturnString(base_, base); }
STDMETHODIMP FlashControl::put_Base(BSTR base) {
  base_ = BstrText(base);
  return S_OK;
}

STDMETHODIMP FlashControl::get_Scale(BSTR* scale) { return ReturnString(Ascii(ScaleName(scaleMode_)), scale); }

STDMETHODIMP FlashControl::put_Scale(BSTR scale) {
  const auto mode = ParseScaleName(BstrUtf8(scale));
  if (!mode) return E_INVALIDARG;
  return put_ScaleMode(*mode);
}

STDMETHODIMP FlashControl::get_DeviceFont(VARIANT_BOOL* deviceFont) {
  if (!deviceFont) return E_POINTER;
  *deviceFont = ToVariantBool(deviceFont_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_DeviceFont(VARIANT_BOOL deviceFont) {
  deviceFont_ = deviceFont != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_EmbedMovie(VARIANT_BOOL* embed) {
  if (!embed) return E_POINTER;
  *embed = ToVariantBool(embedMovie_);
  return S_OK;
}

STDMETHODIMP FlashControl::put_EmbedMovie(VARIANT_BOOL embed) {
  embedMovie_ = embed != VARIANT_FALSE;
  return S_OK;
}

STDMETHODIMP FlashControl::get_BGColor(BSTR* color) { return ReturnString(bgColorText_, color); }

STDMETHODIMP FlashControl::put_BGColor(BSTR color) {
  bgColorText_ = BstrText(color);
  std::string text = BstrUtf8(color);
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (!text.empty() && end && *end == '\0' && text.size() <= 6) return put_BackgroundColor(static_cast<long>(value));
  return S_OK;
}

STDMETHODIMP FlashControl::get_Quality2(BSTR* quality) { return ReturnString(Ascii(QualityName(quality_)), quality); }

STDMETHODIMP FlashControl::put_Quality2(BSTR quality) {
  const auto value = ParseQualityName(BstrUtf8(quality));
  if (!value) return E_INVALIDARG;
  quality_ = *value;
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::LoadMovie(int layer, BSTR url) {
  // Only level 0 exists in this player: another level cannot be loaded.
  if (layer != 0) return E_NOTIMPL;
  return put_Movie(url);
}

namespace {
HRESULT FromStatus(const player::Status& status) { return status ? S_OK : E_FAIL; }
}  // namespace

STDMETHODIMP FlashControl::TGotoFrame(BSTR target, long frame) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->GotoFrame(BstrUtf8(target), static_cast<int>(frame)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TGotoLabel(BSTR target, BSTR label) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->GotoLabel(BstrUtf8(target), BstrUtf8(label)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TCurrentFrame(BSTR target, long* frame) {
  if (!frame) return E_POINTER;
  *frame = -1;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto value = player_->CurrentFrame(BstrUtf8(target));
  if (!value) return E_FAIL;
  *frame = *value;
  return S_OK;
}

STDMETHODIMP FlashControl::TCurrentLabel(BSTR target, BSTR* label) {
  if (!label) return E_POINTER;
  *label = nullptr;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto value = player_->CurrentLabel(BstrUtf8(target));
  return ReturnString(FromUtf8(value.value_or(std::string())), label);
}

STDMETHODIMP FlashControl::TPlay(BSTR target) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->Play(BstrUtf8(target)));
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TStopPlay(BSTR target) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->Stop(BstrUtf8(target)));
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::SetVariable(BSTR name, BSTR value) {
  std::string path = BstrUtf8(name), text = BstrUtf8(value);
  if (path.empty()) return E_INVALIDARG;
  if (!player_->IsLoaded()) {
    // Kept for the next movie (a host sets its variables before loading).
    auto it = std::find_if(pendingVariables_.begin(), pendingVariables_.end(),
                           [&](const auto& entry) { return entry.first == path; });
    if (it != pendingVariables_.end()) {
      it->second = std::move(text);
    } else {
      pendingVariables_.emplace_back(std::move(path), std::move(text));
    }
    return S_OK;
  }
  // A variable of a clip that does not exist is dropped, as a movie's own
  // assignment would be; the host is not told.
  player_->SetVariable(path, text);
  repaintWanted_ = true;
  AfterPlayerCall();
  return S_OK;
}

STDMETHODIMP FlashControl::GetVariable(BSTR name, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  const std::string path = BstrUtf8(name);
  if (!player_->IsLoaded()) {
    for (const auto& [key, text] : pendingVariables_) {
      if (key == path) return ReturnString(FromUtf8(text), value);
    }
    return ReturnString(L"", value);
  }
  const auto text = player_->GetVariable(path);
  return ReturnString(FromUtf8(text.value_or(std::string())), value);
}

STDMETHODIMP FlashControl::TSetProperty(BSTR target, int property, BSTR value) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->SetProperty(BstrUtf8(target), property, BstrUtf8(value)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TGetProperty(BSTR target, int property, BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto text = player_->GetProperty(BstrUtf8(target), property);
  if (!text) return E_FAIL;
  return ReturnString(FromUtf8(*text), value);
}

STDMETHODIMP FlashControl::TCallFrame(BSTR target, int frame) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->CallFrame(BstrUtf8(target), frame));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TCallLabel(BSTR target, BSTR label) {
  if (!player_->IsLoaded()) return E_FAIL;
  const HRESULT hr = FromStatus(player_->CallLabel(BstrUtf8(target), BstrUtf8(label)));
  repaintWanted_ = true;
  AfterPlayerCall();
  return hr;
}

STDMETHODIMP FlashControl::TSetPropertyNum(BSTR target, int property, double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value);
  const std::wstring wide = Ascii(text);
  BSTR bstr = SysAllocString(wide.c_str());
  const HRESULT hr = TSetProperty(target, property, bstr);
  SysFreeString(bstr);
  return hr;
}

STDMETHODIMP FlashControl::TGetPropertyNum(BSTR target, int property, double* value) {
  if (!value) return E_POINTER;
  *value = 0;
  if (!player_->IsLoaded()) return E_FAIL;
  const auto text = player_->GetProperty(BstrUtf8(target), property);
  if (!text) return E_FAIL;
  *value = std::strtod(text->c_str(), nullptr);
  return S_OK;
}

STDMETHODIMP FlashControl::TGetPropertyAsNumber(BSTR target, int property, double* value) {
  return TGetPropertyNum(target, property, value);
}

STDMETHODIMP FlashControl::get_SWRemote(BSTR* remote) { return ReturnString(swRemote_, remote); }
STDMETHODIMP FlashControl::put_SWRemote(BSTR remote) {
  swRemote_ = BstrText(remote);
  return S_OK;
}
STDMETHODIMP FlashControl::get_FlashVars(BSTR* vars) { return ReturnString(flashVars_, vars); }
STDMETHODIMP FlashControl::put_FlashVars(BSTR vars) {
  flashVars_ = BstrText(vars);
  return S_OK;
}
STDMETHODIMP FlashControl::get_AllowScriptAccess(BSTR* access) { return ReturnString(allowScriptAccess_, access); }
STDMETHODIMP FlashControl::put_AllowScriptAccess(BSTR access) {
  allowScriptAccess_ = BstrText(access);
  return S_OK;
}

// ---------------------------------------------------------------------------
// IOleObject

STDMETHODIMP FlashControl::SetClientSite(IOleClientSite* site) {
  if (site) site->AddRef();
  if (clientSite_) clientSite_->Release();
  clientSite_ = site;
  return S_OK;
}

STDMETHODIMP FlashControl::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_;
  if (clientSite_) clientSite_->AddRef();
  return S_OK;
}

STDMETHODIMP FlashControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP FlashControl::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP FlashControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP FlashControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP FlashControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP FlashControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
  if (site && site != clientSite_) SetClientSite(site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(true, parent, rect);
    case OLEIVERB_INPLACEACTIVATE:
      return ActivateInPlace(false, parent, rect);
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (ownWindow_) ShowWindow(ownWindow_, SW_HIDE);
      return S_OK;
    default:
      return OLEOBJ_S_INVALIDVERB;
  }
}

STDMETHODIMP FlashControl::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  return OLE_S_USEREG;
}

STDMETHODIMP FlashControl::Update() { return S_OK; }
STDMETHODIMP FlashControl::IsUpToDate() { return S_OK; }

STDMETHODIMP FlashControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }

STDMETHODIMP FlashControl::GetUserType(DWORD, LPOLESTR* type) {
  if (type) *type = nullptr;
  return OLE_S_USEREG;
}

STDMETHODIMP FlashControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  extentHimetric_ = *size;
  return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extentHimetric_;
  return S_OK;
}

STDMETHODIMP FlashControl::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(&adviseHolder_))) return E_OUTOFMEMORY;
  return adviseHolder_->Advise(sink, connection);
}

STDMETHODIMP FlashControl::Unadvise(DWORD connection) {
  if (!adviseHolder_) return OLE_E_NOCONNECTION;
  return adviseHolder_->Unadvise(connection);
}

STDMETHODIMP FlashControl::EnumAdvise(IEnumSTATDATA** advise) {
  if (!advise) return E_POINTER;
  *advise = nullptr;
  if (!adviseHolder_) return E_FAIL;
  return adviseHolder_->EnumAdvise(advise);
}

STDMETHODIMP FlashControl::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
            OLEMISC_SETCLIENTSITEFIRST;
  return S_OK;
}

STDMETHODIMP FlashControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// In-place activation

HRESULT FlashControl::ActivateInPlace(bool uiActivate, HWND parent, LPCRECT position) {
  if (!clientSite_) return E_UNEXPECTED;
  // The container destroyed our window behind our back: the old activation
  // is over, and the new one asks the site again whether we may go windowless.
  if (inPlaceActive_ && !windowless_ && !ownWindow_) {
    uiActive_ = false;
    if (inPlaceSiteEx_) {
      inPlaceSiteEx_->OnInPlaceDeactivateEx(TRUE);
    } else if (inPlaceSite_) {
      inPlaceSite_->OnInPlaceDeactivate();
    }
    ForgetInPlaceSite();
    inPlaceActive_ = false;
  }

  if (!inPlaceActive_) {
    if (FAILED(clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_)))) {
      inPlaceSite_ = nullptr;
      return E_NOINTERFACE;
    }
    clientSite_->QueryInterface(IID_IOleInPlaceSiteEx, reinterpret_cast<void**>(&inPlaceSiteEx_));
    clientSite_->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowlessSite_));
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
      ForgetInPlaceSite();
      return E_FAIL;
    }
    windowless_ = windowlessSite_ && windowlessSite_->CanWindowlessActivate() == S_OK;
    BOOL noRedraw = FALSE;
    if (inPlaceSiteEx_) {
      inPlaceSiteEx_->OnInPlaceActivateEx(&noRedraw, windowless_ ? ACTIVATE_WINDOWLESS : 0);
    } else {
      inPlaceSite_->OnInPlaceActivate();
    }
    inPlaceActive_ = true;

    HWND siteWindow = nullptr;
    inPlaceSite_->GetWindow(&siteWindow);
    containerWindow_ = siteWindow ? siteWindow : parent;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT sitePosition = {}, siteClip = {};
    OLEINPLACEFRAMEINFO frameInfo = {sizeof frameInfo};
    if (SUCCEEDED(inPlaceSite_->GetWindowContext(&frame, &document, &sitePosition, &siteClip, &frameInfo))) {
      position_ = sitePosition;
    }
    if (frame) frame->Release();
    if (document) document->Release();
    if (position) position_ = *position;

    if (!windowless_) {
      CreateOwnWindow(containerWindow_);
      if (!ownWindow_) {
        InPlaceDeactivate();
        return E_FAIL;
      }
      StartFrameTimer();
    }
    Invalidate();
  } else if (position) {
    SetObjectRects(position, position);
  }

  if (uiActivate && !uiActive_) {
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    TakeFocus();
  }
  return S_OK;
}

void FlashControl::CreateOwnWindow(HWND parent) {
  ownWindow_ = CreateWindowExA(0, kOwnWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position_.left,
                               position_.top, position_.right - position_.left, position_.bottom - position_.top,
                               parent, nullptr, g_moduleInstance, this);
}

void FlashControl::ForgetInPlaceSite() {
  if (windowlessSite_) windowlessSite_->Release();
  if (inPlaceSiteEx_) inPlaceSiteEx_->Release();
  if (inPlaceSite_) inPlaceSite_->Release();
  windowlessSite_ = nullptr;
  inPlaceSiteEx_ = nullptr;
  inPlaceSite_ = nullptr;
}

STDMETHODIMP FlashControl::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = ownWindow_;
  return ownWindow_ ? S_OK : E_FAIL;
}

STDMETHODIMP FlashControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP FlashControl::InPlaceDeactivate() {
  if (!inPlaceActive_) return S_OK;
  UIDeactivate();
  if (ownWindow_) {
    HWND window = ownWindow_;
    ownWindow_ = nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  if (captured_) SetMouseCapture(false);
  inPlaceActive_ = false;
  if (inPlaceSiteEx_) {
    inPlaceSiteEx_->OnInPlaceDeactivateEx(TRUE);
  } else if (inPlaceSite_) {
    inPlaceSite_->OnInPlaceDeactivate();
  }
  ForgetInPlaceSite();
  windowless_ = false;
  return S_OK;
}

STDMETHODIMP FlashControl::UIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
  return S_OK;
}

STDMETHODIMP FlashControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  position_ = *position;
  if (ownWindow_) {
    MoveWindow(ownWindow_, position_.left, position_.top, position_.right - position_.left,
               position_.bottom - position_.top, TRUE);
  }
  Invalidate();
  return S_OK;
}

STDMETHODIMP FlashControl::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

STDMETHODIMP FlashControl::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (result) *result = 0;
  if (!inPlaceActive_ || !windowless_) return S_FALSE;
  AddRef();
  POINT point = {};
  if (IsMouseMessage(message) && message != WM_MOUSEWHEEL) point = ToControlPoint(lParam, true);
  if (message == WM_SETCURSOR) {
    GetCursorPos(&point);
    if (containerWindow_) ScreenToClient(containerWindow_, &point);
    point.x -= position_.left;
    point.y -= position_.top;
  }
  LRESULT answer = 0;
  const bool handled = HandleInput(message, wParam, lParam, point, &answer);
  if (result) *result = answer;
  Release();
  return handled ? S_OK : S_FALSE;
}

STDMETHODIMP FlashControl::GetDropTarget(IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}

// IOleInPlaceActiveObject
STDMETHODIMP FlashControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP FlashControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP FlashControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP FlashControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP FlashControl::EnableModeless(BOOL) { return S_OK; }

// IOleControl
STDMETHODIMP FlashControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}
STDMETHODIMP FlashControl::OnMnemonic(MSG*) { return E_NOTIMPL; }
STDMETHODIMP FlashControl::OnAmbientPropertyChange(DISPID) { return S_OK; }
STDMETHODIMP FlashControl::FreezeEvents(BOOL) { return S_OK; }

// ---------------------------------------------------------------------------
// Input

POINT FlashControl::ToControlPoint(LPARAM lParam, bool containerCoordinates) const {
  POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (containerCoordinates) {
    point.x -= position_.left;
    point.y -= position_.top;
  }
  return point;
}

void FlashControl::SetMouseCapture(bool on) {
  captured_ = on;
  if (windowless_) {
    if (windowlessSite_) windowlessSite_->SetCapture(on ? TRUE : FALSE);
  } else if (ownWindow_) {
    if (on) {
      ::SetCapture(ownWindow_);
    } else if (::GetCapture() == ownWindow_) {
      ReleaseCapture();
    }
  }
}

void FlashControl::TakeFocus() {
  if (windowless_) {
    if (windowlessSite_) windowlessSite_->SetFocus(TRUE);
  } else if (ownWindow_) {
    ::SetFocus(ownWindow_);
  }
  SyncModifierKeys();
}

// Modifier keys that went down while another window had the focus still
// count as down for the movie (Key.isDown); ask the system for them.
void FlashControl::SyncModifierKeys() {
  if (!player_->IsLoaded()) return;
  for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
    const bool down = (GetKeyState(kModifierKeys[i]) & 0x8000) != 0;
    if (down == modifiersDown_[i]) continue;
    modifiersDown_[i] = down;
    if (down) {
      player_->KeyDown(kModifierKeys[i]);
    } else {
      player_->KeyUp(kModifierKeys[i]);
    }
  }
}

void FlashControl::UpdateCursor() {
  SetCursor(LoadCursor(nullptr, overButton_ ? IDC_HAND : IDC_ARROW));
}

bool FlashControl::HandleInput(UINT message, WPARAM wParam, LPARAM, POINT point, LRESULT* result) {
  const bool loaded = player_->IsLoaded();
  switch (message) {
    case WM_MOUSEMOVE:
      if (loaded) player_->MouseMove(point.x, point.y);
      UpdateCursor();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      SetMouseCapture(true);
      TakeFocus();
      if (loaded) player_->MouseDown(point.x, point.y);
      break;
    case WM_LBUTTONUP:
      if (loaded) player_->MouseUp(point.x, point.y);
      if (captured_) SetMouseCapture(false);
      break;
    case WM_RBUTTONDOWN:
      break;
    case WM_RBUTTONUP:
      ShowContextMenu(point);
      break;
    case WM_SETCURSOR:
      UpdateCursor();
      *result = TRUE;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!loaded) return false;
      for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
        if (static_cast<int>(wParam) == kModifierKeys[i]) modifiersDown_[i] = true;
      }
      player_->KeyDown(static_cast<int>(wParam));
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!loaded) return false;
      for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
        if (static_cast<int>(wParam) == kModifierKeys[i]) modifiersDown_[i] = false;
      }
      player_->KeyUp(static_cast<int>(wParam));
      break;
    case WM_CHAR:
      if (!loaded) return false;
      player_->Char(static_cast<int>(wParam));
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      SyncModifierKeys();
      return false;
    default:
      return false;
  }
  AfterPlayerCall();
  // The movie sees system keys too, but they stay the window's: reporting
  // them handled would keep Alt+F4 and the window menu from the container.
  if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Context menu

void FlashControl::ShowContextMenu(POINT controlPoint) {
  MenuState state;
  state.fullMenu = menu_;
  state.hasMovie = player_->IsLoaded();
  state.multiFrame = state.hasMovie && player_->TotalFrames() > 1;
  state.playing = state.hasMovie && player_->IsPlaying();
  state.loop = loop_;
  state.zoomed = magnification_ != 1.0 || zoomRect_.has_value();
  state.quality = quality_;

  HMENU root = CreatePopupMenu();
  if (!root) return;
  HMENU current = root;
  HMENU submenu = nullptr;
  std::wstring submenuText;
  for (const MenuEntry& entry : BuildContextMenu(state)) {
    const std::wstring text = Ascii(entry.text);
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        AppendMenuW(current, MF_SEPARATOR, 0, nullptr);
        break;
      case MenuEntry::Kind::SubmenuBegin:
        submenu = CreatePopupMenu();
        submenuText = text;
        current = submenu ? submenu : root;
        break;
      case MenuEntry::Kind::SubmenuEnd:
        if (submenu) AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), submenuText.c_str());
        submenu = nullptr;
        current = root;
        break;
      case MenuEntry::Kind::Item:
        AppendMenuW(current,
                    MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED) | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                    entry.id, text.c_str());
        break;
    }
  }

  // The choice comes back as WM_COMMAND to the owner (our window, or the
  // clock window when windowless), where a host may have added its own items.
  HWND owner = ownWindow_ ? ownWindow_ : clockWindow_;
  POINT screen = controlPoint;
  if (ownWindow_) {
    ClientToScreen(ownWindow_, &screen);
  } else if (containerWindow_) {
    screen.x += position_.left;
    screen.y += position_.top;
    ClientToScreen(containerWindow_, &screen);
  }
  if (owner) {
    AddRef();
    TrackPopupMenu(root, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
    PostMessageA(owner, WM_NULL, 0, 0);
    Release();
  }
  DestroyMenu(root);
}

void FlashControl::OnMenuCommand(unsigned id) {
  switch (id) {
    case menu_id::ZoomIn: Zoom(kZoomInPercent); break;
    case menu_id::ZoomOut: Zoom(kZoomOutPercent); break;
    case menu_id::ShowAll: Zoom(0); break;
    case menu_id::QualityLow: quality_ = Quality::Low; Invalidate(); break;
    case menu_id::QualityMedium: quality_ = Quality::Medium; Invalidate(); break;
    case menu_id::QualityHigh: quality_ = Quality::High; Invalidate(); break;
    case menu_id::Play:
      if (player_->IsLoaded() && player_->IsPlaying()) {
        Stop();
      } else {
        Play();
      }
      break;
    case menu_id::Loop: put_Loop(ToVariantBool(!loop_)); break;
    case menu_id::Rewind: Rewind(); break;
    case menu_id::Forward: Forward(); break;
    case menu_id::Back: Back(); break;
    default: break;  // Print and About have nothing to show in this player
  }
}

// ---------------------------------------------------------------------------
// Own window (windowed activation)

LRESULT FlashControl::HandleOwnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      RenderInto(dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) OnMenuCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      return 0;
    case WM_CAPTURECHANGED:
      captured_ = false;
      return 0;
    case WM_DESTROY:
      // The container may destroy our window itself; the next activation then
      // starts afresh (and may be windowless).
      if (window == ownWindow_) ownWindow_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  if (IsMouseMessage(message) || message == WM_SETCURSOR || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
      message == WM_SETFOCUS || message == WM_KILLFOCUS) {
    POINT point = {};
    if (IsMouseMessage(message)) point = ToControlPoint(lParam, false);
    if (message == WM_SETCURSOR && LOWORD(lParam) != HTCLIENT) return DefWindowProcA(window, message, wParam, lParam);
    LRESULT result = 0;
    AddRef();
    const bool handled = HandleInput(message, wParam, lParam, point, &result);
    Release();
    if (handled) return result;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void FlashControl::Invalidate() {
  if (inPlaceActive_) {
    if (windowless_) {
      if (windowlessSite_) windowlessSite_->InvalidateRect(nullptr, FALSE);
    } else if (ownWindow_) {
      ::InvalidateRect(ownWindow_, nullptr, FALSE);
    }
    return;
  }
  if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
}

// ---------------------------------------------------------------------------
// Drawing

bool FlashControl::EnsureBackBuffer(int width, int height) {
  if (bufferBitmap_ && width == bufferWidth_ && height == bufferHeight_) return true;
  ReleaseBackBuffer();
  bufferDc_ = CreateCompatibleDC(nullptr);
  if (!bufferDc_) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: rows in the player's order
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bufferBitmap_ = CreateDIBSection(bufferDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bufferBitmap_ || !bits) {
    ReleaseBackBuffer();
    return false;
  }
  bufferBits_ = static_cast<std::uint8_t*>(bits);
  bufferPrevious_ = SelectObject(bufferDc_, bufferBitmap_);
  bufferWidth_ = width;
  bufferHeight_ = height;
  return true;
}

void FlashControl::ReleaseBackBuffer() {
  if (bufferDc_ && bufferPrevious_) SelectObject(bufferDc_, bufferPrevious_);
  if (bufferBitmap_) DeleteObject(bufferBitmap_);
  if (bufferDc_) DeleteDC(bufferDc_);
  bufferDc_ = nullptr;
  bufferBitmap_ = nullptr;
  bufferPrevious_ = nullptr;
  bufferBits_ = nullptr;
  bufferWidth_ = bufferHeight_ = 0;
}

namespace {

std::wstring DeviceFontFace(std::string_view name) {
  if (name == "_sans") return L"Arial";
  if (name == "_serif") return L"Times New Roman";
  if (name == "_typewriter") return L"Courier New";
  return FromUtf8(name);
}

}  // namespace

void FlashControl::DrawDeviceText(const player::DeviceText& item) {
  if (!bufferDc_) return;
  GdiFlush();
  const std::wstring face = DeviceFontFace(item.fontName.empty() ? std::string_view("_sans") : item.fontName);
  HFONT font = CreateFontW(-std::max(1, static_cast<int>(std::lround(item.fontHeight))), 0, 0, 0,
                           item.bold ? FW_BOLD : FW_NORMAL, item.italic, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face.c_str());
  HGDIOBJ previousFont = SelectObject(bufferDc_, font ? font : GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(bufferDc_, RGB(item.color.r, item.color.g, item.color.b));
  SetBkMode(bufferDc_, TRANSPARENT);
  TEXTMETRICA metrics = {};
  GetTextMetricsA(bufferDc_, &metrics);

  const RECT clip = {static_cast<LONG>(std::floor(item.left)), static_cast<LONG>(std::floor(item.top)),
                     static_cast<LONG>(std::ceil(item.right)), static_cast<LONG>(std::ceil(item.bottom))};
  // Texts come as the movie stores them: UTF-8 from version 6 on, 8-bit
  // ANSI before.
  const UINT codePage = player_->IsLoaded() && player_->Info().version >= 6 ? CP_UTF8 : CP_ACP;
  std::string text = item.html ? PlainTextFromHtml(item.text) : item.text;
  if (item.password) std::fill(text.begin(), text.end(), '*');
  const auto widen = [codePage](std::string_view line) {
    std::wstring wide(line.size(), L'\0');
    const int count = MultiByteToWideChar(codePage, 0, line.data(), static_cast<int>(line.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(0, count)));
    return wide;
  };
  const auto measure = [this, &widen](std::string_view line) {
    const std::wstring wide = widen(line);
    SIZE extent = {};
    GetTextExtentPoint32W(bufferDc_, wide.c_str(), static_cast<int>(wide.size()), &extent);
    return static_cast<int>(extent.cx);
  };
  // Plain ASCII goes out through the ANSI call as it is; anything beyond it
  // through the wide call, so no code page can change the characters.
  const auto output = [this, &widen](int x, int y, UINT options, const RECT* clipRect, std::string_view line) {
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      ExtTextOutA(bufferDc_, x, y, options, clipRect, line.data(), static_cast<UINT>(line.size()), nullptr);
    } else {
      const std::wstring wide = widen(line);
      ExtTextOutW(bufferDc_, x, y, options, clipRect, wide.c_str(), static_cast<UINT>(wide.size()), nullptr);
    }
  };
  if (item.isStaticText) {
    SetTextAlign(bufferDc_, TA_LEFT | TA_BASELINE);
    output(static_cast<int>(std::lround(item.baselineX)), static_cast<int>(std::lround(item.baselineY)), 0, nullptr, text);
  } else {
    SetTextAlign(bufferDc_, TA_LEFT | TA_TOP);
    // A small inset as edit fields have, so text does not touch the border.
    constexpr int kInset = 2;
    const int wrapWidth = item.wordWrap ? std::max(1, static_cast<int>(clip.right - clip.left) - 2 * kInset) : 0;
    std::vector<std::string> lines = LayoutLines(text, wrapWidth, measure);
    if (!item.multiline && lines.size() > 1) lines.resize(1);
    int y = clip.top + kInset;
    for (const std::string& line : lines) {
      if (y >= clip.bottom) break;
      const int width = measure(line);
      int x = clip.left + kInset;
      if (item.align == 1) x = clip.right - kInset - width;
      if (item.align == 2) x = clip.left + (clip.right - clip.left - width) / 2;
      if (!line.empty()) output(x, y, ETO_CLIPPED, &clip, line);
      y += metrics.tmHeight;
    }
  }
  SelectObject(bufferDc_, previousFont);
  if (font) DeleteObject(font);
  GdiFlush();
}

bool FlashControl::DrawHairline(const player::Hairline& line) {
  if (!bufferDc_ || line.points.size() < 2) return false;
  GdiFlush();
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(line.color.r, line.color.g, line.color.b));
  if (!pen) return false;
  HGDIOBJ previousPen = SelectObject(bufferDc_, pen);
  MoveToEx(bufferDc_, static_cast<int>(std::lround(line.points[0].x)), static_cast<int>(std::lround(line.points[0].y)),
           nullptr);
  for (std::size_t i = 1; i < line.points.size(); ++i) {
    LineTo(bufferDc_, static_cast<int>(std::lround(line.points[i].x)), static_cast<int>(std::lround(line.points[i].y)));
  }
  SelectObject(bufferDc_, previousPen);
  DeleteObject(pen);
  GdiFlush();
  return true;
}

namespace {

// Whether the DC puts logical (x, y) on device pixel (x, y): no world
// transform, no mapping, no origins, no mirroring.
bool DrawsUntransformed(HDC dc) {
  if (GetGraphicsMode(dc) != GM_COMPATIBLE || GetMapMode(dc) != MM_TEXT || GetLayout(dc) != 0) return false;
  POINT viewportOrigin = {}, windowOrigin = {};
  SIZE viewportExtent = {}, windowExtent = {};
  if (!GetViewportOrgEx(dc, &viewportOrigin) || !GetWindowOrgEx(dc, &windowOrigin) ||
      !GetViewportExtEx(dc, &viewportExtent) || !GetWindowExtEx(dc, &windowExtent)) {
    return false;
  }
  return viewportOrigin.x == 0 && viewportOrigin.y == 0 && windowOrigin.x == 0 && windowOrigin.y == 0 &&
         viewportExtent.cx == windowExtent.cx && viewportExtent.cy == windowExtent.cy;
}

// A 32-bit DIB section whose pixels are blue, green, red, alpha bytes.
bool IsBgra32(const DIBSECTION& section) {
  if (!section.dsBm.bmBits || section.dsBm.bmBitsPixel != 32 || section.dsBmih.biBitCount != 32) return false;
  if (section.dsBm.bmWidth <= 0 || section.dsBm.bmHeight <= 0) return false;
  if (section.dsBm.bmWidthBytes < section.dsBm.bmWidth * 4) return false;
  if (section.dsBmih.biCompression == BI_RGB) return true;
  return section.dsBmih.biCompression == BI_BITFIELDS && section.dsBitfields[0] == 0xFF0000 &&
         section.dsBitfields[1] == 0xFF00 && section.dsBitfields[2] == 0xFF;
}

// Whether row y of the DC's DIB section lies at row y of its memory (top-down)
// or at row height - 1 - y. GetObject reports a top-down section's height as
// positive too, so the order is read back through GDI: a mark where each order
// puts pixel (x, y), and GetPixel tells which one the DC sees. Both words are
// restored. (x, y) must be inside the clip box.
std::optional<bool> RowsTopDown(HDC dc, std::uint8_t* bits, std::ptrdiff_t rowBytes, int height, int x, int y) {
  if (height - 1 - y == y) return true;  // the middle row: both orders agree
  auto* asTopDown = reinterpret_cast<std::uint32_t*>(bits + y * rowBytes) + x;
  auto* asBottomUp = reinterpret_cast<std::uint32_t*>(bits + (height - 1 - y) * rowBytes) + x;
  const std::uint32_t keptTopDown = *asTopDown, keptBottomUp = *asBottomUp;
  *asTopDown = 0x00010203u;
  *asBottomUp = 0x00040506u;
  const COLORREF seen = GetPixel(dc, x, y);
  *asTopDown = keptTopDown;
  *asBottomUp = keptBottomUp;
  if (seen == RGB(0x01, 0x02, 0x03)) return true;
  if (seen == RGB(0x04, 0x05, 0x06)) return false;
  return std::nullopt;
}

// Composites the premultiplied `source` (rows of `sourceRowBytes`, the size of
// `bounds`) straight into the pixels of the DIB section selected into `dc`,
// with AlphaBlend's arithmetic (AC_SRC_OVER, constant alpha 255,
// AC_SRC_ALPHA). Only where that gives exactly AlphaBlend's result: a memory
// DC on a 32-bit BGRA DIB section, drawn untransformed, clipped to at most one
// rectangle. False: the caller blits with AlphaBlend.
bool CompositeIntoDibSection(HDC dc, const RECT& bounds, const std::uint8_t* source, std::ptrdiff_t sourceRowBytes) {
  if (GetObjectType(dc) != OBJ_MEMDC) return false;
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  DIBSECTION section = {};
  if (!bitmap || GetObject(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) return false;
  if (!IsBgra32(section) || !DrawsUntransformed(dc)) return false;
  RECT box = {};
  const int clipKind = GetClipBox(dc, &box);
  if (clipKind == NULLREGION) return true;  // nothing of the DC is drawable
  if (clipKind != SIMPLEREGION) return false;
  const CompositeArea area = ClipComposite({bounds.left, bounds.top, bounds.right, bounds.bottom},
                                           {box.left, box.top, box.right, box.bottom}, section.dsBm.bmWidth,
                                           section.dsBm.bmHeight);
  if (area.Empty()) return true;
  GdiFlush();
  auto* bits = static_cast<std::uint8_t*>(section.dsBm.bmBits);
  const std::ptrdiff_t rowBytes = section.dsBm.bmWidthBytes;
  const int height = section.dsBm.bmHeight;
  // A row of the area other than the middle one, when there is one.
  const int probeY = area.height > 1 && area.y == height - 1 - area.y ? area.y + 1 : area.y;
  const std::optional<bool> topDown = RowsTopDown(dc, bits, rowBytes, height, area.x, probeY);
  if (!topDown) return false;
  PixelRows target;
  if (*topDown) {
    target = {bits + area.y * rowBytes + area.x * 4, rowBytes};
  } else {
    target = {bits + (height - 1 - area.y) * rowBytes + area.x * 4, -rowBytes};
  }
  const ConstPixelRows from = {source + area.sourceY * sourceRowBytes + area.sourceX * 4, sourceRowBytes};
  CompositeOver(target, from, area.width, area.height);
  return true;
}

}  // namespace

HRESULT FlashControl::RenderInto(HDC dc, const RECT& bounds) {
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return S_OK;
  const bool transparent = windowMode_ == WindowMode::Transparent;

  if (!player_->IsLoaded()) {
    // Nothing to show: an opaque control shows its background colour.
    if (!transparent) {
      const long rgb = backgroundColor_ >= 0 ? backgroundColor_ : 0xFFFFFF;
      HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
      FillRect(dc, &bounds, brush);
      DeleteObject(brush);
    }
    return S_OK;
  }
  if (!EnsureBackBuffer(width, height)) return E_OUTOFMEMORY;

  // The screen's depth decides how finely colours are kept: a 16-bit screen
  // gets the frame reduced to 5-6-5 levels as it would show there anyway.
  HDC screen = GetDC(nullptr);
  const int screenBits = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
  if (screen) ReleaseDC(nullptr, screen);

  player::Canvas target;
  target.pixels = bufferBits_;
  target.width = width;
  target.height = height;
  target.stride = width * 4;
  player::ViewOptions options;
  options.scaleMode = static_cast<player::ScaleMode>(scaleMode_);
  options.zoomPercent = magnification_ == 1.0 ? 0 : static_cast<int>(std::lround(100.0 / magnification_));
  options.zoomRect = zoomRect_;
  options.transparent = transparent;
  options.callbacks.drawText = [this](const player::DeviceText& item) { DrawDeviceText(item); };
  options.callbacks.drawHairline = [this](const player::Hairline& line) { return DrawHairline(line); };
  GdiFlush();
  const player::Status status = player_->Render(target, options);
  GdiFlush();
  if (!status) return E_FAIL;

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* words = reinterpret_cast<std::uint32_t*>(bufferBits_);
  if (!transparent) {
    // GDI text and lines leave alpha at 0; an opaque frame is opaque everywhere.
    for (std::size_t i = 0; i < pixels; ++i) words[i] |= 0xFF000000u;
  }
  if (screenBits > 0 && screenBits <= 16) {
    for (std::size_t i = 0; i < pixels; ++i) words[i] &= 0xFFF8FCF8u;
  }

  if (transparent) {
    // A host's 32-bit drawing buffer takes the frame directly, the same
    // pixels for less work: clear and opaque pixels need no arithmetic.
    if (CompositeIntoDibSection(dc, bounds, bufferBits_, static_cast<std::ptrdiff_t>(width) * 4)) return S_OK;
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    if (!AlphaBlend(dc, bounds.left, bounds.top, width, height, bufferDc_, 0, 0, width, height, blend)) return E_FAIL;
  } else if (!BitBlt(dc, bounds.left, bounds.top, width, height, bufferDc_, 0, 0, SRCCOPY)) {
    return E_FAIL;
  }
  return S_OK;
}

STDMETHODIMP FlashControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc) return E_INVALIDARG;
  RECT rect;
  if (bounds) {
    rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (inPlaceActive_ && windowless_) {
    rect = position_;
  } else {
    return E_INVALIDARG;
  }
  AddRef();
  const HRESULT hr = RenderInto(dc, rect);
  AfterPlayerCall();
  Release();
  return hr;
}

STDMETHODIMP FlashControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return S_FALSE;
}

STDMETHODIMP FlashControl::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze) *freeze = 0;
  return E_NOTIMPL;
}

STDMETHODIMP FlashControl::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP FlashControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  if (sink) sink->AddRef();
  if (viewSink_) viewSink_->Release();
  viewSink_ = sink;
  viewSinkAspects_ = aspects;
  viewSinkFlags_ = flags;
  return S_OK;
}

STDMETHODIMP FlashControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = viewSinkAspects_;
  if (flags) *flags = viewSinkFlags_;
  if (sink) {
    *sink = viewSink_;
    if (viewSink_) viewSink_->AddRef();
  }
  return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

STDMETHODIMP FlashControl::GetRect(DWORD aspect, LPRECTL rect) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!rect) return E_POINTER;
  *rect = {position_.left, position_.top, position_.right, position_.bottom};
  return S_OK;
}

STDMETHODIMP FlashControl::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = windowMode_ == WindowMode::Transparent ? 0 : (VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
  return S_OK;
}

STDMETHODIMP FlashControl::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG, DWORD* hit) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!bounds || !hit) return E_POINTER;
  *hit = PtInRect(bounds, point) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

STDMETHODIMP FlashControl::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG, DWORD* hit) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!bounds || !rect || !hit) return E_POINTER;
  RECT overlap;
  *hit = IntersectRect(&overlap, bounds, rect) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

STDMETHODIMP FlashControl::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Persistence

STDMETHODIMP FlashControl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = kClassId;
  return S_OK;
}

STDMETHODIMP FlashControl::IsDirty() { return S_FALSE; }

namespace {

// Reads exactly `size` bytes (a stream may deliver less per call).
HRESULT ReadExactly(IStream* stream, void* buffer, ULONG size) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  ULONG total = 0;
  while (total < size) {
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes + total, size - total, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) return STG_E_READFAULT;
    total += got;
  }
  return S_OK;
}

}  // namespace

STDMETHODIMP FlashControl::Load(LPSTREAM stream) {
  if (!stream) return E_POINTER;
  std::uint8_t header[kMovieStreamHeaderSize];
  if (FAILED(ReadExactly(stream, header, sizeof header))) return STG_E_READFAULT;
  const MovieStreamHeader parsed = ParseMovieStreamHeader(header);
  if (parsed.error != MovieStreamError::None) return E_INVALIDARG;
  std::vector<std::uint8_t> movie;
  try {
    movie.resize(parsed.movieBytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!movie.empty() && FAILED(ReadExactly(stream, movie.data(), parsed.movieBytes))) return STG_E_READFAULT;
  if (!movie.empty() && !HasMovieSignature(movie)) return E_INVALIDARG;
  return LoadMovieBytes(std::move(movie));
}

STDMETHODIMP FlashControl::Save(LPSTREAM stream, BOOL) {
  if (!stream) return E_POINTER;
  const std::vector<std::uint8_t> bytes = BuildMovieStream(movieBytes_);
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP FlashControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kMovieStreamHeaderSize + movieBytes_.size();
  return S_OK;
}

STDMETHODIMP FlashControl::InitNew() { return S_OK; }

// ---------------------------------------------------------------------------
// Connection points and class information

STDMETHODIMP FlashControl::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP FlashControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!IsEqualIID(riid, kShockwaveFlashEventsIid)) return CONNECT_E_NOCONNECTION;
  *point = &events_;
  events_.AddRef();
  return S_OK;
}

STDMETHODIMP FlashControl::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return GetControlTypeInfo(TypeInfoKind::Class, info);
}

STDMETHODIMP FlashControl::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = kShockwaveFlashEventsIid;
  return S_OK;
}

}  // namespace kestrun::control
