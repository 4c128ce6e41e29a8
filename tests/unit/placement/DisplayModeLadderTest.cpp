/*
 * Checks how a numeric setting becomes a screen mode and how a switch falls back through other
 * modes until one is accepted. ModeForSetting turns the setting into a request, and
 * SwitchDisplayMode runs that request against a fake screen that accepts only listed modes and
 * logs the attempts. The table compares both the returned mode and the log, so an extra or
 * reordered attempt fails too. The later tests look at the setting table and the fallback step on
 * their own. A depth of 0 in a request means that the desktop's depth is filled in at the switch.
 */
#include "shell/placement/DisplayModeLadder.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

namespace kestrun::shell::placement {
namespace {

// A screen that accepts only the modes it is given and records every try.
class FakeScreen final : public DisplayModeDevice {
 public:
  FakeScreen(std::int32_t depth, std::vector<ScreenMode> supported) : depth_(depth), supported_(std::move(supported)) {}
  std::int32_t CurrentDepth() override { return depth_; }
  bool SetMode(const ScreenMode& mode) override {
    // Logged before the search, so refused modes appear in the list as well.
    tried.push_back(mode);
    for (const ScreenMode& s : supported_)
      if (s == mode) return true;
    return false;
  }
  std::vector<ScreenMode> tried;

 private:
  std::int32_t depth_;
  std::vector<ScreenMode> supported_;
};

// A size of the table asked for in 16-bit colour: the sign bit over it.
constexpr std::int32_t Sixteen(std::uint32_t size) { return static_cast<std::int32_t>(0x80000000u | size); }

// The tried list is the complete expected sequence, with the accepted mode last if there is one.
// An empty result means that the whole ladder failed.
struct LadderCase {
  const char* name;
  std::int32_t setting;
  std::int32_t desktopDepth;
  std::vector<ScreenMode> supported;
  std::vector<ScreenMode> tried;
  std::optional<ScreenMode> result;
};

class DisplayModeLadderTable : public ::testing::TestWithParam<LadderCase> {};

TEST_P(DisplayModeLadderTable, TriesTheModesInOrder) {
  const LadderCase& c = GetParam();
  FakeScreen screen(c.desktopDepth, c.supported);
  // The empty second argument is the mode used for setting -1 alone, and no case in this table has
  // that setting.
  const std::optional<ModeRequest> request = ModeForSetting(c.setting, ScreenMode{});
  ASSERT_TRUE(request.has_value()) << c.name;
  // The switch has to run before the log is compared, since it is what fills screen.tried.
  EXPECT_EQ(SwitchDisplayMode(screen, *request), c.result) << c.name;
  EXPECT_EQ(screen.tried, c.tried) << c.name;
}

// Each size is tried at its depth and then at the partner depth: 32 with 24, 16 with 15. A request
// with two attempts then repeats this at the fallback size. Setting 2 on a 32-bit desktop thus
// tries 320 x 240 at 32 and 24, then 320 x 200 at 32, where it succeeds. The 16-bit form stops
// after its first size.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayModeLadderTable,
    ::testing::Values(
        LadderCase{"V = 2 without 320 x 240 asks for 320 x 200",
                   2,
                   32,
                   {{320, 200, 32}},
                   {{320, 240, 32}, {320, 240, 24}, {320, 200, 32}},
                   ScreenMode{320, 200, 32}},
        LadderCase{"16-bit 320 x 240 gets one attempt, 15-bit second", Sixteen(2), 32, {}, {{320, 240, 16}, {320, 240, 15}}, std::nullopt},
        LadderCase{"V = 5 at 32 bits falls to 640 x 480 x 24",
                   5,
                   32,
                   {{640, 480, 24}},
                   {{800, 600, 32}, {800, 600, 24}, {640, 480, 32}, {640, 480, 24}},
                   ScreenMode{640, 480, 24}},
        LadderCase{"the first mode that works ends the ladder", 6, 24, {{1024, 768, 24}}, {{1024, 768, 24}},
                   ScreenMode{1024, 768, 24}},
        LadderCase{"the other depth of the first size", 4, 24, {{640, 480, 32}}, {{640, 480, 24}, {640, 480, 32}},
                   ScreenMode{640, 480, 32}},
        LadderCase{"640 falls back to 512 x 384", 4, 32, {{512, 384, 24}},
                   {{640, 480, 32}, {640, 480, 24}, {512, 384, 32}, {512, 384, 24}}, ScreenMode{512, 384, 24}},
        LadderCase{"a depth with no partner fails at once; 1024 is tried again unchanged", 6, 8, {},
                   {{1024, 768, 8}, {1024, 768, 8}}, std::nullopt},
        LadderCase{"any other value is 1600 x 1200", 12, 16, {{1600, 1200, 15}}, {{1600, 1200, 16}, {1600, 1200, 15}},
                   ScreenMode{1600, 1200, 15}}));

TEST(ModeForSetting, TheTableOfSizes) {
  const std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> sizes = {
      {1, 320, 200}, {2, 320, 240}, {3, 512, 384}, {4, 640, 480}, {5, 800, 600}, {6, 1024, 768}, {7, 1280, 1024},
      {8, 1600, 1200}, {100, 1600, 1200}};
  // The value 100 stands for numbers past the table, which get the largest size just as 8 does.
  for (const auto& [value, width, height] : sizes) {
    const auto request = ModeForSetting(value, {});
    ASSERT_TRUE(request.has_value()) << value;
    EXPECT_EQ(request->mode, (ScreenMode{width, height, 0})) << value;
    EXPECT_TRUE(request->twoAttempts) << value;
    // The same value with the sign bit keeps its size but fixes the depth at 16 and gives up the
    // second attempt.
    const auto sixteen = ModeForSetting(Sixteen(static_cast<std::uint32_t>(value)), {});
    ASSERT_TRUE(sixteen.has_value()) << value;
    EXPECT_EQ(sixteen->mode, (ScreenMode{width, height, 16})) << value;
    EXPECT_FALSE(sixteen->twoAttempts) << value;
  }
}

TEST(ModeForSetting, NoChangeAndTheRequestedMode) {
  EXPECT_FALSE(ModeForSetting(0, {}).has_value());
  // The sign bit over size 0 still means no change; the colour wish alone does not cause a switch.
  EXPECT_FALSE(ModeForSetting(static_cast<std::int32_t>(0x80000000u), {}).has_value());
  // As a bit pattern -1 would also be a size with the sign bit, so it has to be recognised first.
  // It passes the caller's mode through, depth included, with a single attempt.
  const auto requested = ModeForSetting(-1, ScreenMode{720, 400, 8});
  ASSERT_TRUE(requested.has_value());
  EXPECT_EQ(requested->mode, (ScreenMode{720, 400, 8}));
  EXPECT_FALSE(requested->twoAttempts);
  EXPECT_FALSE(ModeForSetting(-1, ScreenMode{}).has_value()) << "no mode requested yet";
  // One zero dimension is enough to make the requested mode unusable.
  EXPECT_FALSE(ModeForSetting(-1, ScreenMode{640, 0, 16}).has_value());
  // Minus two is the sign bit over 0x7FFFFFFE: the largest size, 16-bit.
  const auto minusTwo = ModeForSetting(-2, {});
  ASSERT_TRUE(minusTwo.has_value());
  EXPECT_EQ(minusTwo->mode, (ScreenMode{1600, 1200, 16}));
}

TEST(FallbackResolution, SwapsAndSteps) {
  // The depth passes through unchanged. The two 320 sizes swap with each other, as do 512 and 640,
  // while 800 steps down to 640. A size without a rule comes back as it is, which is why a failed
  // 1024 x 768 is attempted twice in the ladder.
  EXPECT_EQ(FallbackResolution({320, 200, 0}), (ScreenMode{320, 240, 0}));
  EXPECT_EQ(FallbackResolution({320, 240, 16}), (ScreenMode{320, 200, 16}));
  EXPECT_EQ(FallbackResolution({512, 384, 0}), (ScreenMode{640, 480, 0}));
  EXPECT_EQ(FallbackResolution({800, 600, 0}), (ScreenMode{640, 480, 0}));
  EXPECT_EQ(FallbackResolution({640, 480, 0}), (ScreenMode{512, 384, 0}));
  EXPECT_EQ(FallbackResolution({1280, 1024, 0}), (ScreenMode{1280, 1024, 0}));
  // A depth of 8 has no partner, so a size at that depth gets one try instead of two.
  EXPECT_EQ(OtherDepth(8), std::nullopt);
}

}  // namespace
}  // namespace kestrun::shell::placement
