// A tiny in-process player control for testing the container: just enough
// of IOleObject, IOleInPlaceObjectWindowless, IViewObject,
// IPersistStreamInit, IDispatch and IConnectionPointContainer (with its one
// connection point) to be hosted, configured and loaded. It writes what the
// host asks of it into a script log, so tests can check the order of the
// calls and the bytes it was handed.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrun::testing {

// What the fake does and what it saw; outlives the fake itself.
struct FakeControlScript {
  // behaviour
  long flashVersion = 0x000A0000;
  COLORREF drawColour = RGB(10, 20, 30);  // Draw fills the bounds with it
  bool drawNothing = false;                // a transparent stage: Draw leaves the DC as it was
  HRESULT loadResult = S_OK;
  bool offerConnectionPoint = true;

  // observations
  std::vector<std::string> log;          // configuration-relevant calls, in order
  std::vector<std::uint8_t> loadedBytes; // whole stream handed to Load
  std::map<std::wstring, std::wstring> variables;
  std::vector<UINT> windowMessages;      // what reached the fake's own window
  int liveObjects = 0;                   // fakes not yet destroyed
  int timerTicks = 0;                    // WM_TIMER 1 on the "ATL:" window
  HWND timerWindow = nullptr;
  RECTL lastDrawBounds{};
  RECT lastObjectRect{};
};

class FakeFlashControl final : public IOleObject,
                               public IOleInPlaceObjectWindowless,
                               public IViewObject,
                               public IPersistStreamInit,
                               public IDispatch,
                               public IConnectionPointContainer,
                               public IConnectionPoint {
 public:
  explicit FakeFlashControl(FakeControlScript& script);

  // What a real control does on its own: ask its site for a repaint, fire
  // an event through the advised sink.
  HRESULT RequestRepaint();
  HRESULT FireFSCommand(const std::wstring& command, const std::wstring& args);
  HRESULT FireEvent(DISPID id, VARIANT* args, UINT count);
  IOleInPlaceSiteWindowless* WindowlessSite() const { return windowlessSite_; }
  IOleClientSite* ClientSite() const { return clientSite_; }
  HWND OwnWindow() const { return ownWindow_; }
  bool ActiveWindowless() const { return activeWindowless_; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
  STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  STDMETHODIMP Advise(IAdviseSink*, DWORD*) override;  // shared name: see below
  STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow / IOleInPlaceObject / IOleInPlaceObjectWindowless
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override {
    Log("UIDeactivate");
    return S_OK;
  }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnWindowMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override;
  STDMETHODIMP GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }

  // IViewObject
  STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                    BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  STDMETHODIMP GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }

  // IPersistStreamInit
  STDMETHODIMP GetClassID(CLSID* id) override;
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP InitNew() override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT*) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IConnectionPoint (Advise is shared by name with IOleObject's; the
  // IUnknown* overload below is the connection point's)
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // IOleObject::Unadvise has the same name and signature as the connection
  // point's; one implementation serves both (the fake keeps no OLE advise).

 private:
  ~FakeFlashControl();
  static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK TimerWindowProc(HWND, UINT, WPARAM, LPARAM);
  void Log(std::string entry) { script_.log.push_back(std::move(entry)); }
  void DestroyOwnWindow();

  LONG refs_ = 1;
  FakeControlScript& script_;
  IOleClientSite* clientSite_ = nullptr;
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  IOleInPlaceSiteWindowless* windowlessSite_ = nullptr;
  IDispatch* sink_ = nullptr;
  HWND ownWindow_ = nullptr;
  bool activeWindowless_ = false;
  bool inPlaceActive_ = false;
};

// Window classes the fake registers (once per process).
inline constexpr wchar_t kFakeTimerWindowClass[] = L"ATL:FakeFlashClock";
inline constexpr wchar_t kFakeControlWindowClass[] = L"FakeFlashWindow";

}  // namespace kestrun::testing
