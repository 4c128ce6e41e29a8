// IOleObject, in-place activation (windowed and windowless), the in-place
// active object and IOleControl of the player control.
#include "player/control/FlashControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/contract/ControlContract.h"
#include "player/control/Composite.h"
#include "player/control/ControlFiles.h"
#include "player/control/DeviceTextLayout.h"
#include "player/control/DispatchTable.h"
#include "player/control/FlashControlInternal.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

namespace kestrun::control {

// ---------------------------------------------------------------------------
// IOleObject

STDMETHODIMP FlashControl::SetClientSite(IOleClientSite* site) {
  // Affects later activations; one already under way goes on using the in-place site pointers it
  // queried when it began. After a null site, ActivateInPlace answers E_UNEXPECTED.
  clientSite_ = com::ComPtr<IOleClientSite>(site);
  return S_OK;
}

STDMETHODIMP FlashControl::GetClientSite(IOleClientSite** site) {
  return clientSite_.CopyTo(site);
}

STDMETHODIMP FlashControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

// The save option is ignored. The client site stays set, so a later DoVerb can activate the
// control again.
STDMETHODIMP FlashControl::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP FlashControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
// COM expects out pointers to be null on failure, so they are cleared before the error is
// returned.
STDMETHODIMP FlashControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP FlashControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP FlashControl::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}

// Adopts a site passed with the verb before acting on it, because ActivateInPlace reads
// clientSite_. The show verbs also take UI activation and the focus, while
// OLEIVERB_INPLACEACTIVATE leaves both alone. An unknown verb gets OLEOBJ_S_INVALIDVERB, which is
// a success code that FAILED() does not catch.
STDMETHODIMP FlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
  if (site && site != clientSite_.Get()) SetClientSite(site);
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

// OLE_S_USEREG sends the caller to the registry for the verbs; GetUserType does the same for the
// type name.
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

// Stores the size in units of 0.01 mm, so 2540 is one inch. The window is not resized here: its
// pixels come from position_, which SetObjectRects changes.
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
  // The holder is created on the first Advise. Until then Unadvise and EnumAdvise have no
  // connection to work on and fail.
  if (!adviseHolder_ && FAILED(CreateOleAdviseHolder(adviseHolder_.ReleaseAndGetAddressOf()))) return E_OUTOFMEMORY;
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

// The answer is the same for every aspect. It asks the container to set the client site before
// loading the control and to activate it whenever it is visible.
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
  // Activation has a fixed order: query the site, ask permission, choose windowless or windowed,
  // announce it, read window and position, then create the window. A call while already active
  // skips all that and at most moves the control and makes it UI active.
  if (!clientSite_) return E_UNEXPECTED;
  // The container destroyed our window behind our back: the old activation
  // is over, and the new one asks the site again whether we may go windowless.
  if (inPlaceActive_ && !windowless_ && !ownWindow_) {
    // Without this reset the UI activation step at the end would be skipped, and the new window
    // would not get the focus.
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
    // The results go unchecked because QueryInterface stores null on failure; the null pointer
    // itself later says that the site lacks the interface.
    clientSite_->QueryInterface(IID_IOleInPlaceSiteEx, reinterpret_cast<void**>(&inPlaceSiteEx_));
    clientSite_->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowlessSite_));
    // Compared with S_OK because a refusal is S_FALSE, which SUCCEEDED() would accept.
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) {
      ForgetInPlaceSite();
      return E_FAIL;
    }
    windowless_ = windowlessSite_ && windowlessSite_->CanWindowlessActivate() == S_OK;
    BOOL noRedraw = FALSE;
    if (inPlaceSiteEx_) {
      // The site hears exactly one of the two notifications. InPlaceDeactivate makes the same
      // choice, so the calls stay paired.
      inPlaceSiteEx_->OnInPlaceActivateEx(&noRedraw, windowless_ ? ACTIVATE_WINDOWLESS : 0);
    } else {
      inPlaceSite_->OnInPlaceActivate();
    }
    // Must be set before the window is created: InPlaceDeactivate, which undoes a failed creation
    // below, returns at once while this is false.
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
    // GetWindowContext hands over references to both interfaces. Neither is kept, so they are
    // released here, even if the call failed after filling one in.
    if (frame) frame->Release();
    if (document) document->Release();
    // The caller's rectangle wins over the site's; with neither, the previous position_ stays.
    if (position) position_ = *position;

    if (!windowless_) {
      CreateOwnWindow(containerWindow_);
      if (!ownWindow_) {
        // The site has already been told of the activation, so the failure goes through the full
        // deactivation to tell it of the end and release its interfaces.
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
    // Set before calling out, so that a site which calls DoVerb again from OnUIActivate does not
    // start a second UI activation.
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    TakeFocus();
  }
  return S_OK;
}

void FlashControl::CreateOwnWindow(HWND parent) {
  // The size is the difference of the edges: left 100 and right 420 give a width of 320. The last
  // argument hands this object to the window procedure in the creation message. On failure
  // ownWindow_ is null, which the caller checks.
  ownWindow_ = CreateWindowExA(0, kOwnWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position_.left,
                               position_.top, position_.right - position_.left, position_.bottom - position_.top,
                               parent, nullptr, g_moduleInstance, this);
}

// These are raw pointers that each own one reference, so they are released and nulled together.
// Calling it again does no harm.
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
  // E_FAIL is the normal answer while windowless or inactive, as there is no own window then.
  return ownWindow_ ? S_OK : E_FAIL;
}

STDMETHODIMP FlashControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP FlashControl::InPlaceDeactivate() {
  if (!inPlaceActive_) return S_OK;
  UIDeactivate();
  if (ownWindow_) {
    // ownWindow_ and the user data are cleared first because DestroyWindow sends messages before
    // it returns, and those should no longer find an active window here.
    HWND window = ownWindow_;
    ownWindow_ = nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  // Has to come before windowless_ is reset and the site released: SetMouseCapture uses both to
  // give a windowless capture back.
  if (captured_) SetMouseCapture(false);
  // Cleared before the site is notified, so a nested InPlaceDeactivate from that call returns at
  // once.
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
  // The clip rectangle is ignored. position_ is in the container's client coordinates and is also
  // the offset for windowless mouse points, so it is updated even without an own window.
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
  // S_FALSE tells the container that the message was not handled and that its own default applies.
  if (!inPlaceActive_ || !windowless_) return S_FALSE;
  // Input can run movie and host code that drops the last outside reference; this one keeps the
  // object alive until HandleInput has returned.
  AddRef();
  POINT point = {};
  // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages, so it is not
  // converted here.
  if (IsMouseMessage(message) && message != WM_MOUSEWHEEL) point = ToControlPoint(lParam, true);
  if (message == WM_SETCURSOR) {
    // The lParam of WM_SETCURSOR holds a hit-test code, not a position, so the point is taken from
    // the system.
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

}  // namespace kestrun::control
