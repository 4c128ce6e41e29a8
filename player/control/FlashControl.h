// The player control object: one COM object carrying the dual dispatch
// interface, the OLE control interfaces, persistence, the view object and
// the event connection point. Each interface is a flat block of small
// methods in FlashControl.cpp; the movie itself is played by
// kestrun::player::Player.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/ComPtr.h"
#include "player/control/PlaybackSettings.h"
#include "player/control/ShockwaveFlashInterfaces.h"
#include "player/control/WaveOutput.h"
#include "player/engine/logic/Player.h"

namespace kestrun::control {

// Objects and server locks alive in this module (DllCanUnloadNow).
extern std::atomic<long> g_moduleReferences;
extern HINSTANCE g_moduleInstance;

// Declared ahead because the two classes need each other: the connection point holds a reference
// to the control, while the control holds the point by value and so needs its full definition
// first.
class FlashControl;

// The events connection point; lives inside the control and shares its
// reference count.
class EventConnectionPoint final : public IConnectionPoint {
 public:
  // The owner is taken as a plain reference and not counted. A counted one would form a cycle,
  // since the point lives inside the control and would keep it alive for good.
  explicit EventConnectionPoint(FlashControl& owner) : owner_(owner) {}
  ~EventConnectionPoint();

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  // Clients reach this object through FindConnectionPoint on the control. A pointer obtained that
  // way keeps the whole control alive, because the count is shared.
  STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

  // Calls `dispid` on every sink; arguments in declaration order.
  void Fire(DISPID dispid, std::vector<VARIANT>& arguments);
  void ReleaseAll();

 private:
  FlashControl& owner_;
  // Each sink is paired with the cookie that names it. The pointers are raw, so erasing an entry
  // releases nothing: giving back the sink's reference is a separate step.
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
  // Starts at 1 because COM clients commonly keep zero to mean that they are not connected.
  DWORD nextCookie_ = 1;
};

// Several of these bases derive from IUnknown on their own, and two reach IOleWindow by separate
// paths. One override serves all the copies, but a cast of `this` to IUnknown is ambiguous, so a
// base has to be named first. COM identity also requires QueryInterface to answer IUnknown with
// the same pointer each time, whichever interface the question came through.
class FlashControl final : public IShockwaveFlash,
                           public IOleObject,
                           public IOleInPlaceObjectWindowless,
                           public IOleInPlaceActiveObject,
                           public IOleControl,
                           public IViewObjectEx,
                           public IPersistStreamInit,
                           public IConnectionPointContainer,
                           public IProvideClassInfo2 {
 public:
  FlashControl();
  // Not virtual, and neither are the interfaces' destructors, so the object has to be deleted as a
  // FlashControl and not through an interface pointer.
  ~FlashControl();
  // A copy would share the raw site pointers, windows and GDI handles below, and both objects
  // would then try to give them up.
  FlashControl(const FlashControl&) = delete;
  FlashControl& operator=(const FlashControl&) = delete;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override;

  // IShockwaveFlash
  STDMETHODIMP get_ReadyState(long* state) override;
  STDMETHODIMP get_TotalFrames(long* frames) override;
  STDMETHODIMP get_Playing(VARIANT_BOOL* playing) override;
  STDMETHODIMP put_Playing(VARIANT_BOOL playing) override;
  STDMETHODIMP get_Quality(int* quality) override;
  STDMETHODIMP put_Quality(int quality) override;
  STDMETHODIMP get_ScaleMode(int* mode) override;
  STDMETHODIMP put_ScaleMode(int mode) override;
  STDMETHODIMP get_AlignMode(int* mode) override;
  STDMETHODIMP put_AlignMode(int mode) override;
  STDMETHODIMP get_BackgroundColor(long* color) override;
  STDMETHODIMP put_BackgroundColor(long color) override;
  STDMETHODIMP get_Loop(VARIANT_BOOL* loop) override;
  STDMETHODIMP put_Loop(VARIANT_BOOL loop) override;
  STDMETHODIMP get_Movie(BSTR* url) override;
  STDMETHODIMP put_Movie(BSTR url) override;
  STDMETHODIMP get_FrameNum(long* frame) override;
  STDMETHODIMP put_FrameNum(long frame) override;
  STDMETHODIMP SetZoomRect(long left, long top, long right, long bottom) override;
  STDMETHODIMP Zoom(int factor) override;
  STDMETHODIMP Pan(long x, long y, int mode) override;
  STDMETHODIMP Play() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Back() override;
  STDMETHODIMP Forward() override;
  STDMETHODIMP Rewind() override;
  STDMETHODIMP StopPlay() override;
  STDMETHODIMP GotoFrame(long frame) override;
  STDMETHODIMP CurrentFrame(long* frame) override;
  STDMETHODIMP IsPlaying(VARIANT_BOOL* playing) override;
  STDMETHODIMP PercentLoaded(long* percent) override;
  STDMETHODIMP FrameLoaded(long frame, VARIANT_BOOL* loaded) override;
  STDMETHODIMP FlashVersion(long* version) override;
  STDMETHODIMP get_WMode(BSTR* mode) override;
  STDMETHODIMP put_WMode(BSTR mode) override;
  STDMETHODIMP get_SAlign(BSTR* align) override;
  STDMETHODIMP put_SAlign(BSTR align) override;
  STDMETHODIMP get_Menu(VARIANT_BOOL* menu) override;
  STDMETHODIMP put_Menu(VARIANT_BOOL menu) override;
  STDMETHODIMP get_Base(BSTR* base) override;
  STDMETHODIMP put_Base(BSTR base) override;
  STDMETHODIMP get_Scale(BSTR* scale) override;
  STDMETHODIMP put_Scale(BSTR scale) override;
  STDMETHODIMP get_DeviceFont(VARIANT_BOOL* deviceFont) override;
  STDMETHODIMP put_DeviceFont(VARIANT_BOOL deviceFont) override;
  STDMETHODIMP get_EmbedMovie(VARIANT_BOOL* embed) override;
  STDMETHODIMP put_EmbedMovie(VARIANT_BOOL embed) override;
  STDMETHODIMP get_BGColor(BSTR* color) override;
  STDMETHODIMP put_BGColor(BSTR color) override;
  STDMETHODIMP get_Quality2(BSTR* quality) override;
  STDMETHODIMP put_Quality2(BSTR quality) override;
  STDMETHODIMP LoadMovie(int layer, BSTR url) override;
  STDMETHODIMP TGotoFrame(BSTR target, long frame) override;
  STDMETHODIMP TGotoLabel(BSTR target, BSTR label) override;
  STDMETHODIMP TCurrentFrame(BSTR target, long* frame) override;
  STDMETHODIMP TCurrentLabel(BSTR target, BSTR* label) override;
  STDMETHODIMP TPlay(BSTR target) override;
  STDMETHODIMP TStopPlay(BSTR target) override;
  STDMETHODIMP SetVariable(BSTR name, BSTR value) override;
  STDMETHODIMP GetVariable(BSTR name, BSTR* value) override;
  STDMETHODIMP TSetProperty(BSTR target, int property, BSTR value) override;
  STDMETHODIMP TGetProperty(BSTR target, int property, BSTR* value) override;
  STDMETHODIMP TCallFrame(BSTR target, int frame) override;
  STDMETHODIMP TCallLabel(BSTR target, BSTR label) override;
  STDMETHODIMP TSetPropertyNum(BSTR target, int property, double value) override;
  STDMETHODIMP TGetPropertyNum(BSTR target, int property, double* value) override;
  STDMETHODIMP TGetPropertyAsNumber(BSTR target, int property, double* value) override;
  STDMETHODIMP get_SWRemote(BSTR* remote) override;
  STDMETHODIMP put_SWRemote(BSTR remote) override;
  STDMETHODIMP get_FlashVars(BSTR* vars) override;
  STDMETHODIMP put_FlashVars(BSTR vars) override;
  STDMETHODIMP get_AllowScriptAccess(BSTR* access) override;
  STDMETHODIMP put_AllowScriptAccess(BSTR access) override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
  STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT rect) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
  STDMETHODIMP Update() override;
  STDMETHODIMP IsUpToDate() override;
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  // One of two GetExtent methods. This one belongs to IOleObject, the longer one below to
  // IViewObject2; they differ just in their parameters, so a changed signature here would stop
  // overriding its interface.
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  // One of three separate notification channels. This one goes with adviseHolder_, SetAdvise
  // further down with viewSink_, and the scripting events with events_.
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

  // IOleWindow (shared by the in-place object and the in-place active object)
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;

  // IOleInPlaceObject / IOleInPlaceObjectWindowless
  STDMETHODIMP InPlaceDeactivate() override;
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override;
  // A windowless control has no window of its own, so the container passes messages in here. The
  // message's answer travels in `result`, apart from the HRESULT, which tells the container
  // whether the message was handled.
  STDMETHODIMP OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  STDMETHODIMP GetDropTarget(IDropTarget** target) override;

  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
  STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
  STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
  STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
  STDMETHODIMP EnableModeless(BOOL enable) override;

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
  STDMETHODIMP OnMnemonic(MSG* msg) override;
  STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
  STDMETHODIMP FreezeEvents(BOOL freeze) override;

  // IViewObject / IViewObject2 / IViewObjectEx
  STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDevice, HDC dc,
                    LPCRECTL bounds, LPCRECTL windowBounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                    ULONG_PTR continueArg) override;
  STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDevice,
                           LOGPALETTE** colors) override;
  STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
  STDMETHODIMP Unfreeze(DWORD freeze) override;
  // Room for a single view sink, as IViewObject has it: a new sink takes the place of the old one
  // instead of joining it.
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;
  STDMETHODIMP GetRect(DWORD aspect, LPRECTL rect) override;
  STDMETHODIMP GetViewStatus(DWORD* status) override;
  STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT point, LONG closeHint, DWORD* hit) override;
  STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rect, LONG closeHint, DWORD* hit) override;
  STDMETHODIMP GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC targetDevice,
                                DVEXTENTINFO* info, LPSIZEL size) override;

  // IPersist / IPersistStreamInit
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  STDMETHODIMP InitNew() override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IProvideClassInfo / IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

  // Called by the window procedures.
  LRESULT HandleClockMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The control can have two windows, each with its own handler: the hidden clock window for
  // timers and, when it is not windowless, the window it draws in.
  LRESULT HandleOwnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // Movie loading and playback.
  HRESULT LoadMovieBytes(std::vector<std::uint8_t> movie);
  // Where put_Movie, and through it LoadMovie at level 0, sends an address that is not empty.
  HRESULT LoadMovieFromUrl(const std::wstring& url);
  std::string BasePathUtf8() const;
  player::PlayerCallbacks MakeCallbacks();
  void ApplySettingsToPlayer();
  void OnFrameTick();
  void StartFrameTimer();
  void AfterPlayerCall();  // fires queued events, asks for a repaint when needed
  void FireFsCommand(const std::wstring& command, const std::wstring& args);
  void FireLongEvent(DISPID dispid, long value);

  // In-place activation.
  HRESULT ActivateInPlace(bool uiActivate, HWND parent, LPCRECT position);
  // The three in-place site pointers are raw and belong to one site, so they have to go together;
  // one left behind would outlast the activation it came from.
  void ForgetInPlaceSite();
  void CreateOwnWindow(HWND parent);
  void Invalidate();

  // Input shared by the windowless and the windowed paths; the point is in
  // the control's own pixels.
  bool HandleInput(UINT message, WPARAM wParam, LPARAM lParam, POINT point, LRESULT* result);
  // The flag tells the two paths apart: a container reports points in its own window's
  // coordinates, while the control's own window reports them already relative to the control.
  POINT ToControlPoint(LPARAM lParam, bool containerCoordinates) const;
  void SetMouseCapture(bool on);
  void TakeFocus();
  void SyncModifierKeys();
  void ShowContextMenu(POINT controlPoint);
  void OnMenuCommand(unsigned id);
  void UpdateCursor();

  // Drawing.
  HRESULT RenderInto(HDC dc, const RECT& bounds);
  // Can fail, as a DIB section or its DC may not be available, so the result must be tested before
  // bufferBits_ is written to.
  bool EnsureBackBuffer(int width, int height);
  void ReleaseBackBuffer();
  void DrawDeviceText(const player::DeviceText& text);
  bool DrawHairline(const player::Hairline& line);

  // Starts at one: whoever creates the object already owns a reference and has to release it.
  std::atomic<ULONG> references_{1};
  EventConnectionPoint events_;

  // The dispatch methods use this without a null test, so it must exist for as long as the control
  // can be called. Whether there is a movie is asked with IsLoaded, not by testing the pointer.
  std::unique_ptr<player::Player> player_;
  std::vector<std::uint8_t> movieBytes_;
  // Variables set while no movie is loaded, as name and value. SetVariable replaces the value of a
  // name already present, so a name appears once, and GetVariable reads from here until a movie is
  // loaded.
  std::vector<std::pair<std::string, std::string>> pendingVariables_;
  // Queued so that host handlers run from AfterPlayerCall and not in the middle of a player call,
  // where they could change the movie under it.
  std::deque<std::pair<std::wstring, std::wstring>> pendingCommands_;
  std::deque<std::wstring> pendingDiagnostics_;  // lines for the host's log
  // Has to be set before AfterPlayerCall runs, since that is where it is looked at; the timeline
  // and variable calls do so after changing the movie.
  bool repaintWanted_ = false;
  // Matters for re-entry: a host handler fired from AfterPlayerCall may call a member such as
  // GotoFrame, which ends in AfterPlayerCall again.
  bool flushingEvents_ = false;
  bool overButton_ = false;
  bool mouseHidden_ = false;  // Mouse.hide: no pointer over the movie
  WaveOutput sound_;

  // Settings behind the properties.
  Quality quality_ = Quality::High;
  bool loop_ = true;
  // Stays within 0 to 3, as put_ScaleMode refuses other numbers. The Scale property is a second
  // view of this value, by name.
  int scaleMode_ = 0;
  int alignMode_ = 0;
  // Otherwise a 24-bit colour from 0 to 0xFFFFFF, so a negative value cannot be mistaken for one.
  long backgroundColor_ = -1;  // -1: the movie's own
  WindowMode windowMode_ = WindowMode::Window;
  bool menu_ = true;
  bool deviceFont_ = false;
  bool embedMovie_ = false;
  double magnification_ = 1.0;
  // Empty unless SetZoomRect was given a rectangle with positive width and height. Pan needs it to
  // be present, and a Zoom factor of zero or less removes it.
  std::optional<player::Rect> zoomRect_;
  std::wstring movieUrl_, salign_, base_, bgColorText_, swRemote_, flashVars_, allowScriptAccess_;

  // Frame clock. Its window is made on the thread's first idle turn of the
  // message loop, or at once when something needs the window itself: a
  // hidden top-level window is dear to make under some systems, and a host
  // shows its own window first. Timers asked for before then start with it.
  HWND ClockWindow();
  void SetClockTimer(UINT_PTR id, UINT periodMs);
  // A timer may be running or may still be just an entry in pendingClockTimers_, so stopping one
  // concerns both places; an entry left there would start with the window.
  void KillClockTimer(UINT_PTR id);
  // A thread timer's callback gets no pointer of its own, so the timer's number is what leads back
  // to the control that asked. Windows produces timer messages when the queue holds nothing more
  // urgent, which gives the idle turn.
  static void CALLBACK MakeClockWindowWhenIdle(HWND, UINT, UINT_PTR timer, DWORD);
  HWND clockWindow_ = nullptr;
  UINT_PTR clockWindowTimer_ = 0;  // the thread timer that makes it, and its thread
  // A timer without a window can be killed just from the thread that set it, so the thread has to
  // be remembered along with the number.
  DWORD clockWindowThread_ = 0;
  std::vector<std::pair<UINT_PTR, UINT>> pendingClockTimers_;
  bool frameTickSeen_ = false;
  bool ownFrameTimer_ = false;

  // OLE state.
  com::ComPtr<IOleClientSite> clientSite_;
  // These three are raw and take no reference by themselves. The two richer interfaces are
  // optional for a container, so either may be null while this one is set, and must be tested
  // before use.
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  IOleInPlaceSiteEx* inPlaceSiteEx_ = nullptr;
  IOleInPlaceSiteWindowless* windowlessSite_ = nullptr;
  com::ComPtr<IOleAdviseHolder> adviseHolder_;
  com::ComPtr<IAdviseSink> viewSink_;
  // The terms given with viewSink_ in SetAdvise; GetAdvise has to hand all three back, so they
  // change together.
  DWORD viewSinkAspects_ = 0, viewSinkFlags_ = 0;
  bool inPlaceActive_ = false;
  // A stricter state than inPlaceActive_: by OLE's rules an object is in-place active before it
  // can be UI active, and UIDeactivate leaves the former standing.
  bool uiActive_ = false;
  // Decides which path holds: messages and capture go through windowlessSite_ when set, and
  // through ownWindow_ otherwise.
  bool windowless_ = false;
  bool captured_ = false;
  HWND containerWindow_ = nullptr;
  HWND ownWindow_ = nullptr;
  RECT position_ = {0, 0, 0, 0};
  // A HIMETRIC unit is 0.01 mm, 2540 to the inch: 550 * 2540 / 96 gives 14552 and 400 * 2540 / 96
  // gives 10583, fractions dropped.
  SIZEL extentHimetric_ = {14552, 10583};  // 550 x 400 pixels at 96 dpi
  std::array<bool, 3> modifiersDown_ = {false, false, false};

  // Back buffer: a 32-bit top-down DIB section selected into its own DC.
  HDC bufferDc_ = nullptr;
  HBITMAP bufferBitmap_ = nullptr;
  // The bitmap the DC came with. It has to be selected back before bufferBitmap_ is deleted,
  // because GDI does not delete a bitmap that is still selected into a DC.
  HGDIOBJ bufferPrevious_ = nullptr;
  // Memory owned by bufferBitmap_, not freed on its own and invalid once the bitmap is deleted. At
  // 32 bits a row needs no padding, so with a width of 550 the pixel at x 10, y 2 starts at byte
  // (2 * 550 + 10) * 4 = 4440.
  std::uint8_t* bufferBits_ = nullptr;
  int bufferWidth_ = 0, bufferHeight_ = 0;
  // The screen's information context, asked for its depth on every frame;
  // made once, since a screen context per frame costs more than the query.
  HDC screenInfo_ = nullptr;
};

// Registers the window classes of the control (once per module load), and
// takes them away again when the module is unloaded.
bool RegisterControlWindowClasses();
// Windows does not drop a DLL's window classes when it unloads the DLL. A class left behind would
// point at a window procedure that is no longer in memory.
void UnregisterControlWindowClasses();

}  // namespace kestrun::control
