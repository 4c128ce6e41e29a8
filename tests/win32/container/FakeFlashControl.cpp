/*
 * Plays the part of an ActiveX control that can run with or without a window, with both its
 * settings and its observations held in a FakeControlScript owned by the caller. The constructor
 * opens a hidden timer window, DoVerb picks the kind of activation from what the site answers, and
 * InPlaceDeactivate undoes it. Host calls come in through the COM interfaces and leave log
 * entries, bytes or variables in the script, while FireEvent goes the other way through the single
 * sink stored by Advise. The script is held by reference, so it must outlive the control.
 */
#include "FakeFlashControl.h"

#include <olectl.h>

#include <string>

#include "player/contract/ControlContract.h"
#include "player/contract/ControlGuids.h"

namespace kestrun::testing {

namespace {

namespace contract = kestrun::control;
namespace dispid = contract::dispid;
using contract::kClassId;
constexpr const IID& kEventsIid = contract::kShockwaveFlashEventsIid;

struct MethodName {
  const wchar_t* name;
  DISPID id;
};
// Read in both directions: GetIDsOfNames goes from name to id, Invoke from id to name. A method
// missing here is refused by Invoke with DISP_E_MEMBERNOTFOUND, even if the switch there has a
// case for it.
constexpr MethodName kMethods[] = {
    {L"SetZoomRect", dispid::SetZoomRect}, {L"Play", dispid::Play},
    {L"Stop", dispid::Stop},               {L"Back", dispid::Back},
    {L"Forward", dispid::Forward},         {L"Rewind", dispid::Rewind},
    {L"Zoom", dispid::Zoom},               {L"FlashVersion", dispid::FlashVersion},
    {L"SetVariable", dispid::SetVariable}, {L"GetVariable", dispid::GetVariable},
    {L"TCallLabel", dispid::TCallLabel},
};

const wchar_t* MethodNameOf(DISPID id) {
  for (const MethodName& m : kMethods)
    if (m.id == id) return m.name;
  return nullptr;
}

std::string Narrow(const std::wstring& text) {
  // WideCharToMultiByte treats a length of zero as an error, so empty text is answered first.
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring TextOf(const VARIANT& v) {
  VARIANT copy;
  VariantInit(&copy);
  std::wstring out;
  // Converts into a separate VARIANT, so the caller's argument keeps its type and value. A VT_I4
  // of 20 becomes L"20"; a value that can't be converted yields empty text.
  if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&v), 0, VT_BSTR)) && V_BSTR(&copy))
    out.assign(V_BSTR(&copy), SysStringLen(V_BSTR(&copy)));
  VariantClear(&copy);
  return out;
}

std::string Describe(const VARIANT& v) {
  // Booleans get fixed words, so log entries don't depend on how the system spells VARIANT_TRUE as
  // text.
  if (V_VT(&v) == VT_BOOL) return V_BOOL(&v) ? "true" : "false";
  return Narrow(TextOf(v));
}

// Both classes start with DefWindowProcW. The real procedures are set on each window after
// creation, once its user data holds the pointer they need.
void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  WNDCLASSW timer{};
  timer.lpfnWndProc = DefWindowProcW;
  timer.hInstance = GetModuleHandleW(nullptr);
  timer.lpszClassName = kFakeTimerWindowClass;
  RegisterClassW(&timer);
  WNDCLASSW own{};
  own.lpfnWndProc = DefWindowProcW;
  own.hInstance = GetModuleHandleW(nullptr);
  own.lpszClassName = kFakeControlWindowClass;
  RegisterClassW(&own);
}

}  // namespace

FakeFlashControl::FakeFlashControl(FakeControlScript& script) : script_(script) {
  ++script_.liveObjects;
  RegisterClasses();
  script_.timerWindow = CreateWindowExW(0, kFakeTimerWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
  // The user data goes in before the procedure, so TimerWindowProc finds the script from its first
  // message on. It gets the script rather than the control, as ticks are all it records.
  SetWindowLongPtrW(script_.timerWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&script_));
  SetWindowLongPtrW(script_.timerWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TimerWindowProc));
}

FakeFlashControl::~FakeFlashControl() {
  DestroyOwnWindow();
  if (script_.timerWindow) DestroyWindow(script_.timerWindow);
  script_.timerWindow = nullptr;
  if (sink_) sink_->Release();
  if (windowlessSite_) windowlessSite_->Release();
  if (inPlaceSite_) inPlaceSite_->Release();
  if (clientSite_) clientSite_->Release();
  // The count drops last, after the windows and references are gone, so a test that sees zero
  // knows the teardown has run.
  --script_.liveObjects;
}

LRESULT CALLBACK FakeFlashControl::TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* script = reinterpret_cast<FakeControlScript*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Only the contract's frame timer counts as a tick; timers with other ids fall through to the
  // default handling.
  if (message == WM_TIMER && wParam == contract::kFrameTimerId && script) {
    ++script->timerTicks;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK FakeFlashControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FakeFlashControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Recorded before any handling, so WM_PAINT shows up in the list as well. The pointer is null
  // once DestroyOwnWindow has begun.
  if (self) self->script_.windowMessages.push_back(message);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    // Nothing is drawn; the pair only validates the update region so that Windows stops sending
    // WM_PAINT.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void FakeFlashControl::DestroyOwnWindow() {
  if (ownWindow_) {
    // Cutting the link first keeps the messages sent by DestroyWindow out of windowMessages and
    // away from a control that may be in its destructor.
    SetWindowLongPtrW(ownWindow_, GWLP_USERDATA, 0);
    DestroyWindow(ownWindow_);
    ownWindow_ = nullptr;
  }
}

HRESULT FakeFlashControl::RequestRepaint() {
  // A null rectangle means the whole area, and FALSE asks for no background erase. Without a
  // windowless site there is nobody to ask, hence E_FAIL.
  return windowlessSite_ ? windowlessSite_->InvalidateRect(nullptr, FALSE) : E_FAIL;
}

// The arguments must already be in IDispatch order, last one first, and they stay the caller's to
// clear. With no sink advised the event isn't sent and E_FAIL comes back.
HRESULT FakeFlashControl::FireEvent(DISPID id, VARIANT* args, UINT count) {
  if (sink_ == nullptr) return E_FAIL;
  DISPPARAMS params{args, nullptr, count, 0};
  return sink_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT FakeFlashControl::FireFSCommand(const std::wstring& command, const std::wstring& args) {
  VARIANT v[2];
  VariantInit(&v[0]);
  VariantInit(&v[1]);
  V_VT(&v[0]) = VT_BSTR;  // last argument first
  V_BSTR(&v[0]) = SysAllocStringLen(args.data(), static_cast<UINT>(args.size()));
  V_VT(&v[1]) = VT_BSTR;
  V_BSTR(&v[1]) = SysAllocStringLen(command.data(), static_cast<UINT>(command.size()));
  const HRESULT hr = FireEvent(contract::event_dispid::FSCommand, v, 2);
  // The event call has returned by now, so both strings can be freed whether or not it succeeded.
  VariantClear(&v[0]);
  VariantClear(&v[1]);
  return hr;
}

// --- IUnknown ---------------------------------------------------------------

STDMETHODIMP FakeFlashControl::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Several bases derive from IUnknown, so the cast goes through IOleObject each time. COM
  // compares IUnknown pointers to decide identity, which requires the same address for every such
  // query.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleObject))
    *object = static_cast<IOleObject*>(this);
  else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceObject) ||
           IsEqualIID(riid, IID_IOleInPlaceObjectWindowless))
    *object = static_cast<IOleInPlaceObjectWindowless*>(this);
  else if (IsEqualIID(riid, IID_IViewObject))
    *object = static_cast<IViewObject*>(this);
  else if (IsEqualIID(riid, IID_IPersist) || IsEqualIID(riid, IID_IPersistStreamInit))
    *object = static_cast<IPersistStreamInit*>(this);
  else if (IsEqualIID(riid, IID_IDispatch))
    *object = static_cast<IDispatch*>(this);
  else if (IsEqualIID(riid, IID_IConnectionPointContainer))
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (IsEqualIID(riid, IID_IConnectionPoint))
    *object = static_cast<IConnectionPoint*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) FakeFlashControl::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) FakeFlashControl::Release() {
  // The count is kept in a local because refs_ no longer exists after the delete. It starts at 1,
  // so whoever creates the control owns the first reference.
  const LONG refs = InterlockedDecrement(&refs_);
  if (refs == 0) delete this;
  return refs;
}

// --- IOleObject ----------------------------------------------------------------

STDMETHODIMP FakeFlashControl::SetClientSite(IOleClientSite* site) {
  Log(site ? "SetClientSite" : "SetClientSite null");
  // The new site is referenced before the old one is released, so passing the current site again
  // can't drop its last reference. Null simply detaches.
  if (site) site->AddRef();
  if (clientSite_) clientSite_->Release();
  clientSite_ = site;
  return S_OK;
}

STDMETHODIMP FakeFlashControl::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  *site = clientSite_;
  if (clientSite_) clientSite_->AddRef();
  return S_OK;
}

STDMETHODIMP FakeFlashControl::Close(DWORD) {
  Log("Close");
  // Logs "Close" and then, if active, "InPlaceDeactivate". The client site and the sink are kept.
  if (inPlaceActive_) InPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP FakeFlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) {
  if (verb == OLEIVERB_UIACTIVATE) {
    Log("DoVerb uiactivate");
    return inPlaceActive_ ? S_OK : E_UNEXPECTED;
  }
  if (verb != OLEIVERB_INPLACEACTIVATE) return OLEOBJ_E_NOVERBS;
  if (site == nullptr) site = clientSite_;
  if (site == nullptr || parent == nullptr || position == nullptr) return E_INVALIDARG;
  // A second activation succeeds without a log entry or another call to the site.
  if (inPlaceActive_) return S_OK;
  // InPlaceDeactivate keeps these pointers, so a later activation has to release them before
  // asking the site again.
  if (inPlaceSite_) inPlaceSite_->Release();
  if (windowlessSite_) windowlessSite_->Release();
  inPlaceSite_ = nullptr;
  windowlessSite_ = nullptr;
  site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_));
  site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowlessSite_));
  if (inPlaceSite_ == nullptr || inPlaceSite_->CanInPlaceActivate() != S_OK) return E_FAIL;
  // Windowless needs both the interface and the site's consent, and is decided afresh at each
  // activation.
  activeWindowless_ = windowlessSite_ && windowlessSite_->CanWindowlessActivate() == S_OK;
  // Like a real control: tell the site first, then ask for the context, then
  // make the window.
  BOOL noRedraw = FALSE;
  // A site with the windowless interface gets the Ex call even for windowed activation, then with
  // flags 0. InPlaceDeactivate makes the same choice, so the two notifications pair up.
  if (windowlessSite_)
    windowlessSite_->OnInPlaceActivateEx(&noRedraw, activeWindowless_ ? ACTIVATE_WINDOWLESS : 0);
  else
    inPlaceSite_->OnInPlaceActivate();
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document = nullptr;
  RECT sitePosition{}, siteClip{};
  OLEINPLACEFRAMEINFO frameInfo{};
  frameInfo.cb = sizeof frameInfo;
  if (SUCCEEDED(inPlaceSite_->GetWindowContext(&frame, &document, &sitePosition, &siteClip, &frameInfo))) {
    // The frame and document arrive with references of their own; they aren't used here, so they
    // are given back at once.
    if (frame) frame->Release();
    if (document) document->Release();
  }
  if (!activeWindowless_) {
    // The rectangle is in the parent's client coordinates and becomes a size by subtraction: {10,
    // 10, 210, 110} gives a 200 x 100 child at (10, 10).
    ownWindow_ = CreateWindowExW(0, kFakeControlWindowClass, L"", WS_CHILD | WS_VISIBLE, position->left,
                                 position->top, position->right - position->left, position->bottom - position->top,
                                 parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(ownWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(ownWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
  }
  inPlaceActive_ = true;
  Log(activeWindowless_ ? "DoVerb windowless" : "DoVerb windowed");
  return S_OK;
}

STDMETHODIMP FakeFlashControl::Advise(IAdviseSink*, DWORD* cookie) {
  if (cookie) *cookie = 0;
  return E_NOTIMPL;
}

STDMETHODIMP FakeFlashControl::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_INSIDEOUT;
  return S_OK;
}

// --- in-place object --------------------------------------------------------------

STDMETHODIMP FakeFlashControl::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = ownWindow_;
  // E_FAIL is the answer both when inactive and when active without a window.
  return ownWindow_ ? S_OK : E_FAIL;
}

STDMETHODIMP FakeFlashControl::InPlaceDeactivate() {
  Log("InPlaceDeactivate");
  if (!inPlaceActive_) return S_OK;
  // Cleared before the site is told, so a nested call from the site returns early instead of
  // notifying twice.
  inPlaceActive_ = false;
  DestroyOwnWindow();
  if (windowlessSite_)
    windowlessSite_->OnInPlaceDeactivateEx(TRUE);
  else if (inPlaceSite_)
    inPlaceSite_->OnInPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP FakeFlashControl::SetObjectRects(LPCRECT position, LPCRECT) {
  // Stored for windowless activation too, where no window exists to move.
  if (position) script_.lastObjectRect = *position;
  if (ownWindow_ && position)
    MoveWindow(ownWindow_, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

STDMETHODIMP FakeFlashControl::OnWindowMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
  script_.windowMessages.push_back(message);
  if (message == WM_ACTIVATE) Log("message WM_ACTIVATE " + std::to_string(wParam));
  if (result) *result = 0;
  // The movie handles mouse and keys; anything else goes back to the container.
  const bool handled = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
                       (message >= WM_KEYFIRST && message <= WM_KEYLAST);
  // The unusual 7 lets a test see that the result travelled back through the container. Unhandled
  // messages give 0 and S_FALSE.
  if (handled && result) *result = 7;
  return handled ? S_OK : S_FALSE;
}

// --- IViewObject -------------------------------------------------------------------

STDMETHODIMP FakeFlashControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                    LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
  Log("Draw");
  // The log entry and bounds are recorded before drawNothing is checked, so a transparent stage
  // still shows that it was asked to draw.
  script_.lastDrawBounds = *bounds;
  if (script_.drawNothing) return S_OK;
  RECT area{bounds->left, bounds->top, bounds->right, bounds->bottom};
  HBRUSH brush = CreateSolidBrush(script_.drawColour);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
  return S_OK;
}

// --- IPersistStreamInit -----------------------------------------------------------------

STDMETHODIMP FakeFlashControl::GetClassID(CLSID* id) {
  if (id == nullptr) return E_POINTER;
  *id = kClassId;
  return S_OK;
}

STDMETHODIMP FakeFlashControl::InitNew() {
  Log("InitNew");
  return S_OK;
}

STDMETHODIMP FakeFlashControl::Load(LPSTREAM stream) {
  if (stream == nullptr) return E_POINTER;
  script_.loadedBytes.clear();
  std::uint8_t chunk[4096];
  // Reads until a call delivers nothing or fails, since a short read needn't be the end. A
  // 5000-byte stream may come as 4096, 904 and 0 bytes and logs "Load 5000".
  for (;;) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(chunk, sizeof chunk, &read);
    script_.loadedBytes.insert(script_.loadedBytes.end(), chunk, chunk + read);
    if (FAILED(hr) || read == 0) break;
  }
  Log("Load " + std::to_string(script_.loadedBytes.size()));
  // The outcome is the one the test chose, independent of what was read.
  return script_.loadResult;
}

// --- IDispatch ----------------------------------------------------------------------------

STDMETHODIMP FakeFlashControl::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

STDMETHODIMP FakeFlashControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // Only names[0] is looked up, ignoring case. The rest, which would be parameter names, stay
  // DISPID_UNKNOWN, so a count of 2 fills ids[0] but still returns DISP_E_UNKNOWNNAME.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  for (const MethodName& m : kMethods) {
    if (_wcsicmp(m.name, names[0]) == 0) {
      ids[0] = m.id;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP FakeFlashControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                      EXCEPINFO*, UINT*) {
  if (params == nullptr) return E_INVALIDARG;
  // rgvarg is stored last argument first: with two arguments, arg(0) is rgvarg[1]. The index must
  // be below cArgs.
  auto arg = [&](UINT i) -> const VARIANT& { return params->rgvarg[params->cArgs - 1 - i]; };
  if (flags & DISPATCH_PROPERTYPUT) {
    if (params->cArgs != 1 || params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    // Puts are logged but not stored, so a later property get doesn't see them.
    Log("put " + std::to_string(id) + " " + Describe(params->rgvarg[0]));
    return S_OK;
  }
  if (flags & DISPATCH_METHOD) {
    const wchar_t* name = MethodNameOf(id);
    if (name == nullptr) return DISP_E_MEMBERNOTFOUND;
    std::string entry = "call " + Narrow(name);
    for (UINT i = 0; i < params->cArgs; ++i) {
      entry.push_back(' ');
      entry.append(Describe(arg(i)));
    }
    // Logged before the argument counts are checked, so a call refused with DISP_E_BADPARAMCOUNT
    // appears as well.
    Log(entry);
    if (result) VariantInit(result);
    switch (id) {
      case dispid::FlashVersion:
        if (result) {
          V_VT(result) = VT_I4;
          V_I4(result) = script_.flashVersion;
        }
        return S_OK;
      case dispid::SetVariable:
        if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        script_.variables[TextOf(arg(0))] = TextOf(arg(1));
        return S_OK;
      case dispid::GetVariable: {
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        auto found = script_.variables.find(TextOf(arg(0)));
        // An unknown variable is no error: the result stays VT_EMPTY and the call returns S_OK.
        if (result && found != script_.variables.end()) {
          V_VT(result) = VT_BSTR;
          V_BSTR(result) = SysAllocStringLen(found->second.data(), static_cast<UINT>(found->second.size()));
        }
        return S_OK;
      }
      default: return S_OK;
    }
  }
  if (flags & DISPATCH_PROPERTYGET) {
    Log("get " + std::to_string(id));
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    // A test sets this by storing decimal text under "$ScaleMode"; without it the property counts
    // as missing.
    if (id == dispid::ScaleMode) {  // from the variables for simplicity
      auto found = script_.variables.find(L"$ScaleMode");
      if (found == script_.variables.end()) return DISP_E_MEMBERNOTFOUND;
      V_VT(result) = VT_I4;
      V_I4(result) = std::stol(found->second);
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// --- connection point -------------------------------------------------------------------------

STDMETHODIMP FakeFlashControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  // Turning offerConnectionPoint off lets a test play a control that has no events.
  if (!script_.offerConnectionPoint || !IsEqualIID(riid, kEventsIid)) return CONNECT_E_NOCONNECTION;
  *point = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP FakeFlashControl::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = kEventsIid;
  return S_OK;
}

STDMETHODIMP FakeFlashControl::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  *container = static_cast<IConnectionPointContainer*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP FakeFlashControl::Advise(IUnknown* sink, DWORD* cookie) {
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  // One sink at a time, which is why the cookie can be the constant 1 that Unadvise expects.
  if (sink_) return CONNECT_E_ADVISELIMIT;
  IDispatch* dispatch = nullptr;
  // The sink is asked for the event interface itself, not plain IDispatch. The reference from
  // QueryInterface passes to sink_ and is released by Unadvise or the destructor.
  if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&dispatch)))) return CONNECT_E_CANNOTCONNECT;
  sink_ = dispatch;
  *cookie = 1;
  Log("Advise");
  return S_OK;
}

STDMETHODIMP FakeFlashControl::Unadvise(DWORD cookie) {
  if (cookie != 1 || sink_ == nullptr) return CONNECT_E_NOCONNECTION;
  sink_->Release();
  sink_ = nullptr;
  Log("Unadvise");
  return S_OK;
}

}  // namespace kestrun::testing
