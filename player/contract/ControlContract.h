// What a host may rely on when it talks to Flash.ocx.
//
// The projector stub treats this control exactly like the genuine player
// control: it creates it by class id, reaches the members below by name or
// dispatch id, listens to the events, loads the movie through
// IPersistStreamInit, drives the frame clock through the hidden "ATL:" window
// and redirects the listed imports of the module. Everything a host can
// observe is fixed here, in one place, so the stub and the tests agree with
// the control without either side reading the other's code.
//
// Portable: no platform header. ControlGuids.h turns the identities into
// Win32 GUID constants; the COM declarations of the control's interfaces are
// in player/control/ShockwaveFlashInterfaces.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace kestrun::control {

// --- identity ---------------------------------------------------------------
inline constexpr std::string_view kClassIdText = "{D27CDB6E-AE6D-11cf-96B8-444553540000}";
inline constexpr std::string_view kDispatchIidText = "{D27CDB6C-AE6D-11cf-96B8-444553540000}";
inline constexpr std::string_view kEventsIidText = "{D27CDB6D-AE6D-11cf-96B8-444553540000}";
inline constexpr std::string_view kTypeLibIdText = "{D27CDB6B-AE6D-11cf-96B8-444553540000}";
inline constexpr std::string_view kModuleFileName = "Flash.ocx";
inline constexpr std::string_view kProgId = "ShockwaveFlash.ShockwaveFlash.10";
inline constexpr std::string_view kVersionIndependentProgId = "ShockwaveFlash.ShockwaveFlash";
inline constexpr std::string_view kThreadingModel = "Apartment";

// A GUID as its four fields. The texts above are the only spelling of the
// identities; the fields (and from them the Win32 constants) are read from
// them at compile time, so the two cannot disagree.
struct GuidFields {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend constexpr bool operator==(const GuidFields&, const GuidFields&) = default;
};

namespace guid_text {
constexpr std::uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
  throw std::invalid_argument("GUID text holds a character that is not a hexadecimal digit");
}
constexpr std::uint32_t Hex(std::string_view text, std::size_t first, std::size_t digits) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value << 4 | HexDigit(text[first + i]);
  return value;
}
}  // namespace guid_text

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", hexadecimal digits in either case,
// the way the registry writes a GUID.
constexpr GuidFields ParseGuidText(std::string_view text) {
  if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-' || text[37] != '}')
    throw std::invalid_argument("GUID text is not of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
  GuidFields fields;
  fields.data1 = guid_text::Hex(text, 1, 8);
  fields.data2 = static_cast<std::uint16_t>(guid_text::Hex(text, 10, 4));
  fields.data3 = static_cast<std::uint16_t>(guid_text::Hex(text, 15, 4));
  fields.data4[0] = static_cast<std::uint8_t>(guid_text::Hex(text, 20, 2));
  fields.data4[1] = static_cast<std::uint8_t>(guid_text::Hex(text, 22, 2));
  for (std::size_t i = 0; i < 6; ++i) fields.data4[2 + i] = static_cast<std::uint8_t>(guid_text::Hex(text, 25 + 2 * i, 2));
  return fields;
}

inline constexpr GuidFields kClassIdFields = ParseGuidText(kClassIdText);
inline constexpr GuidFields kDispatchIidFields = ParseGuidText(kDispatchIidText);
inline constexpr GuidFields kEventsIidFields = ParseGuidText(kEventsIidText);
inline constexpr GuidFields kTypeLibIdFields = ParseGuidText(kTypeLibIdText);

// Registration goes to HKEY_CURRENT_USER\Software\Classes when the caller is
// not elevated (or asks for it with DllInstall(TRUE, L"user")), to
// HKEY_LOCAL_MACHINE\Software\Classes otherwise. Unregistration removes the
// entries only while they name this very module. (Wine's COM looks classes
// up machine-wide only, and Wine processes count as elevated, so there
// DllRegisterServer is what makes CoCreateInstance find the class.)
inline constexpr std::wstring_view kPerUserInstallCommand = L"user";

// --- player version -----------------------------------------------------------
// FlashVersion answers major << 16 | minor. A DWORD value "FlashVersion" under
// HKEY_CURRENT_USER\<kSettingsKey> overrides it (read at every call), so a test
// can present an old player, e.g. 0x00050000 against a version 6 movie.
inline constexpr std::int32_t kDefaultFlashVersion = 0x000A0000;
inline constexpr std::string_view kSettingsKey = "Software\\Kestrun\\Flash.ocx";
inline constexpr std::string_view kVersionOverrideValue = "FlashVersion";

// --- movie stream of IPersistStreamInit::Load ---------------------------------
// 32-bit little-endian magic, 32-bit little-endian byte count n, then n bytes of
// an "FWS" or "CWS" movie.
inline constexpr std::uint32_t kMovieStreamMagic = 0x55665566;
inline constexpr std::size_t kMovieStreamHeaderSize = 8;
// A length of 0 stands for "no movie" (what Save writes for an empty control).
// Refuse absurd lengths instead of trying to allocate them.
inline constexpr std::uint32_t kMaxMovieBytes = 64u * 1024u * 1024u;

// --- dispatch ids of the members (IShockwaveFlash) -----------------------------
namespace dispid {
inline constexpr std::int32_t ReadyState = -525;
inline constexpr std::int32_t Movie = 102;
inline constexpr std::int32_t Quality = 105;
inline constexpr std::int32_t Loop = 106;
inline constexpr std::int32_t FrameNum = 107;
inline constexpr std::int32_t SetZoomRect = 109;
inline constexpr std::int32_t Play = 112;
inline constexpr std::int32_t Stop = 113;
inline constexpr std::int32_t Back = 114;
inline constexpr std::int32_t Forward = 115;
inline constexpr std::int32_t Rewind = 116;
inline constexpr std::int32_t Zoom = 118;
inline constexpr std::int32_t Pan = 119;
inline constexpr std::int32_t ScaleMode = 120;
inline constexpr std::int32_t AlignMode = 121;
inline constexpr std::int32_t BackgroundColor = 123;
inline constexpr std::int32_t TotalFrames = 124;
inline constexpr std::int32_t Playing = 125;
inline constexpr std::int32_t StopPlay = 126;
inline constexpr std::int32_t GotoFrame = 127;
inline constexpr std::int32_t CurrentFrame = 128;
inline constexpr std::int32_t IsPlaying = 129;
inline constexpr std::int32_t PercentLoaded = 130;
inline constexpr std::int32_t FrameLoaded = 131;
inline constexpr std::int32_t FlashVersion = 132;
inline constexpr std::int32_t WMode = 133;
inline constexpr std::int32_t SAlign = 134;
inline constexpr std::int32_t Menu = 135;
inline constexpr std::int32_t Base = 136;
inline constexpr std::int32_t Scale = 137;
inline constexpr std::int32_t DeviceFont = 138;
inline constexpr std::int32_t EmbedMovie = 139;
inline constexpr std::int32_t BGColor = 140;
inline constexpr std::int32_t Quality2 = 141;
inline constexpr std::int32_t LoadMovie = 142;
inline constexpr std::int32_t TGotoFrame = 143;
inline constexpr std::int32_t TGotoLabel = 144;
inline constexpr std::int32_t TCurrentFrame = 145;
inline constexpr std::int32_t TCurrentLabel = 146;
inline constexpr std::int32_t TPlay = 147;
inline constexpr std::int32_t TStopPlay = 148;
inline constexpr std::int32_t SetVariable = 151;
inline constexpr std::int32_t GetVariable = 152;
inline constexpr std::int32_t TSetProperty = 153;
inline constexpr std::int32_t TGetProperty = 154;
inline constexpr std::int32_t TCallFrame = 155;
inline constexpr std::int32_t TCallLabel = 156;
inline constexpr std::int32_t TSetPropertyNum = 157;
inline constexpr std::int32_t TGetPropertyNum = 158;
inline constexpr std::int32_t SWRemote = 159;
inline constexpr std::int32_t FlashVars = 170;
inline constexpr std::int32_t AllowScriptAccess = 171;
inline constexpr std::int32_t TGetPropertyAsNumber = 172;
}  // namespace dispid

// --- events (_IShockwaveFlashEvents) -----------------------------------------
namespace event_dispid {
inline constexpr std::int32_t OnReadyStateChange = -609;  // (long newState)
inline constexpr std::int32_t OnProgress = 1958;          // (long percentDone)
inline constexpr std::int32_t FSCommand = 150;            // (BSTR command, BSTR args)
// Ours: a line about the movie for the host's log (BSTR text). A sink that
// does not know the id ignores it, as sinks do with events they do not handle.
inline constexpr std::int32_t Diagnostic = 0x4B53;        // (BSTR text)
}  // namespace event_dispid

// ReadyState values: 0 loading, 1 uninitialized, 2 loaded, 3 interactive, 4 complete.
inline constexpr std::int32_t kReadyStateLoading = 0;
inline constexpr std::int32_t kReadyStateComplete = 4;

// --- frame clock -----------------------------------------------------------------
// A hidden top-level window of the GUI thread whose class name starts with
// kTimerWindowClassPrefix, made on the thread's first idle turn of its
// message loop after the control is created; the control then tells its site
// of a change once more, so a host that looks for the window when told of a
// change finds it. Every WM_TIMER with id kFrameTimerId on it advances
// one frame. A host starts that timer itself (windowless hosting); when it has
// not done so within kSelfStartDelayMs of the load, or when the control runs
// windowed, the control starts it at the movie's frame rate.
inline constexpr std::string_view kTimerWindowClassPrefix = "ATL:";
inline constexpr std::string_view kTimerWindowClassName = "ATL:KestrunFlashClock";
inline constexpr unsigned kFrameTimerId = 1;
inline constexpr unsigned kSelfStartCheckTimerId = 2;
inline constexpr unsigned kSelfStartDelayMs = 1000;

// --- a host's windowless site and the window it sits on ------------------------------
// The control only calls the site's InvalidateRect; these are what a host's
// windowless site and its window say to each other about it, fixed here so the
// stub's site, its main window (the same numbers in
// src/shell/MainWindowContract.h) and the test containers agree.
namespace host_message {
// Sent by the site to its window whenever the movie asks for a repaint.
inline constexpr std::uint32_t InvalidateNotification = 0x0401;
// Posted by the window to itself on every invalidate notification; it only
// wakes the message loop.
inline constexpr std::uint32_t InvalidateWakeUp = 0x0402;
}  // namespace host_message

// --- activation -------------------------------------------------------------------
// DoVerb(OLEIVERB_INPLACEACTIVATE / SHOW / UIACTIVATE) activates in place. The
// control asks the site's IOleInPlaceSiteWindowless::CanWindowlessActivate:
// S_OK gives windowless activation (OnInPlaceActivateEx with
// ACTIVATE_WINDOWLESS; IOleWindow::GetWindow then fails and input arrives
// through OnWindowMessage, in the container's client coordinates), anything
// else a child window of the site's window at the position rectangle. A
// container that destroys that window and calls DoVerb again gets a fresh
// activation, windowless when the site now allows it. Draw paints the
// content aspect into any DC; without bounds, a windowless control uses its
// position rectangle. Invalidation goes through the site's InvalidateRect,
// capture and focus through its SetCapture and SetFocus.
//
// --- drawing ---------------------------------------------------------------------------
// The frame is rendered into the control's own 32-bit top-down DIB section
// (CreateDIBSection); device-font text is drawn into it with ExtTextOutA (or
// ExtTextOutW beyond ASCII) and hairlines with MoveToEx/LineTo. WMode
// "Transparent": pixels are premultiplied BGRA composited as AlphaBlend
// (per-pixel alpha) does, so where the movie paints nothing the DC keeps what
// it held; into a memory DC's 32-bit DIB section, untransformed and clipped to
// at most a rectangle, the control writes the same pixels itself, else it
// calls AlphaBlend. GDI leaves alpha 0 on what it writes, which a host's
// redirection of those calls corrects. Any other WMode: every pixel is painted, opaque.
// GetDeviceCaps(screen, BITSPIXEL) at 16 or less reduces colours to 5-6-5.

// --- context menu ------------------------------------------------------------------
// Shown with TrackPopupMenu (no TPM_RETURNCMD) owned by the control's window,
// or by the hidden clock window when windowless; the choice comes back as
// WM_COMMAND to that owner, so a host may subclass the owner to add items.
namespace menu_id {
inline constexpr unsigned ZoomIn = 20042;
inline constexpr unsigned ZoomOut = 20030;
inline constexpr unsigned ShowAll = 20046;  // "100%"
inline constexpr unsigned QualityLow = 20035;
inline constexpr unsigned QualityMedium = 20036;
inline constexpr unsigned QualityHigh = 20037;
inline constexpr unsigned Play = 20039;
inline constexpr unsigned Loop = 20043;
inline constexpr unsigned Rewind = 20025;
inline constexpr unsigned Forward = 20040;
inline constexpr unsigned Back = 20041;
inline constexpr unsigned Print = 20028;
inline constexpr unsigned About = 20050;
}  // namespace menu_id

// Zoom(factor) with these factors is what the menu's zoom items do: a
// percentage of the current view (50 halves the visible area), 0 shows all.
inline constexpr int kZoomInPercent = 50;
inline constexpr int kZoomOutPercent = 200;

// --- imports a host may redirect -------------------------------------------------------
// The module reaches each of these through an ordinary static import, so its
// import address table holds a slot for every one of them.
struct ImportedFunction {
  std::string_view module;  // upper-case DLL name
  std::string_view name;
};
inline constexpr std::array<ImportedFunction, 20> kRedirectableImports = {{
    {"KERNEL32.DLL", "CreateFileA"},
    {"KERNEL32.DLL", "ReadFile"},
    {"KERNEL32.DLL", "SetFilePointer"},
    {"KERNEL32.DLL", "GetFileSize"},
    {"KERNEL32.DLL", "CloseHandle"},
    {"KERNEL32.DLL", "FindFirstFileA"},
    {"KERNEL32.DLL", "CreateFileMappingA"},
    {"KERNEL32.DLL", "GetModuleFileNameA"},
    {"USER32.DLL", "TrackPopupMenu"},
    {"USER32.DLL", "SetCursor"},
    {"USER32.DLL", "GetKeyState"},
    {"USER32.DLL", "FillRect"},
    {"WINMM.DLL", "waveOutOpen"},
    {"WINMM.DLL", "waveOutWrite"},
    {"GDI32.DLL", "ExtTextOutA"},
    {"GDI32.DLL", "ExtTextOutW"},
    {"GDI32.DLL", "LineTo"},
    {"GDI32.DLL", "CreateDIBSection"},
    {"GDI32.DLL", "GetDeviceCaps"},
    {"MSIMG32.DLL", "AlphaBlend"},
}};

}  // namespace kestrun::control
