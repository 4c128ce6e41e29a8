/*
 * Checks the blend of premultiplied pixels, from one pixel up to whole areas. BlendOver is held
 * first against rounding done in floating point, then against recorded AlphaBlend results. The
 * kernel tests take BlendOver as their reference for what CompositeOver and CompositeOverScalar
 * write, so read their failures after those of the single-pixel tests. The clip cases stand apart
 * and cover the arithmetic that picks the area and its source offset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "player/control/Composite.h"

namespace kestrun::control {
namespace {

// Nothing is masked, so a value above 255 would spill into the channel above it; callers keep each
// argument within 0 to 255.
std::uint32_t Pixel(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// Source over with each channel rounded to the nearest: s + d * (255 - a) / 255.
std::uint32_t RoundedOver(std::uint32_t dst, std::uint32_t src) {
  const double inverse = 255.0 - static_cast<double>(src >> 24);
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double d = static_cast<double>((dst >> shift) & 0xFF);
    // The OR is right only while the sum fits in eight bits, which holds when the source channel
    // is at most alpha. With alpha 128 and both levels at their highest, 128 + 255 * 127 / 255
    // gives exactly 255. Sources that are not premultiplied need the measured table instead.
    out |= (((src >> shift) & 0xFF) + static_cast<std::uint32_t>(std::lround(d * inverse / 255.0))) << shift;
  }
  return out;
}

TEST(ControlComposite, PremultipliedPixelsBlendRoundedToTheNearestOnEveryChannel) {
  // Every alpha against every destination level, with source channels at 0,
  // at the alpha and between.
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t d = 0; d < 256; ++d) {
      const std::uint32_t dst = Pixel(d, 255 - d, d / 2, d);
      // Each colour channel stays at or below alpha, as RoundedOver requires.
      const std::uint32_t src = Pixel(a, a, a / 3, 0);
      ASSERT_EQ(BlendOver(dst, src), RoundedOver(dst, src)) << "alpha " << a << " destination " << d;
    }
  }
}

// Pixels put through the system's AlphaBlend under Wine (a 32-bit DIB section
// over another, AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA).
struct MeasuredBlend {
  // In the first row alpha is 0x80, leaving 127 of the destination: red is 64 + 51 * 127 / 255,
  // rounded to 89, which is 0x59.
  std::uint32_t dst, src, result;
};
// The row with 0xDF0A0A0A shows that the carry is an OR and not an addition: 0x0A + 0xFE is 0x108,
// and the carried bit finds alpha 0xDF already odd, so alpha stays 0xDF instead of becoming 0xE0.
constexpr MeasuredBlend kMeasured[] = {
    {0xFF336699, 0x80402010, 0xFF59535C},
    {0x7F7F7F7F, 0x01010000, 0x80807F7F},
    {0xC0A08060, 0x40102030, 0xD0888078},
    {0x89ABCDEF, 0xFF123456, 0xFF123456},
    {0xFFFFFFFF, 0x7F7F0000, 0xFFFF8080},
    // Not premultiplied (GDI output has alpha 0): a channel past 255 sets the
    // lowest bit of the next one up, bitwise, and is lost above alpha.
    {0x12345678, 0x00000001, 0x12345679},
    {0x80FF80FF, 0x00FF00FF, 0x81FE81FE},
    {0x64121212, 0x00F50000, 0x65071212},
    {0xDF0A0A0A, 0x00FE0000, 0xDF080A0A},
    {0x01020304, 0xFE00FE7F, 0xFE00FE7F},
};

TEST(ControlComposite, MatchesWhatAlphaBlendGaveForTheSamePixels) {
  std::vector<std::uint32_t> row, sources;
  for (const MeasuredBlend& m : kMeasured) {
    EXPECT_EQ(BlendOver(m.dst, m.src), m.result) << std::hex << m.src << " over " << m.dst;
    // The composite writes over its destination, so the row is a copy and the table stays usable
    // for the comparison. Ten pixels make two groups of four and a remainder of two. With a height
    // of 1 there is no second row to step to, hence the strides of 0.
    row.push_back(m.dst);
    sources.push_back(m.src);
  }
  // As one row too, so that the vector kernel sees them (four at a time).
  CompositeOver({reinterpret_cast<std::uint8_t*>(row.data()), 0},
                {reinterpret_cast<const std::uint8_t*>(sources.data()), 0}, static_cast<int>(row.size()), 1);
  for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(row[i], kMeasured[i].result) << "pixel " << i;
}

// Sources mixing the cases the composite treats apart: groups of four clear,
// four opaque, and mixed (clear, opaque, translucent premultiplied, not
// premultiplied).
std::vector<std::uint32_t> MixedSource(std::size_t count, std::mt19937& random) {
  std::vector<std::uint32_t> pixels(count);
  auto byte = [&] { return static_cast<std::uint32_t>(random() % 256); };
  auto any = [&]() -> std::uint32_t {
    const std::uint32_t a = byte();
    // The modulus a + 1 gives 0 to a inclusive, which keeps the pixel premultiplied, and it is
    // never zero even for alpha 0.
    auto upToAlpha = [&] { return static_cast<std::uint32_t>(random() % (a + 1)); };
    switch (random() % 5) {
      case 0: return 0u;
      // The order in which these arguments are evaluated is unspecified, so one seed may give
      // other pixels under another compiler. Tests must therefore derive their expectations from
      // the returned pixels.
      case 1: return Pixel(255, byte(), byte(), byte());
      case 2: return Pixel(0, byte(), byte(), byte());
      default: return Pixel(a, upToAlpha(), upToAlpha(), upToAlpha());
    }
  };
  // Groups are counted over the whole array and not per row, so they fall at varying offsets
  // within the blended area. The last group may be short.
  for (std::size_t i = 0; i < count; i += 4) {
    const unsigned kind = random() % 3;
    for (std::size_t k = i; k < std::min(count, i + 4); ++k) {
      pixels[k] = kind == 0 ? 0u : kind == 1 ? Pixel(255, byte(), byte(), byte()) : any();
    }
  }
  return pixels;
}

using Composite = void (*)(PixelRows, ConstPixelRows, int, int);
struct Kernel {
  const char* name;
  Composite composite;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }
class ControlCompositeKernel : public ::testing::TestWithParam<Kernel> {};

TEST_P(ControlCompositeKernel, EveryPixelOfTheAreaIsBlendedInBothRowOrdersAndNothingBeside) {
  std::mt19937 random(20261221);
  constexpr int kHeight = 5;
  // Widths up to 19 cover rows shorter than a group of four, exact multiples, and each remainder
  // from 1 to 3 after as many as four groups.
  for (int width = 1; width <= 19; ++width) {
    for (const bool bottomUp : {false, true}) {
      // Rows wider than the area, so pixels beside it show a stray write.
      const int sourceWidth = width + 3, targetWidth = width + 5;
      const std::vector<std::uint32_t> source = MixedSource(static_cast<std::size_t>(sourceWidth) * kHeight, random);
      std::vector<std::uint32_t> target(static_cast<std::size_t>(targetWidth) * kHeight);
      for (std::uint32_t& p : target) p = static_cast<std::uint32_t>(random());
      // The composite works in place, so the expected values need the destination as it was.
      const std::vector<std::uint32_t> before = target;

      // The area: source from (1, 0), target from (2, 0); bottom-up walks
      // the target's memory from its last row.
      auto* targetBytes = reinterpret_cast<std::uint8_t*>(target.data() + 2);
      const std::ptrdiff_t targetStride = static_cast<std::ptrdiff_t>(targetWidth) * 4;
      PixelRows rows{targetBytes, targetStride};
      // The first row is the last one in memory and the stride is negative. At width 1 the stride
      // is 24 bytes, so the start moves 96 bytes on and each step goes 24 back.
      if (bottomUp) rows = {targetBytes + (kHeight - 1) * targetStride, -targetStride};
      GetParam().composite(rows, {reinterpret_cast<const std::uint8_t*>(source.data() + 1), sourceWidth * 4}, width,
                           kHeight);

      for (int y = 0; y < kHeight; ++y) {
        // The source is top-down in both passes; only the target row is mirrored, so y = 0 lands
        // in memory row 4 when bottom-up.
        const int memoryRow = bottomUp ? kHeight - 1 - y : y;
        for (int x = 0; x < targetWidth; ++x) {
          const std::size_t at = static_cast<std::size_t>(memoryRow) * targetWidth + x;
          const bool inside = x >= 2 && x < 2 + width;
          const std::uint32_t expected =
              inside ? BlendOver(before[at], source[static_cast<std::size_t>(y) * sourceWidth + 1 + (x - 2)])
                     : before[at];
          ASSERT_EQ(target[at], expected) << "width " << width << (bottomUp ? " bottom-up" : " top-down") << " at "
                                          << x << "," << y;
        }
      }
    }
  }
}

// The first four pixels form a clear group and the last two an opaque remainder. Clear must leave
// even 0x00FFFFFF alone, a destination that is not premultiplied itself.
TEST_P(ControlCompositeKernel, ClearSourceKeepsAnyDestinationAndOpaqueSourceReplacesIt) {
  std::vector<std::uint32_t> target = {0x00FFFFFF, 0x12345678, 0xFFFFFFFF, 0x00000001, 0xDEADBEEF, 0x80808080};
  const std::vector<std::uint32_t> source = {0, 0, 0, 0, 0xFF000000, 0xFFFFFFFF};
  const std::vector<std::uint32_t> before = target;
  GetParam().composite({reinterpret_cast<std::uint8_t*>(target.data()), 0},
                       {reinterpret_cast<const std::uint8_t*>(source.data()), 0}, 6, 1);
  EXPECT_EQ(target, (std::vector<std::uint32_t>{before[0], before[1], before[2], before[3], 0xFF000000, 0xFFFFFFFF}));
}

// Both entry points run the same tests, so the vector and scalar results cannot drift apart
// unnoticed.
INSTANTIATE_TEST_SUITE_P(Kernels, ControlCompositeKernel,
                         ::testing::Values(Kernel{"Fastest", &CompositeOver}, Kernel{"Scalar", &CompositeOverScalar}),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return info.param.name; });

// The rectangles are left, top, right, bottom; the expected area is x, y, width, height and then
// the source offset.
struct ClipCase {
  const char* name;
  IntRect destination, clip;
  int targetWidth, targetHeight;
  CompositeArea expected;
};
// In CutByTheClipBox the overlap runs from 50 to 100 and from 20 to 60, so it is 50 by 40, and its
// source offset is 50 - 10 = 40 and 20 - 5 = 15. ClipBoxBesideTheDestination starts at 210, where
// the destination ends: right edges are exclusive, so touching is not overlapping.
const ClipCase kClipCases[] = {
    {"InsideEverything", {10, 5, 210, 105}, {0, 0, 240, 140}, 240, 140, {10, 5, 200, 100, 0, 0}},
    {"CutByTheClipBox", {10, 5, 210, 105}, {50, 20, 100, 60}, 240, 140, {50, 20, 50, 40, 40, 15}},
    {"HangingOverTheTopLeft", {-30, -7, 170, 93}, {-100, -100, 500, 500}, 240, 140, {0, 0, 170, 93, 30, 7}},
    {"HangingOverTheBottomRight", {100, 80, 300, 180}, {0, 0, 240, 140}, 240, 140, {100, 80, 140, 60, 0, 0}},
    {"ClipBoxBesideTheDestination", {10, 5, 210, 105}, {210, 0, 240, 140}, 240, 140, {}},
    {"DestinationOffTheBitmap", {300, 0, 400, 50}, {0, 0, 500, 500}, 240, 140, {}},
    {"EmptyClipBox", {0, 0, 10, 10}, {5, 5, 5, 9}, 240, 140, {}},
};

TEST(ControlComposite, TheBlitLandsWhereBitmapClipBoxAndDestinationMeet) {
  for (const ClipCase& c : kClipCases) {
    const CompositeArea area = ClipComposite(c.destination, c.clip, c.targetWidth, c.targetHeight);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(area.Empty(), c.expected.Empty());
    // An empty area promises nothing about its other fields, so they are not compared.
    if (c.expected.Empty()) continue;
    EXPECT_EQ(area.x, c.expected.x);
    EXPECT_EQ(area.y, c.expected.y);
    EXPECT_EQ(area.width, c.expected.width);
    EXPECT_EQ(area.height, c.expected.height);
    EXPECT_EQ(area.sourceX, c.expected.sourceX);
    EXPECT_EQ(area.sourceY, c.expected.sourceY);
  }
}

}  // namespace
}  // namespace kestrun::control
