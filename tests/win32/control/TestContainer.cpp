/*
 * Plays the host's side of an OLE control inside a test. The sink turns incoming Invoke calls into
 * ReceivedEvent records, and the site gives mostly fixed answers while counting what is asked of
 * it, working on the one window passed to its constructor. Tests then read the public vectors and
 * counters. Both objects count references but do not delete themselves at zero, so their owner
 * must keep them alive for as long as the control holds a pointer.
 */
#include "TestContainer.h"

#include "player/contract/ControlContract.h"
#include "player/contract/ControlGuids.h"

namespace kestrun::testing {
namespace {
constexpr const IID& kEventsIid = kestrun::control::kShockwaveFlashEventsIid;
}  // namespace

std::vector<ReceivedEvent> EventSink::Commands() const {
  std::vector<ReceivedEvent> out;
  for (const auto& e : events) {
    if (e.dispid == kestrun::control::event_dispid::FSCommand) out.push_back(e);
  }
  return out;
}

// The events IID gets the plain IDispatch pointer, because events arrive through Invoke and need
// no vtable of their own.
STDMETHODIMP EventSink::QueryInterface(REFIID riid, void** out) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, kEventsIid)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP EventSink::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}
STDMETHODIMP EventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP EventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

STDMETHODIMP EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  // Strings and integers go to separate lists and other types are dropped. Arguments ("a", 5, "b")
  // arrive as "b", 5, "a" and are stored as strings {a, b} and numbers {5}.
  ReceivedEvent event{id, {}, {}};
  // Arguments arrive last first.
  for (UINT i = params->cArgs; i-- > 0;) {
    const VARIANT& v = params->rgvarg[i];
    // Taking the length from the BSTR keeps embedded null characters.
    if (V_VT(&v) == VT_BSTR) event.strings.emplace_back(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
    if (V_VT(&v) == VT_I4) event.numbers.push_back(V_I4(&v));
  }
  // Stored before the callback runs, so a handler already finds it in events. The callback gets
  // the local copy, since a nested Invoke may grow the vector and move its elements.
  events.push_back(event);
  if (onEvent) onEvent(event);
  return S_OK;
}

// The two base interfaces have separate vtables, so each IID needs the matching cast. IUnknown
// must always yield the same pointer, as COM compares it for identity. The window and in-place
// interfaces form one inheritance chain and share a single pointer.
STDMETHODIMP TestSite::QueryInterface(REFIID riid, void** out) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite) ||
             IsEqualIID(riid, IID_IOleInPlaceSiteEx) || IsEqualIID(riid, IID_IOleInPlaceSiteWindowless)) {
    *out = static_cast<IOleInPlaceSiteWindowless*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP TestSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP TestSite::GetContainer(IOleContainer** container) {
  *container = nullptr;
  return E_NOINTERFACE;
}
STDMETHODIMP TestSite::GetWindow(HWND* window) {
  *window = window_;
  return S_OK;
}
STDMETHODIMP TestSite::OnInPlaceActivate() {
  ++activations;
  return S_OK;
}
// Clip equals position, so the whole control rectangle counts as visible. No frame or document
// window is offered.
STDMETHODIMP TestSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                        LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  *frame = nullptr;
  *document = nullptr;
  *position = position_;
  *clip = position_;
  info->fMDIApp = FALSE;
  info->hwndFrame = window_;
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}
STDMETHODIMP TestSite::OnInPlaceDeactivate() {
  ++deactivations;
  return S_OK;
}
// A windowless activation raises both counters, so windowlessActivations is a subset of
// activations.
STDMETHODIMP TestSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) {
  if (noRedraw) *noRedraw = FALSE;
  ++activations;
  if (flags & ACTIVATE_WINDOWLESS) ++windowlessActivations;
  return S_OK;
}
STDMETHODIMP TestSite::OnInPlaceDeactivateEx(BOOL) {
  ++deactivations;
  return S_OK;
}
STDMETHODIMP TestSite::SetCapture(BOOL capture) {
  hasCapture = capture != FALSE;
  // Counts calls, not changes: a repeated request for capture still raises captureOn, while
  // hasCapture feeds GetCapture.
  ++(capture ? captureOn : captureOff);
  return S_OK;
}
STDMETHODIMP TestSite::SetFocus(BOOL) {
  ++focusRequests;
  return S_OK;
}
// Hands out a real window DC, which the caller has to return through ReleaseDC.
STDMETHODIMP TestSite::GetDC(LPCRECT, DWORD, HDC* dc) {
  *dc = ::GetDC(window_);
  return *dc ? S_OK : E_FAIL;
}
STDMETHODIMP TestSite::ReleaseDC(HDC dc) {
  ::ReleaseDC(window_, dc);
  return S_OK;
}
STDMETHODIMP TestSite::InvalidateRect(LPCRECT, BOOL) {
  ++invalidations;
  return S_OK;
}
STDMETHODIMP TestSite::InvalidateRgn(HRGN, BOOL) {
  ++invalidations;
  return S_OK;
}
STDMETHODIMP TestSite::OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result) *result = 0;
  return S_OK;
}

HWND CreateContainerWindow(int width, int height) {
  // The static initialiser registers the class on the first call only, as registering the same
  // name twice fails.
  static const ATOM atom = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KestrunControlTestContainer";
    return RegisterClassA(&wc);
  }();
  (void)atom;
  // The requested size is the client area. AdjustWindowRect moves left and top below zero, so the
  // outer size is the difference of the edges: with 8-pixel side borders a width of 200 becomes -8
  // to 208, or 216.
  RECT rect = {0, 0, width, height};
  AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
  return CreateWindowExA(0, "KestrunControlTestContainer", "control test", WS_OVERLAPPEDWINDOW, 0, 0,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                         nullptr);
}

}  // namespace kestrun::testing
