// Portable pieces of the drawing fix-ups.
#include <gtest/gtest.h>

#include <vector>

#include "host/DrawingRules.h"

using namespace kestrun::host;

namespace {

TEST(DrawingRules, ScreenBitsForThePlayer) {
  struct Case {
    bool window;
    int mode, requested, expected;
  } cases[] = {{false, -1, 8, 32}, {false, -5, 8, 32}, {true, -1, 24, 24}, {true, -2, 24, 16},
               {true, 0, 24, 32},  {true, 3, 8, 32}};
  for (const Case& c : cases) EXPECT_EQ(PlayerScreenBits(c.window, c.mode, c.requested), c.expected);
}

TEST(DrawingRules, PixelIndexFollowsRowOrder) {
  EXPECT_EQ(DibPixelIndex(3, 0, 10, 4, -1), 3u);
  EXPECT_EQ(DibPixelIndex(3, 0, 10, 4, 1), 33u);
  EXPECT_EQ(DibPixelIndex(9, 3, 10, 4, 1), 9u);
  EXPECT_EQ(DibPixelIndex(9, 3, 10, 4, -1), 39u);
  for (auto [x, y] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 4}}) EXPECT_FALSE(DibPixelIndex(x, y, 10, 4, 1));
}

TEST(DrawingRules, MergeKeepsUntouchedPixelsAndMakesDrawnOnesOpaque) {
  const std::vector<std::uint32_t> temp = {kUntouchedPixel, 0x00FFFFFF, 0x00000000, 0x7F102030, kUntouchedPixel};
  std::vector<std::uint32_t> target = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x00000000};
  MergeTextPixels(temp.data(), target.data(), temp.size());
  EXPECT_EQ(target, (std::vector<std::uint32_t>{0x11111111, 0xFFFFFFFF, 0xFF000000, 0xFF102030, 0x00000000}));
}

TEST(DrawingRules, RectMergeTouchesOnlyTheRectAndResetsIt) {
  // 4 x 3 bitmap, every temp pixel drawn; merge columns 1..2 of rows 1..1.
  std::vector<std::uint32_t> temp(12, 0x00ABCDEF), target(12, 0);
  MergeTextPixelsInRect(temp.data(), target.data(), 4, 1, 1, 3, 2);
  for (int i = 0; i < 12; ++i) {
    const bool inside = i == 5 || i == 6;
    EXPECT_EQ(target[i], inside ? 0xFFABCDEFu : 0u) << i;
    EXPECT_EQ(temp[i], inside ? kUntouchedPixel : 0x00ABCDEFu) << i;
  }
}

TEST(DrawingRules, ColourValuesBecomeDibPixels) {
  EXPECT_EQ(OpaquePixelFromColour(0x000000FF), 0xFFFF0000u);  // red
  EXPECT_EQ(OpaquePixelFromColour(0x00FF0000), 0xFF0000FFu);  // blue
  EXPECT_EQ(OpaquePixelFromColour(0x00123456), 0xFF563412u);
}

}  // namespace
