#include "src/desktop/UserSettingsRules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestrun::desktop {
namespace {

// A settings key in memory; a value of another type is kept apart.
class FakeKey final : public UserSettingsKey {
 public:
  bool openable = true;
  bool open = false;
  std::map<std::string, std::uint32_t> dwords;
  std::map<std::string, std::string> strings;  // values of another type
  int writes = 0;

  bool Open() override { return open = openable; }
  void Close() override { open = false; }
  bool HasValue(const std::string& name) override { return dwords.count(name) || strings.count(name); }
  std::optional<std::uint32_t> ReadDword(const std::string& name) override {
    EXPECT_TRUE(open);
    const auto found = dwords.find(name);
    if (found == dwords.end()) return std::nullopt;
    return found->second;
  }
  void WriteDword(const std::string& name, std::uint32_t value) override {
    EXPECT_TRUE(open);
    strings.erase(name);
    dwords[name] = value;
    ++writes;
  }
};

settings::ProjectorSettings Unlocked() {
  settings::ProjectorSettings s;
  s.LockDesktopIcon = s.LockSystemTray = s.LockSound = s.LockMidi = 2;
  s.LockMouseInteraction = s.LockKeyboardInteraction = s.LockDisplayRight = s.LockAlwaysOnTop = 2;
  s.AllowWindowsStartup = 1;
  s.UserSettingDefaults = {1, 1, 1, 0, 0, 0, 0, 0, 0};
  s.IdentificationText = "build-7";
  return s;
}

struct LoadCase {
  const char* name;
  void (*prepare)(settings::ProjectorSettings&, FakeKey&);
  UserSettingValues expected;
  int expectedWrites;
};

const LoadCase kLoadCases[] = {
    {"no key: the defaults, nothing written", [](settings::ProjectorSettings&, FakeKey&) {},
     {1, 1, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"stored values replace the defaults",
     [](settings::ProjectorSettings&, FakeKey& k) {
       k.dwords = {{"MouseInteraction", 0}, {"AlwaysOnTop", 1}, {"SystemTray_Icon", 1}};
     },
     {0, 1, 1, 0, 0, 0, 1, 1, 0}, 0},
    {"a missing value leaves its default",
     [](settings::ProjectorSettings&, FakeKey& k) { k.dwords = {{"Mute", 1}}; }, {1, 1, 1, 1, 0, 0, 0, 0, 0}, 0},
    {"a value of another type counts as missing and the locks still apply",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       k.strings = {{"KeyboardInteraction", "0"}};
       k.dwords = {{"AlwaysOnTop", 1}};
       s.LockAlwaysOnTop = 0;
     },
     {1, 1, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"a DWORD other than 0 or 1 counts as missing",
     [](settings::ProjectorSettings&, FakeKey& k) { k.dwords = {{"DisplayRight", 7}, {"Mute", 1}}; },
     {1, 1, 1, 1, 0, 0, 0, 0, 0}, 0},
    {"locks below 2 force, 2 leaves alone",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       k.dwords = {{"MouseInteraction", 0}, {"Desktop_Icon", 0}, {"SystemTray_Icon", 1}};
       s.LockMouseInteraction = 1;
       s.LockDesktopIcon = 1;
       s.LockSystemTray = 2;
     },
     {1, 1, 1, 0, 0, 1, 1, 0, 0}, 0},
    {"LockSound 1 (sound on) forces Mute 0; LockMidi 0 forces AudioMute 1",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       k.dwords = {{"Mute", 1}, {"AudioMute", 0}};
       s.LockSound = 1;
       s.LockMidi = 0;
     },
     {1, 1, 1, 0, 1, 0, 0, 0, 0}, 0},
    {"AllowWindowsStartup 0 forces WindowsStartup 0",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       k.dwords = {{"WindowsStartup", 1}};
       s.AllowWindowsStartup = 0;
     },
     {1, 1, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"defaults once: a new build writes the marker and the nine defaults",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       s.ApplyDefaultsOnce = 1;
       k.dwords = {{"MouseInteraction", 0}, {"AlwaysOnTop", 1}, {"build-6", 1}};
     },
     {1, 1, 1, 0, 0, 0, 0, 0, 0}, 10},
    {"defaults once: a build that has run reads the stored values",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       s.ApplyDefaultsOnce = 1;
       k.dwords = {{"MouseInteraction", 0}, {"build-7", 1}};
     },
     {0, 1, 1, 0, 0, 0, 0, 0, 0}, 0},
    {"a key that cannot be opened: defaults with the locks",
     [](settings::ProjectorSettings& s, FakeKey& k) {
       k.openable = false;
       s.LockAlwaysOnTop = 1;
     },
     {1, 1, 1, 0, 0, 0, 0, 1, 0}, 0},
};

TEST(UserSettingsLoad, CombinesDefaultsStoredValuesAndLocks) {
  for (const auto& c : kLoadCases) {
    SCOPED_TRACE(c.name);
    settings::ProjectorSettings s = Unlocked();
    FakeKey key;
    c.prepare(s, key);
    EXPECT_EQ(LoadUserSettings(s, key), c.expected);
    EXPECT_EQ(key.writes, c.expectedWrites);
    EXPECT_FALSE(key.open) << "the key is closed again";
  }
}

TEST(UserSettingsLoad, DefaultsOnceWritesEveryDefaultAndTheMarker) {
  settings::ProjectorSettings s = Unlocked();
  s.ApplyDefaultsOnce = 1;
  s.UserSettingDefaults = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  FakeKey key;
  key.dwords = {{"MouseInteraction", 1}};
  LoadUserSettings(s, key);
  EXPECT_EQ(key.dwords["build-7"], 1u);
  for (std::size_t i = 0; i < kUserSettingCount; ++i)
    EXPECT_EQ(key.dwords[kUserSettingNames[i]], s.UserSettingDefaults[i]) << kUserSettingNames[i];
}

TEST(UserSettingsToggle, PersistsWhenUnlockedAndSnapsBackWhenLocked) {
  for (const std::int32_t lock : {2, 0}) {
    SCOPED_TRACE(lock);
    settings::ProjectorSettings s = Unlocked();
    s.LockAlwaysOnTop = lock;
    FakeKey key;
    UserSettingValues values = LoadUserSettings(s, key);
    ToggleUserSetting(s, values, kAlwaysOnTop, key);
    EXPECT_EQ(values[kAlwaysOnTop], lock == 2 ? 1 : 0);
    EXPECT_EQ(key.dwords["AlwaysOnTop"], 1u) << "the flipped value is stored either way";
    EXPECT_EQ(LoadUserSettings(s, key)[kAlwaysOnTop], lock == 2 ? 1 : 0) << "and the next start sees the same";
  }
}

TEST(UserSettingsSave, TheMenusWriteOnlyTheirFourValues) {
  FakeKey key;
  UserSettingValues values{0, 0, 0, 1, 1, 1, 1, 1, 1};
  SaveToggledUserSettings(values, key);
  EXPECT_EQ(key.dwords, (std::map<std::string, std::uint32_t>{
                            {"Mute", 1}, {"AudioMute", 1}, {"AlwaysOnTop", 1}, {"WindowsStartup", 1}}));
  SaveAllUserSettings(values, key);
  EXPECT_EQ(key.dwords.size(), kUserSettingCount);
  EXPECT_EQ(key.dwords["MouseInteraction"], 0u);
  EXPECT_EQ(key.dwords["Desktop_Icon"], 1u);
}

TEST(UserSettingsNames, KeyRunEntryShortcutAndTip) {
  EXPECT_EQ(UserSettingsKeyPath("My Show.EXE"), "Software\\Orvane\\V2\\My Show.EXE");
  const RunEntry run = RunEntryFor("C:\\Games\\My Show.EXE");
  EXPECT_EQ(run.name, "my show");
  EXPECT_EQ(run.data, "\"c:\\games\\my show.exe\"");
  struct {
    const char* file;
    const char* shortcut;
  } const names[] = {{"My Show.EXE", "My Show.lnk"}, {"a.exe", "a.lnk"}, {"noext", ".lnk"}, {"x.exe.exe", "x.lnk"}};
  for (const auto& n : names) EXPECT_EQ(ShortcutFileName(n.file), n.shortcut) << n.file;
  EXPECT_EQ(TrayTip(std::string(200, 'n') + ".exe"), std::string(127, 'n'));
  EXPECT_EQ(TrayTip("Show.Exe"), "Show");
}

}  // namespace
}  // namespace kestrun::desktop
