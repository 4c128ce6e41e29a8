// The settings record: layout, text slots, padding, locks and the plug-in table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "src/Libshare/Streams.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::settings {
namespace {

TEST(SettingsTable, FieldsAreOrderedDisjointAndInsideTheRecord) {
  const auto& fields = SettingsFields();
  std::set<std::string> names;
  std::uint32_t end = 0;
  for (const SettingsField& f : fields) {
    EXPECT_GE(f.offset, end) << f.name << " overlaps the field before it";
    EXPECT_EQ(f.width % f.count, 0u) << f.name;
    end = f.offset + f.width;
    EXPECT_TRUE(names.insert(f.name).second) << "duplicate " << f.name;
    EXPECT_EQ(FindSettingsField(f.name), &f);
  }
  EXPECT_EQ(end, kSettingsRecordSize);  // the last field ends the record
  EXPECT_EQ(FindSettingsField("NoSuchField"), nullptr);
}

// Where a value set through the typed view lands in the stored bytes.
struct LayoutCase {
  const char* field;
  std::size_t offset;
  std::function<void(ProjectorSettings&)> set;
  std::vector<std::uint8_t> bytes;
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ValueLandsAtItsOffset) {
  const LayoutCase& c = GetParam();
  ProjectorSettings s;
  c.set(s);
  const SettingsRecordBytes record = WriteProjectorSettings(s);
  const std::vector<std::uint8_t> stored(record.begin() + c.offset, record.begin() + c.offset + c.bytes.size());
  EXPECT_EQ(stored, c.bytes) << c.field;
  // Nothing else was written.
  std::size_t nonZero = 0;
  for (std::uint8_t b : record) nonZero += b != 0;
  std::size_t expectedNonZero = 0;
  for (std::uint8_t b : c.bytes) expectedNonZero += b != 0;
  EXPECT_EQ(nonZero, expectedNonZero) << c.field;
  // And it reads back.
  EXPECT_EQ(WriteProjectorSettings(ReadProjectorSettings(record)), record) << c.field;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Layout,
    ::testing::Values(
        LayoutCase{"UseCustomSize", 0, [](auto& s) { s.UseCustomSize = 1; }, {1}},
        LayoutCase{"MovementKind", 16, [](auto& s) { s.MovementKind = 3; }, {3, 0, 0, 0}},
        LayoutCase{"WindowCaption", 20, [](auto& s) { s.WindowCaption = "Hi"; }, {'H', 'i', 0}},
        LayoutCase{"SetupCaptions[8]", 3348, [](auto& s) { s.SetupCaptions[8] = "R"; }, {'R', 0}},
        LayoutCase{"ColourOverride", 4500, [](auto& s) { s.ColourOverride = kNoColourOverride; }, {0xFF, 0xFF, 0xFF, 0x1F}},
        LayoutCase{"QualityByMode[1]", 4508, [](auto& s) { s.QualityByMode[1] = 2; }, {2, 0, 0, 0}},
        LayoutCase{"LockSound", 4540, [](auto& s) { s.LockSound = -2; }, {0xFE, 0xFF, 0xFF, 0xFF}},
        LayoutCase{"LockAlwaysOnTop", 5668, [](auto& s) { s.LockAlwaysOnTop = 2; }, {2, 0, 0, 0}},
        LayoutCase{"CloseButtonPos", 5716, [](auto& s) { s.CloseButtonPos = {7, 9}; }, {7, 0, 0, 0, 9, 0, 0, 0}},
        LayoutCase{"CaptionFontCharset", 6804, [](auto& s) { s.CaptionFontCharset = 204; }, {204}},
        LayoutCase{"PasswordHash", 6840, [](auto& s) { s.PasswordHash = 0x89ABCDEF; }, {0xEF, 0xCD, 0xAB, 0x89}},
        LayoutCase{"PasswordRequired", 11468, [](auto& s) { s.PasswordRequired = 1; }, {1, 0, 0, 0}},
        LayoutCase{"ShowProgress", 10440, [](auto& s) { s.ShowProgress = 1; }, {1, 0, 0, 0}},
        LayoutCase{"PluginTable", 16596, [](auto& s) { s.PluginTable = "k\x0B" "f a\n"; }, {'k', 0x0B, 'f', ' ', 'a', '\n'}},
        LayoutCase{"RemovedMenuIds[49]", 32984 + 196, [](auto& s) { s.RemovedMenuIds[49] = 5; }, {5, 0, 0, 0}},
        LayoutCase{"MenuCaptionAlwaysOnTop", 34033, [](auto& s) { s.MenuCaptionAlwaysOnTop = "T"; }, {'T'}},
        LayoutCase{"UserSettingDefaults[8]", 34572, [](auto& s) { s.UserSettingDefaults[8] = 1; }, {1, 0}},
        LayoutCase{"SetupFonts[9].Style", 35632 + 9 * 1044 + 1040, [](auto& s) { s.SetupFonts[9].Style = 3; }, {3, 0, 0, 0}},
        LayoutCase{"SetupFonts[0].Name", 35640, [](auto& s) { s.SetupFonts[0].Name = "Arial"; }, {'A', 'r', 'i', 'a', 'l', 0}},
        LayoutCase{"SetupHeight", 46084, [](auto& s) { s.SetupHeight = 300; }, {0x2C, 1, 0, 0}},
        LayoutCase{"JoystickKeysB", 50202, [](auto& s) { s.JoystickKeysB[7] = 'Z'; }, {0, 0, 0, 0, 0, 0, 0, 'Z'}},
        LayoutCase{"ButtonTransparentColour[2]", 50224, [](auto& s) { s.ButtonTransparentColour[2] = 0xFF00FF; }, {0xFF, 0, 0xFF, 0}},
        LayoutCase{"JoystickKeysC[27]", 50263, [](auto& s) { s.JoystickKeysC[27] = 'q'; }, {'q'}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) {
      std::string name = info.param.field;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(SettingsRecord, AllOnesRecordReadsFullSlotsAndWritesFillerAsZero) {
  SettingsRecordBytes ones;
  ones.fill(0xFF);
  const ProjectorSettings s = ReadProjectorSettings(ones);
  // A text without a zero byte is the whole slot.
  EXPECT_EQ(s.WindowCaption.size(), 1024u);
  EXPECT_EQ(s.MenuCaptionClose.size(), 128u);
  EXPECT_EQ(s.SetupCaptions[3].size(), 128u);
  EXPECT_EQ(s.PluginTable.size(), kPluginTableSize);
  EXPECT_EQ(s.MovementKind, -1);
  EXPECT_EQ(s.PasswordHash, 0xFFFFFFFFu);

  std::vector<bool> covered(kSettingsRecordSize, false);
  for (const SettingsField& f : SettingsFields())
    for (std::uint32_t i = 0; i < f.width; ++i) covered[f.offset + i] = true;
  const SettingsRecordBytes back = WriteProjectorSettings(s);
  for (std::size_t i = 0; i < kSettingsRecordSize; ++i)
    ASSERT_EQ(back[i], covered[i] ? 0xFF : 0x00) << "offset " << i;
  // The filler the reader ignores: the reserved block and the unread integers.
  EXPECT_FALSE(covered[7868] || covered[10439] || covered[6792] || covered[50192]);
}

TEST(SettingsRecord, TextStopsAtTheFirstZero) {
  SettingsRecordBytes record{};
  const char text[] = "abc\0def";
  std::memcpy(record.data() + 20, text, sizeof text);
  EXPECT_EQ(ReadProjectorSettings(record).WindowCaption, "abc");
}

TEST(SettingsRecord, ShortRecordReadsAsZeros) {
  const std::vector<std::uint8_t> shortRecord = {1, 0, 1};
  const ProjectorSettings s = ReadProjectorSettings(shortRecord);
  EXPECT_EQ(s.UseCustomSize, 1);
  EXPECT_EQ(s.PlayAtStart, 1);
  EXPECT_EQ(s.ColourOverride, 0u);  // black, not "none"
  EXPECT_EQ(s.MonitorNumber, 0);
  EXPECT_TRUE(s.WindowCaption.empty());
  EXPECT_TRUE(ParsePluginTable(s.PluginTable).empty());
  // No record at all reads as all zeros too.
  const SettingsRecordBytes zeros{};
  EXPECT_EQ(WriteProjectorSettings(ReadProjectorSettings({})), zeros);
}

TEST(SettingsRecord, TextLongerThanItsSlotIsNotWritten) {
  ProjectorSettings s;
  s.MenuCaptionClose = std::string(128, 'c');  // exactly the slot: allowed
  EXPECT_NO_THROW(WriteProjectorSettings(s));
  s.MenuCaptionClose = std::string(129, 'c');
  EXPECT_THROW(WriteProjectorSettings(s), std::length_error);
}

class PadStream : public ::testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};
TEST_P(PadStream, PadsWithZerosEightAtATime) {
  const auto [size, expected] = GetParam();
  std::vector<std::uint8_t> original(size, 0xAB);
  TMemoryStream stream(original);
  stream.SetPosition(size / 2);
  PadSettingsStream(stream);
  EXPECT_EQ(stream.Size(), expected);
  EXPECT_EQ(stream.Position(), size / 2);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), stream.Bytes().begin()));
  EXPECT_TRUE(std::all_of(stream.Bytes().begin() + size, stream.Bytes().end(), [](auto b) { return b == 0; }));
}
INSTANTIATE_TEST_SUITE_P(Settings, PadStream,
                         ::testing::Values(std::pair<std::size_t, std::size_t>{0, 50264},
                                           std::pair<std::size_t, std::size_t>{7, 50271},
                                           std::pair<std::size_t, std::size_t>{50263, 50271},
                                           std::pair<std::size_t, std::size_t>{50264, 50264},
                                           std::pair<std::size_t, std::size_t>{60000, 60000}));

// --- generic access used by the builder ----------------------------------------

struct RangeCase {
  const char* field;
  std::int64_t value;
  bool accepted;
};
class FieldRange : public ::testing::TestWithParam<RangeCase> {};
TEST_P(FieldRange, IntegerMustFitTheKind) {
  const RangeCase& c = GetParam();
  ProjectorSettings s;
  const SettingsField* f = FindSettingsField(c.field);
  ASSERT_NE(f, nullptr);
  if (c.accepted) {
    SetFieldInteger(s, *f, 0, c.value);
    EXPECT_EQ(GetFieldInteger(s, *f, 0), c.value);
    EXPECT_EQ(GetFieldInteger(ReadProjectorSettings(WriteProjectorSettings(s)), *f, 0), c.value);
  } else {
    EXPECT_THROW(SetFieldInteger(s, *f, 0, c.value), std::out_of_range);
    EXPECT_TRUE(FieldIsZero(s, *f));
  }
}
INSTANTIATE_TEST_SUITE_P(Settings, FieldRange,
                         ::testing::Values(RangeCase{"UseCustomSize", 1, true}, RangeCase{"UseCustomSize", 2, false},
                                           RangeCase{"CaptionFontStyle", 255, true},
                                           RangeCase{"CaptionFontStyle", 256, false},
                                           RangeCase{"MovementKind", -2147483648LL, true},
                                           RangeCase{"MovementKind", 2147483648LL, false},
                                           RangeCase{"ColourOverride", 0xFFFFFFFFLL, true},
                                           RangeCase{"ColourOverride", -1, false}));

TEST(SettingsAccess, TextAndArrayElements) {
  ProjectorSettings s;
  const SettingsField& captions = *FindSettingsField("SetupCaptions");
  EXPECT_EQ(captions.count, 9u);
  SetFieldText(s, captions, 4, "Keyboard");
  EXPECT_EQ(s.SetupCaptions[kCaptionKeyboardInteraction], "Keyboard");
  EXPECT_THROW(SetFieldText(s, captions, 4, std::string(129, 'x')), std::length_error);
  EXPECT_THROW(SetFieldText(s, captions, 9, "out of range"), std::out_of_range);
  EXPECT_THROW(SetFieldInteger(s, captions, 0, 1), std::invalid_argument);
  const SettingsField& font = *FindSettingsField("SetupFonts.9.Name");
  SetFieldText(s, font, 0, "Tahoma");
  EXPECT_EQ(s.SetupFonts[kFontMainText].Name, "Tahoma");
}

// --- builder locks ---------------------------------------------------------------

struct LockCase {
  const char* what;
  std::function<void(ProjectorSettings&)> set;
  UserSetting setting;
  std::optional<std::int32_t> forced;
};
class Locks : public ::testing::TestWithParam<LockCase> {};
TEST_P(Locks, BelowTwoForces) {
  const LockCase& c = GetParam();
  ProjectorSettings s;
  s.LockMouseInteraction = s.LockKeyboardInteraction = s.LockDisplayRight = s.LockSound = s.LockMidi = 2;
  s.LockDesktopIcon = s.LockSystemTray = s.LockAlwaysOnTop = 2;
  s.AllowWindowsStartup = 1;
  c.set(s);
  EXPECT_EQ(LockedUserSetting(s, c.setting), c.forced) << c.what;
}
INSTANTIATE_TEST_SUITE_P(
    Settings, Locks,
    ::testing::Values(LockCase{"sound left to the user", [](auto& s) { s.LockSound = 2; }, UserSetting::Mute, std::nullopt},
                      LockCase{"sound forced off", [](auto& s) { s.LockSound = 0; }, UserSetting::Mute, 1},
                      LockCase{"sound forced on", [](auto& s) { s.LockSound = 1; }, UserSetting::Mute, 0},
                      LockCase{"MIDI forced on", [](auto& s) { s.LockMidi = 1; }, UserSetting::AudioMute, 0},
                      LockCase{"always on top forced off", [](auto& s) { s.LockAlwaysOnTop = 0; }, UserSetting::AlwaysOnTop, 0},
                      LockCase{"tray forced on", [](auto& s) { s.LockSystemTray = 1; }, UserSetting::SystemTrayIcon, 1},
                      LockCase{"mouse left at 7", [](auto& s) { s.LockMouseInteraction = 7; }, UserSetting::MouseInteraction, std::nullopt},
                      LockCase{"start-up disallowed", [](auto& s) { s.AllowWindowsStartup = 0; }, UserSetting::WindowsStartup, 0},
                      LockCase{"start-up allowed", [](auto& s) { s.AllowWindowsStartup = 1; }, UserSetting::WindowsStartup, std::nullopt}));

// --- PluginTable ------------------------------------------------------------------------

struct PluginCase {
  const char* what;
  std::string slot;
  std::vector<PluginEntry> entries;
};
class PluginTableParse : public ::testing::TestWithParam<PluginCase> {};
TEST_P(PluginTableParse, SplitsEntries) {
  std::string slot = GetParam().slot;
  slot.resize(kPluginTableSize, '\0');  // as stored: the rest of the slot is zero
  EXPECT_EQ(ParsePluginTable(slot), GetParam().entries) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(
    Settings, PluginTableParse,
    ::testing::Values(
        PluginCase{"one entry", "vcmd\x0BPlug.DLL first second\n", {{"vcmd", "plug.dll", "first second"}}},
        PluginCase{"two entries", "a\x0B" "a.dll x\nb\x0B" "b.dll y\n", {{"a", "a.dll", "x"}, {"b", "b.dll", "y"}}},
        PluginCase{"no space after the file name", "k\x0Bonly.dll\n", {{"k", "", "only.dll"}}},
        PluginCase{"no key", "p.dll arg\n", {{"", "p.dll", "arg"}}},
        PluginCase{"latest 0x0B wins", "old\x0Bnew\x0B" "f.dll a\n", {{"new", "f.dll", "a"}}},
        PluginCase{"unterminated piece", "k\x0B" "f.dll a", {}},
        PluginCase{"zeros are characters", std::string("k\0\x0B" "f.dll a\n", 11), {{std::string("k\0", 2), "f.dll", "a"}}}));

TEST(PluginTableParse, ZerosBeforeAnEntryJoinItsFirstPiece) {
  std::string slot(kPluginTableSize, '\0');
  const std::string entry = "k\x0B" "f.dll a\n";
  std::copy(entry.begin(), entry.end(), slot.end() - entry.size());
  const auto entries = ParsePluginTable(slot);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key.size(), kPluginTableSize - entry.size() + 1);
  EXPECT_EQ(entries[0].fileName, "f.dll");
}

TEST(PluginTableParse, KeepsAtMostAHundredEntries) {
  std::string slot;
  for (int i = 0; i < 120; ++i) {
    slot += 'k';
    slot += std::to_string(i);
    slot += "\x0B" "f.dll a\n";
  }
  slot.resize(kPluginTableSize, '\0');
  const auto entries = ParsePluginTable(slot);
  ASSERT_EQ(entries.size(), kMaxPluginEntries);
  EXPECT_EQ(entries.back().key, "k99");
}

}  // namespace
}  // namespace kestrun::settings
