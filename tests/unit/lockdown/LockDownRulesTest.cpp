#include "src/host/lockdown/LockDownRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kestrun::host::lockdown;

constexpr std::uint32_t kTab = 0x09, kSnapshot = 0x2C, kNumLock = 0x90;

TEST(HotKeysFor, EachSettingAddsItsKeys) {
  const std::vector<HotKey> printScreen = {{-2, 0, kSnapshot}, {-1, kModAlt, kSnapshot}};
  const std::vector<HotKey> taskSwitch = {{2, kModShift | kModAlt, kSnapshot},
                                          {3, kModShift | kModAlt, kNumLock},
                                          {4, kModControl | kModAlt, 'T'},
                                          {5, kModWin, 'U'}};
  struct Case {
    const char* name;
    LockDownSettings settings;
    std::vector<HotKey> expected;
  };
  std::vector<HotKey> optionB = {{1, kModAlt, kTab}};
  optionB.insert(optionB.end(), taskSwitch.begin(), taskSwitch.end());
  std::vector<HotKey> all = printScreen;
  all.insert(all.end(), optionB.begin(), optionB.end());
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"screen saver alone registers none", {false, true, false, false}, {}},
      {"option A: the print-screen keys", {false, false, true, false}, printScreen},
      {"task switch", {true, false, false, false}, taskSwitch},
      {"option B adds Alt+Tab", {false, false, false, true}, optionB},
      {"task switch and option B register the shared keys once", {true, false, false, true}, optionB},
      {"everything", {true, true, true, true}, all},
  };
  for (const auto& c : cases) EXPECT_EQ(HotKeysFor(c.settings), c.expected) << c.name;
}

TEST(HooksFor, KeyboardForTaskSwitchOrOptionBGetMessageForTheScreenSaverCbtAlways) {
  struct Case {
    LockDownSettings settings;
    bool keyboard, getMessage;
  };
  const std::vector<Case> cases = {
      {{true, false, false, false}, true, false},
      {{false, true, false, false}, false, true},
      {{false, false, false, true}, true, false},
      {{false, false, true, false}, false, false},
  };
  for (const auto& c : cases) {
    const HookPlan plan = HooksFor(c.settings);
    EXPECT_EQ(plan.keyboard, c.keyboard);
    EXPECT_EQ(plan.getMessage, c.getMessage);
    EXPECT_TRUE(plan.cbt);
  }
}

TEST(MappingName, FollowsTheRunTimeTag) {
  EXPECT_EQ(MappingName("_VSK_RT"), "OrvaneAXRunnerMapping_VSK_RT");
  EXPECT_EQ(MappingName("_VSK_RT12"), "OrvaneAXRunnerMapping_VSK_RT12");
}

std::uint32_t DwordAt(const std::vector<std::uint8_t>& view, std::size_t offset) {
  return view[offset] | view[offset + 1] << 8 | view[offset + 2] << 16 | static_cast<std::uint32_t>(view[offset + 3]) << 24;
}

TEST(ControlBlock, TheProjectorsBytesAtTheirOffsetsAndNothingElse) {
  std::vector<std::uint8_t> view(kViewSize, 0xAA);
  ResetControlBlock(view.data());
  for (std::size_t i = 0; i < kViewSize; ++i)
    ASSERT_EQ(view[i], i == 0x60 ? 1 : 0) << "after the reset, byte " << i;

  // The library's own bytes (here the DDE names) survive the projector's write.
  view[0x280] = 3;
  view[0x281] = 'a';
  view[0x9A0] = 0x77;
  ControlBlockFields fields;
  fields.lowLevelKeyboardHook = 0x11111111;
  fields.keyboardHook = 0x22222222;
  fields.cbtHook = 0x33333333;
  fields.getMessageHook = 0x44444444;
  fields.mainWindow = 0x00010ABC;
  fields.mainThreadId = 0x00000123;
  fields.processId = 0x00000456;
  fields.settings = {true, false, true, true};
  WriteControlBlock(view.data(), fields);

  const std::map<std::size_t, std::uint32_t> dwords = {
      {0x04, 0x11111111}, {0x08, 0x22222222}, {0x0C, 0x33333333}, {0x10, 0x44444444}, {0x3C, 0x00010ABC},
      {0x40, 0x00010ABC}, {0x54, 0x123},      {0x60, 1},          {0x74, 0x456},      {0x550, 0x123},
  };
  const std::map<std::size_t, std::uint8_t> bytes = {
      {0x4C, 1}, {0x51, 1}, {0x52, 0}, {0x481, 1}, {0x8C1, 1}, {0x949, 1}, {0x280, 3}, {0x281, 'a'}, {0x9A0, 0x77},
  };
  for (const auto& [offset, value] : dwords) EXPECT_EQ(DwordAt(view, offset), value) << "dword at " << offset;
  std::vector<bool> covered(kViewSize, false);
  for (const auto& [offset, value] : dwords)
    for (int i = 0; i < 4; ++i) covered[offset + i] = true;
  for (const auto& [offset, value] : bytes) {
    EXPECT_EQ(view[offset], value) << "byte at " << offset;
    covered[offset] = true;
  }
  for (std::size_t i = 0; i < kViewSize; ++i)
    if (!covered[i]) EXPECT_EQ(view[i], 0) << "byte " << i;

  fields.settings = {false, true, false, false};
  WriteControlBlock(view.data(), fields);
  EXPECT_EQ(view[0x51], 0);
  EXPECT_EQ(view[0x52], 1);
  EXPECT_EQ(view[0x949], 0);
}

TEST(ControlBlock, StopClearsTheWindowFieldsOnly) {
  std::vector<std::uint8_t> view(kViewSize, 0x5A);
  ClearControlBlockOnStop(view.data());
  for (std::size_t i = 0; i < kViewSize; ++i) {
    const bool cleared = (i >= 0x20 && i < 0x28) || (i >= 0x38 && i < 0x38 + 14);
    ASSERT_EQ(view[i], cleared ? 0 : 0x5A) << "byte " << i;
  }
}

}  // namespace
