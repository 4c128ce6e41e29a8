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

// Text pixels as GDI draws them over white and over black (alpha 0), put
// over premultiplied target pixels.
TEST(DrawingRules, TextPixelsGoOverTheTargetWithTheirCoverage) {
  struct Case {
    const char* what;
    std::uint32_t onWhite, onBlack, target, expected;
  } cases[] = {
      {"untouched", kUntouchedOnWhite, kUntouchedOnBlack, 0x40102030, 0x40102030},
      {"white text, covered", 0x00FFFFFF, 0x00FFFFFF, 0x00000000, 0xFFFFFFFF},
      {"black text, covered", 0x00000000, 0x00000000, 0x80808080, 0xFF000000},
      {"red edge over transparent", 0x00FF4D4D, 0x00F80000, 0x00000000, 0xF8F80000},
      {"red edge over opaque white", 0x00FF4D4D, 0x00F80000, 0xFFFFFFFF, 0xFFFF4D4D},
      {"red edge over opaque blue", 0x00FF4D4D, 0x00F80000, 0xFF0000FF, 0xFFF8004D},
      {"red edge over opaque black", 0x00FF4D4D, 0x00F80000, 0xFF000000, 0xFFF80000},
      {"half-covered black over half-transparent grey", 0x00808080, 0x00000000, 0x80404040, 0xBF202020},
      {"opaque background of the text", 0x00336699, 0x00336699, 0x00000000, 0xFF336699},
      // Drawn over white only: the black fill shows fully there.
      {"one fill untouched", 0x00808080, kUntouchedOnBlack, 0x00000000, 0x7F000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t out = CompositeTextPixel(c.onWhite, c.onBlack, c.target);
    EXPECT_EQ(out, c.expected) << std::hex << out;
    for (int shift : {0, 8, 16}) EXPECT_LE((out >> shift) & 0xFF, out >> 24) << "premultiplied";
  }
}

TEST(DrawingRules, MergesComposeEveryPixelAndTheRectMergeRefillsItsRect) {
  // 4 x 3 bitmaps, every temporary pixel drawn black at full coverage.
  std::vector<std::uint32_t> white(12, 0x00000000), black(12, 0x00000000), target(12, 0x40102030);
  MergeTextPixelsInRect(white.data(), black.data(), target.data(), 4, 1, 1, 3, 2);
  for (int i = 0; i < 12; ++i) {
    const bool inside = i == 5 || i == 6;
    EXPECT_EQ(target[i], inside ? 0xFF000000u : 0x40102030u) << i;
    EXPECT_EQ(white[i], inside ? kUntouchedOnWhite : 0u) << i;
    EXPECT_EQ(black[i], inside ? kUntouchedOnBlack : 0u) << i;
  }
  std::vector<std::uint32_t> full(12, 0x40102030);
  MergeTextPixels(white.data(), black.data(), full.data(), full.size());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(full[i], (i == 5 || i == 6) ? 0x40102030u : 0xFF000000u) << i;
}

// Black text drawn over white and white text drawn over black give what the
// two-draw merge gives, and refill their one temporary bitmap.
TEST(DrawingRules, OneDrawMergeOfBlackOrWhiteTextMatchesTheTwoDrawMerge) {
  struct Case {
    std::uint32_t textPixel, drawn, onWhite, onBlack;
  } cases[] = {
      {0x000000, 0x00808080, 0x00808080, 0x00000000},
      {0x000000, 0x00000000, 0x00000000, 0x00000000},
      {0xFFFFFF, 0x00808080, 0x00FFFFFF, 0x00808080},
      {0xFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    const std::uint32_t fill = c.textPixel == 0 ? kUntouchedOnWhite : kUntouchedOnBlack;
    for (const std::uint32_t below : {0x00000000u, 0xFF336699u, 0x80402010u}) {
      // 3 x 1 bitmaps: drawn, untouched, drawn.
      std::vector<std::uint32_t> drawn = {c.drawn, fill, c.drawn}, target(3, below);
      MergeOneDrawTextPixelsInRect(drawn.data(), c.textPixel, target.data(), 3, 0, 0, 3, 1);
      const std::uint32_t expected = CompositeTextPixel(c.onWhite, c.onBlack, below);
      EXPECT_EQ(target, (std::vector<std::uint32_t>{expected, below, expected})) << std::hex << c.drawn;
      EXPECT_EQ(drawn, std::vector<std::uint32_t>(3, fill));
    }
  }
  EXPECT_EQ(CompositeTextPixel(0x00808080, 0x00000000, 0), 0x7F000000u);
  EXPECT_EQ(CompositeTextPixel(0x00FFFFFF, 0x00808080, 0), 0x80808080u);
}

TEST(DrawingRules, ColourValuesBecomeDibPixels) {
  EXPECT_EQ(OpaquePixelFromColour(0x000000FF), 0xFFFF0000u);  // red
  EXPECT_EQ(OpaquePixelFromColour(0x00FF0000), 0xFF0000FFu);  // blue
  EXPECT_EQ(OpaquePixelFromColour(0x00123456), 0xFF563412u);
}

}  // namespace
