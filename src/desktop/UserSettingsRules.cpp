/*
 * Merges defaults, stored values and locks into one array, writes it back through a
 * UserSettingsKey, and derives names from the executable's path. Each load or save opens the key
 * for itself and closes it again. A toggle is a save followed by a full load, so the caller ends
 * with what the key and the locks yield.
 */
#include "src/desktop/UserSettingsRules.h"

#include <cctype>

namespace kestrun::desktop {

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void ApplyBuilderLocks(const settings::ProjectorSettings& settings, UserSettingValues& values) {
  for (std::size_t i = 0; i < kUserSettingCount; ++i) {
    // A setting without a lock yields no value and keeps what it had.
    if (const auto forced = settings::LockedUserSetting(settings, static_cast<settings::UserSetting>(i)))
      values[i] = *forced;
  }
}

UserSettingValues LoadUserSettings(const settings::ProjectorSettings& settings, UserSettingsKey& key) {
  UserSettingValues values{};
  for (std::size_t i = 0; i < kUserSettingCount; ++i) values[i] = settings.UserSettingDefaults[i] ? 1 : 0;
  if (key.Open()) {
    const std::string marker = settings.IdentificationText.substr(0, 1024);
    // The marker is a value named after the identification text, so a changed text writes the
    // defaults over the stored values once more.
    if (settings.ApplyDefaultsOnce && !key.HasValue(marker)) {
      key.WriteDword(marker, 1);
      for (std::size_t i = 0; i < kUserSettingCount; ++i)
        key.WriteDword(kUserSettingNames[i], static_cast<std::uint32_t>(values[i]));
    } else {
      for (std::size_t i = 0; i < kUserSettingCount; ++i) {
        const auto stored = key.ReadDword(kUserSettingNames[i]);
        // A stored 2 is skipped and the default stays.
        if (stored && *stored <= 1) values[i] = static_cast<std::int32_t>(*stored);
      }
    }
    key.Close();
  }
  // Runs outside the key branch, so locks hold without a key. Above, the defaults were written
  // unlocked.
  ApplyBuilderLocks(settings, values);
  return values;
}

void SaveAllUserSettings(const UserSettingValues& values, UserSettingsKey& key) {
  if (!key.Open()) return;
  for (std::size_t i = 0; i < kUserSettingCount; ++i)
    key.WriteDword(kUserSettingNames[i], values[i] == 1 ? 1u : 0u);
  key.Close();
}

void SaveToggledUserSettings(const UserSettingValues& values, UserSettingsKey& key) {
  if (!key.Open()) return;
  for (std::size_t i = 0; i < kUserSettingCount; ++i)
    if (IsToggledSetting(i)) key.WriteDword(kUserSettingNames[i], values[i] == 1 ? 1u : 0u);
  key.Close();
}

void ToggleUserSetting(const settings::ProjectorSettings& settings, UserSettingValues& values, std::size_t slot,
                       UserSettingsKey& key) {
  if (slot >= kUserSettingCount) return;
  values[slot] = values[slot] == 1 ? 0 : 1;
  SaveToggledUserSettings(values, key);
  // The flip survives only through the key: a slot that is not a toggled one, or a key that does
  // not open, loses it here.
  values = LoadUserSettings(settings, key);
}

std::string UserSettingsKeyPath(const std::string& exeFileName) { return "Software\\Orvane\\V2\\" + exeFileName; }

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RunEntry RunEntryFor(const std::string& exePath) {
  std::string name = Lower(FileNameOf(exePath));
  // "C:\Show\My.Demo.EXE" gives the name "my.demo", since only the last dot cuts, and the quoted
  // data "c:\show\my.demo.exe".
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return RunEntry{name, "\"" + Lower(exePath) + "\""};
}

std::string ProjectorBaseName(const std::string& exeFileName) {
  // Searches a lowered copy but cuts the original, whose offsets are the same. The first match
  // counts: "Demo.exe.exe" gives "Demo".
  const auto at = Lower(exeFileName).find(".exe");
  return at == std::string::npos ? std::string() : exeFileName.substr(0, at);
}

std::string ShortcutFileName(const std::string& exeFileName) { return ProjectorBaseName(exeFileName) + ".lnk"; }

std::string TrayTip(const std::string& exeFileName) { return ProjectorBaseName(exeFileName).substr(0, 127); }

}  // namespace kestrun::desktop
