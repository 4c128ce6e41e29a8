// The projector settings record: the 50264-byte block in which the builder
// stores every choice of the projector's author (payload file "Ini information").
//
// One field table (SettingsFields) names every stored field with its offset,
// width and kind; ReadProjectorSettings and WriteProjectorSettings both walk it,
// so the typed view ProjectorSettings and the stored bytes cannot disagree.
// Bytes the table does not list are filler: ignored on read, zero on write.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {
class TMemoryStream;
}

namespace kestrun::settings {

inline constexpr std::size_t kSettingsRecordSize = 50264;
// The payload tag of the settings record.
inline constexpr std::string_view kSettingsTag = "Ini information";
// ColourOverride meaning "use the movie's own background colour".
inline constexpr std::uint32_t kNoColourOverride = 0x1FFFFFFF;

// One font of the setup dialog (1044 stored bytes).
struct SetupFontRecord {
  std::uint32_t Colour = 0;
  std::int32_t Height = 0;
  std::string Name;  // text[1024]
  std::int32_t Pitch = 0;
  std::int32_t Size = 0;
  std::int32_t Style = 0;
};

// Order of the setup dialog's ten font records.
enum SetupFontIndex : std::size_t {
  kFontMouseInteraction, kFontDisplayRight, kFontMidiMute, kFontSitInTray, kFontWindowsStartup,
  kFontKeyboardInteraction, kFontSoundMute, kFontDesktopIcon, kFontAlwaysOnTop, kFontMainText,
  kSetupFontCount
};

// Order of the nine setup check-box captions in SetupCaptions.
enum SetupCaptionIndex : std::size_t {
  kCaptionMouseInteraction, kCaptionDisplayRight, kCaptionMidiMute, kCaptionSitInTray,
  kCaptionKeyboardInteraction, kCaptionSoundMute, kCaptionDesktopIcon, kCaptionAlwaysOnTop,
  kCaptionWindowsStartup, kSetupCaptionCount
};

// Live settings: every field of the record by its name. Flag bytes and byte
// sets are uint8_t, flags and integers int32_t, colours and the password hash
// uint32_t, texts std::string (read up to the first zero, at most the slot).
struct ProjectorSettings {
  // Window and movie
  std::uint8_t UseCustomSize = 0;
  std::uint8_t UseLayeredWindow = 0;
  std::uint8_t PlayAtStart = 0;
  std::uint8_t LoopMovie = 0;
  std::int32_t CustomWidth = 0;
  std::int32_t CustomHeight = 0;
  std::uint8_t DragByMovie = 0;
  std::uint8_t StartOnTop = 0;
  std::uint8_t PermanentFullScreen = 0;
  std::uint8_t OpaqueWindow = 0;
  std::int32_t MovementKind = 0;
  std::string WindowCaption;  // text[1024]

  // Setup dialog texts
  std::string SetupTitle;     // text[256]
  std::string SetupMainText;  // text[1024]
  std::array<std::string, kSetupCaptionCount> SetupCaptions;  // text[128] each

  std::string MenuLines;  // text[1024]

  // Movie presentation and Flash installation
  std::uint32_t ColourOverride = 0;
  std::array<std::int32_t, 2> QualityByMode{};  // [LayeredWindowsAvailable ? 1 : 0]
  std::uint8_t OfferPayloadInstaller = 0;
  std::uint8_t OfferDownloadPage = 0;
  std::uint8_t DragAnyCursor = 0;
  std::int32_t MovementParamA = 0;
  std::int32_t MovementParamB = 0;
  std::int32_t MovementParamC = 0;

  // Builder locks (below 2 forces the user setting; see LockedUserSetting)
  std::int32_t LockDesktopIcon = 0;
  std::int32_t LockSystemTray = 0;
  std::int32_t LockSound = 0;  // stored as 1 = sound on
  std::int32_t LockMidi = 0;   // stored as 1 = MIDI on
  std::int32_t LockMouseInteraction = 0;
  std::int32_t AllowWindowsStartup = 0;
  std::int32_t LockKeyboardInteraction = 0;
  std::int32_t LockDisplayRight = 0;
  std::int32_t LockAlwaysOnTop = 0;

  // Other behaviour switches
  std::int32_t StartInTray = 0;
  std::int32_t LoopAudio = 0;
  std::int32_t AudioRepeatCount = 0;
  std::int32_t BlockTaskSwitch = 0;
  std::int32_t BlockAltF4 = 0;
  std::int32_t KeepZOrder = 0;
  std::int32_t LockDownOptionA = 0;
  std::int32_t LockDownOptionB = 0;
  std::int32_t MenuShowClose = 0;
  std::int32_t MenuShowMinimize = 0;
  std::int32_t MenuShowMaximize = 0;
  std::int32_t ExtractionMode = 0;
  std::int32_t MenuShowSetup = 0;
  std::int32_t BlockScreenSaver = 0;
  std::int32_t CloseOnEscape = 0;
  std::int32_t SingleInstance = 0;
  std::string IdentificationText;  // text[1024]

  // Window shell
  std::int32_t HideMouseCursor = 0;
  std::int32_t HideTaskbarButton = 0;
  std::uint8_t StartMaximized = 0;
  std::int32_t KeepAspectRatio = 0;
  std::int32_t SizableFrame = 0;
  std::int32_t SizeInPercent = 0;
  std::int32_t NoSystemFrame = 0;
  std::int32_t UseFrameScheme = 0;
  std::uint8_t ShowMinButton = 0;
  std::uint8_t ShowMaxButton = 0;
  std::uint8_t ShowCloseButton = 0;
  std::uint8_t ShowCaptionLabel = 0;
  std::uint8_t MaxButtonAnchors = 0;  // bit 0 left, 1 top, 2 right, 3 bottom
  std::uint8_t MinButtonAnchors = 0;
  std::uint8_t CloseButtonAnchors = 0;
  std::array<std::int32_t, 2> MaxButtonPos{};  // left, top
  std::array<std::int32_t, 2> MinButtonPos{};
  std::array<std::int32_t, 2> CloseButtonPos{};
  std::int32_t IconSize = 0;  // steps of 16 pixels; 0 = no icon
  std::array<std::int32_t, 2> IconPos{};
  std::int32_t SizingWidth = 0;
  std::int32_t DesignWidth = 0;
  std::int32_t DesignHeight = 0;
  std::array<std::int32_t, 2> CaptionLabelPos{};
  std::uint8_t CaptionLabelAnchors = 0;
  std::uint32_t CaptionFontColour = 0;
  std::int32_t CaptionFontHeight = 0;
  std::string CaptionFontName;  // text[1024]
  std::uint8_t CaptionFontStyle = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
  std::uint8_t CaptionFontCharset = 0;
  std::int32_t NoTitleBar = 0;
  std::int32_t OffsetLeft = 0;
  std::int32_t OffsetTop = 0;
  std::int32_t UseAllMonitors = 0;
  std::int32_t DisplayModeChangePending = 0;
  std::int32_t MonitorNumber = 0;
  std::int32_t VerticalPlacement = 0;
  std::int32_t HorizontalPlacement = 0;

  // Access lock
  std::uint32_t PasswordHash = 0;
  std::string DialogTitle;  // text[1024]
  std::int32_t PasswordRequired = 0;
  std::string PasswordPrompt;     // text[1024]
  std::string PasswordErrorText;  // text[1024]

  // Start-up presentation
  std::int32_t ShowProgress = 0;
  std::string ProgressText;  // text[1024]
  std::int32_t SplashSeconds = 0;
  std::string SplashCommand;  // text[1024]
  std::string StartupLines;   // text[2048]
  // The whole 16384-byte slot, zeros included: ParsePluginTable scans all of it.
  std::string PluginTable;

  // Menus and keys
  std::int32_t RemovedMenuIdCount = 0;
  std::array<std::int32_t, 50> RemovedMenuIds{};
  std::int32_t AllowedShortcutCount = 0;
  std::array<std::int32_t, 50> AllowedShortcutIds{};
  std::int32_t FullScreenDisplayMode = 0;
  std::string MenuCaptionClose;  // text[128] (menus use at most 127 characters)
  std::string MenuCaptionSetup;
  std::string MenuCaptionMinimize;
  std::string MenuCaptionRestore;
  std::string MenuCaptionMaximize;
  std::uint8_t TrayMenuOnLeftClick = 0;
  std::string MenuCaptionAlwaysOnTop;
  std::string MenuCaptionSound;
  std::string MenuCaptionMidi;
  std::int32_t MenuShowAlwaysOnTop = 0;
  std::int32_t MenuShowSound = 0;
  std::int32_t MenuShowMidi = 0;
  std::string MenuCaptionWindowsStartup;
  std::int32_t MenuShowWindowsStartup = 0;

  // User-setting defaults and window behaviour
  // MouseInteraction, KeyboardInteraction, DisplayRight, Mute, AudioMute,
  // Desktop_Icon, SystemTray_Icon, AlwaysOnTop, WindowsStartup
  std::array<std::uint8_t, 9> UserSettingDefaults{};
  std::uint8_t ApplyDefaultsOnce = 0;
  std::uint8_t RememberPosition = 0;
  std::int32_t JoystickMode = 0;
  std::int32_t DockAllowedTop = 0;
  std::int32_t DockAllowedLeft = 0;
  std::int32_t DockAllowedBottom = 0;
  std::int32_t DockAllowedRight = 0;
  std::int32_t DockThickness = 0;
  std::uint8_t KeepOffTaskbar = 0;
  std::uint8_t DragWhenMaximized = 0;
  std::int32_t CreditsSeconds = 0;
  std::string CreditsCommand;  // text[1024]

  // Setup dialog appearance
  std::array<SetupFontRecord, kSetupFontCount> SetupFonts{};
  std::uint32_t SetupSeparatorColour = 0;
  std::uint32_t SetupBackgroundColour = 0;
  std::int32_t SetupWidth = 0;
  std::int32_t SetupHeight = 0;

  // Flash installation prompts ("%d" receives the movie's version)
  std::string InstallPrompt;   // text[2048]
  std::string DownloadPrompt;  // text[2048]

  // Last block
  std::array<std::uint8_t, 8> JoystickKeysA{};
  std::array<std::uint8_t, 8> JoystickKeysB{};
  std::array<std::uint8_t, 2> JoystickOptions{};
  std::uint8_t CloseOnDeactivate = 0;
  std::array<std::uint8_t, 3> ButtonTransparent{};  // minimize, maximize, close
  std::array<std::uint32_t, 3> ButtonTransparentColour{};
  std::int32_t BlockTabKey = 0;
  std::int32_t PlaceOnFirstMonitor = 0;
  std::array<std::uint8_t, 28> JoystickKeysC{};
};

using SettingsRecordBytes = std::array<std::uint8_t, kSettingsRecordSize>;

// A record shorter than 50264 bytes reads as if padded with zeros; bytes
// beyond the record are ignored.
ProjectorSettings ReadProjectorSettings(std::span<const std::uint8_t> bytes);
// Every unlisted byte is zero, every text slot zero-filled behind its text.
// Throws std::length_error naming the field when a text is longer than its slot.
SettingsRecordBytes WriteProjectorSettings(const ProjectorSettings& settings);

// The settings stream after extraction: pads with zeros, 8 bytes at a time,
// until it holds at least 50264 bytes. The position is left unchanged.
void PadSettingsStream(TMemoryStream& stream);

// --- the field table -------------------------------------------------------
enum class FieldKind {
  FlagByte,  // one byte, 0 or 1
  Byte,      // one byte: a byte set, a character set number or a key character
  Flag,      // 32-bit integer of which only 1 (or non-zero) counts
  Int32,     // signed 32-bit
  Colour,    // 32-bit TColor
  UInt32,    // unsigned 32-bit (the password hash)
  Text,      // text[n], read up to the first zero
  RawText,   // text[n] kept whole, zeros included (PluginTable)
};

struct SettingsField {
  std::string name;     // the field's name, e.g. "WindowCaption", "SetupFonts.3.Name"
  std::uint32_t offset; // in the stored record
  std::uint32_t width;  // stored bytes of the whole field
  FieldKind kind;       // kind of each element
  std::uint32_t count;  // elements (1 for a scalar); each is width / count bytes
  // Address of element 0 in the live settings: std::uint8_t*, std::int32_t*,
  // std::uint32_t* or std::string* depending on kind; elements are contiguous.
  std::function<void*(ProjectorSettings&)> locate;

  std::uint32_t ElementWidth() const { return width / count; }
  bool IsText() const { return kind == FieldKind::Text || kind == FieldKind::RawText; }
};

// In offset order; no two fields overlap and all lie inside the record.
const std::vector<SettingsField>& SettingsFields();
const SettingsField* FindSettingsField(std::string_view name);

// Generic access to one element, used by the builder and the inspector.
// SetFieldInteger throws std::out_of_range when value does not fit the kind
// (flag bytes 0..1, bytes 0..255, signed or unsigned 32-bit);
// SetFieldText throws std::length_error when text is longer than the slot.
std::int64_t GetFieldInteger(const ProjectorSettings& settings, const SettingsField& field, std::size_t index = 0);
void SetFieldInteger(ProjectorSettings& settings, const SettingsField& field, std::size_t index, std::int64_t value);
const std::string& GetFieldText(const ProjectorSettings& settings, const SettingsField& field, std::size_t index = 0);
void SetFieldText(ProjectorSettings& settings, const SettingsField& field, std::size_t index, std::string text);
bool FieldIsZero(const ProjectorSettings& settings, const SettingsField& field);
// Inclusive bounds of an integer kind.
std::int64_t FieldMinimum(FieldKind kind);
std::int64_t FieldMaximum(FieldKind kind);

// --- builder locks of the user settings -------------------------------------
// The nine user settings in their fixed order.
enum class UserSetting {
  MouseInteraction, KeyboardInteraction, DisplayRight, Mute, AudioMute,
  DesktopIcon, SystemTrayIcon, AlwaysOnTop, WindowsStartup
};
// A lock value below 2 forces the setting.
inline constexpr bool LockForces(std::int32_t lock) { return lock < 2; }
// The value the builder forces on a setting, or nullopt when it is left to the
// user. "Mute" and "AudioMute" come from LockSound/LockMidi, stored the other
// way round (1 = on); "WindowsStartup" is forced to 0 only by AllowWindowsStartup 0.
std::optional<std::int32_t> LockedUserSetting(const ProjectorSettings& settings, UserSetting setting);

// --- PluginTable ---------------------------------------------------------------
inline constexpr std::size_t kPluginTableSize = 16384;
inline constexpr std::size_t kMaxPluginEntries = 100;

struct PluginEntry {
  std::string key;
  std::string fileName;   // lower-cased
  std::string arguments;  // everything after the first space
  bool operator==(const PluginEntry&) const = default;
};
// Entries are key, 0x0B, file name, space, arguments, 0x0A. Every byte of the
// slot is scanned; zeros are ordinary characters. A trailing piece without
// 0x0A is not an entry; entries beyond the hundredth are ignored.
std::vector<PluginEntry> ParsePluginTable(std::string_view slot);

}  // namespace kestrun::settings
