// The nine user settings: their names, how a load combines the builder's
// defaults, the stored values and the builder's locks, and the names of the
// two things that live outside the program (the Run entry and the desktop
// shortcut). No Windows header: the registry is reached through
// UserSettingsKey.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "src/settings/SettingsRecord.h"

namespace kestrun::desktop {

inline constexpr std::size_t kUserSettingCount = 9;
using UserSettingValues = std::array<std::int32_t, kUserSettingCount>;

// Index of each setting, in the fixed order of the record's defaults.
enum UserSettingSlot : std::size_t {
  kMouseInteraction, kKeyboardInteraction, kDisplayRight, kMute, kAudioMute,
  kDesktopIcon, kSystemTrayIcon, kAlwaysOnTop, kWindowsStartup
};

// The registry value name of each setting.
inline constexpr std::array<const char*, kUserSettingCount> kUserSettingNames = {
    "MouseInteraction", "KeyboardInteraction", "DisplayRight", "Mute",       "AudioMute",
    "Desktop_Icon",     "SystemTray_Icon",     "AlwaysOnTop",  "WindowsStartup"};

// One projector's settings key.
class UserSettingsKey {
 public:
  virtual ~UserSettingsKey() = default;
  // Opens the key, creating it when missing; false when it can be neither.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool HasValue(const std::string& name) = 0;
  // The value when it is a DWORD; nullopt when it is missing or of another type.
  virtual std::optional<std::uint32_t> ReadDword(const std::string& name) = 0;
  virtual void WriteDword(const std::string& name, std::uint32_t value) = 0;
};

// Defaults, then the stored values (or the defaults written once, when the
// record asks for it and this build's marker is missing), then the locks.
// A stored value that is not a DWORD of 0 or 1 counts as missing, so no
// stored value keeps a lock from applying; a key that cannot be opened
// leaves the defaults, locks applied.
UserSettingValues LoadUserSettings(const settings::ProjectorSettings& settings, UserSettingsKey& key);

// The builder's locks over `values`, AllowWindowsStartup last.
void ApplyBuilderLocks(const settings::ProjectorSettings& settings, UserSettingValues& values);

// Every value (the setup dialog) or only the four the menus toggle.
void SaveAllUserSettings(const UserSettingValues& values, UserSettingsKey& key);
void SaveToggledUserSettings(const UserSettingValues& values, UserSettingsKey& key);

// The settings the menus toggle.
inline constexpr bool IsToggledSetting(std::size_t slot) {
  return slot == kMute || slot == kAudioMute || slot == kAlwaysOnTop || slot == kWindowsStartup;
}

// Flips one toggled setting, saves the four, loads again: a locked setting
// snaps back to its forced value at once.
void ToggleUserSetting(const settings::ProjectorSettings& settings, UserSettingValues& values, std::size_t slot,
                       UserSettingsKey& key);

// "Software\Orvane\V2\" + the executable's file name as spelled on disk.
std::string UserSettingsKeyPath(const std::string& exeFileName);

// Under HKCU "Software\Microsoft\Windows\CurrentVersion\Run": the value name
// (file name lower-cased, without its extension) and its data (the path
// lower-cased, between double quotes).
inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
struct RunEntry {
  std::string name;
  std::string data;
};
RunEntry RunEntryFor(const std::string& exePath);

// The file name up to ".exe" (found in any letter case, kept as spelled);
// empty when the name has no ".exe".
std::string ProjectorBaseName(const std::string& exeFileName);
// The shortcut's file name on the desktop: the base name + ".lnk".
std::string ShortcutFileName(const std::string& exeFileName);
// The notification icon's tip: the base name, at most 127 characters.
std::string TrayTip(const std::string& exeFileName);

// The file name part of a path (after the last '\' or '/').
std::string FileNameOf(const std::string& path);

}  // namespace kestrun::desktop
