// The skinned edge's arithmetic: hit tests, strips, composition, colour
// tolerance and the rows of the window region.
#include <gtest/gtest.h>

#include "src/Libshare/FormEdgeGeometry.h"

namespace kestrun::formedge {
namespace {

TEST(CornerLength, IsTwiceTheSizingWidthAtLeastForty) {
  EXPECT_EQ(CornerLength(5), 40);
  EXPECT_EQ(CornerLength(30), 60);
  EXPECT_EQ(CornerLength(0), 40);
}

TEST(HitTest, TheTwoHundredByHundredWindow) {
  const struct {
    std::int32_t x, y;
    bool child, maximized;
    int expected;
  } cases[] = {
      {2, 2, false, false, hit::TopLeft},       {30, 3, false, false, hit::TopLeft},
      {45, 3, false, false, hit::Top},          {199, 99, false, false, hit::BottomRight},
      {100, 50, false, false, hit::Client},     {100, 10, false, false, hit::Caption},
      {100, 10, true, false, hit::Client},      {2, 50, false, true, hit::Client},
      {2, 50, false, false, hit::Left},         {197, 50, false, false, hit::Right},
      {100, 97, false, false, hit::Bottom},     {197, 2, false, false, hit::TopRight},
      {2, 97, false, false, hit::BottomLeft},   {200, 50, false, false, hit::Nowhere},
      {-1, 50, false, false, hit::Nowhere},     {100, 100, false, false, hit::Nowhere},
      {170, 97, false, false, hit::BottomRight}, {100, 10, false, true, hit::Caption},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.child ? " child" : "") << (c.maximized ? " max" : ""));
    HitQuery q;
    q.x = c.x, q.y = c.y, q.width = 200, q.height = 100, q.sizingWidth = 5, q.cornerLength = CornerLength(5);
    q.edgeTopHeight = 20, q.enabledChildAtPoint = c.child, q.maximized = c.maximized;
    EXPECT_EQ(HitTest(q), c.expected);
  }
}

Picture Numbered(std::int32_t w, std::int32_t h) {
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) p.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>(y * 1000 + x);
  return p;
}

TEST(Tiling, DoublingEqualsRepeatingTheTile) {
  const Picture tile = Numbered(16, 3);
  for (const std::int32_t length : {1, 15, 16, 17, 31, 32, 33, 80, 1000}) {
    SCOPED_TRACE(length);
    const Picture strip = TileHorizontally(tile, length);
    ASSERT_EQ(strip.width, length);
    bool same = true;
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t x = 0; x < length; ++x) same &= strip.At(x, y) == tile.At(x % 16, y);
    EXPECT_TRUE(same);
    const Picture column = TileVertically(Numbered(3, 16), length);
    ASSERT_EQ(column.height, length);
    same = true;
    for (std::int32_t y = 0; y < length; ++y)
      for (std::int32_t x = 0; x < 3; ++x) same &= column.At(x, y) == 0xFF000000u + static_cast<std::uint32_t>((y % 16) * 1000 + x);
    EXPECT_TRUE(same);
  }
}

BorderScheme Scheme(std::int32_t cornerWidth, std::int32_t top, std::int32_t bottom, std::int32_t side) {
  BorderScheme s;
  s.cornerTop = Numbered(cornerWidth, top);
  s.edgeTop = Picture(16, top, 0xFF0000FF);
  s.cornerBottom = Picture(cornerWidth, bottom, 0xFF00FF00);
  s.edgeBottom = Picture(7, bottom, 0xFFFFFF00);
  s.edgeSide = Picture(side, 9, 0xFF00FFFF);
  return s;
}

TEST(Compose, StripsCornersAndInnerRectangle) {
  const BorderScheme s = Scheme(10, 20, 8, 5);
  const auto e = Compose(s, 100, 60);
  ASSERT_TRUE(e);
  // 100 - 2 × 10 = 80: five whole 16-pixel tiles.
  EXPECT_EQ(e->topStrip.width, 80);
  EXPECT_EQ(e->leftStrip.height, 60 - 20 - 8);
  EXPECT_EQ(e->inner, (Rect{5, 20, 95, 52}));
  EXPECT_EQ(e->mirroredTopCorner.At(0, 3), s.cornerTop.At(9, 3));
  const Picture skin = RenderSkin(s, *e, false, 0xFF123456);
  EXPECT_EQ(skin.At(0, 0), s.cornerTop.At(0, 0));
  EXPECT_EQ(skin.At(99, 0), s.cornerTop.At(0, 0));  // the mirrored corner
  EXPECT_EQ(skin.At(50, 5), 0xFF0000FFu);            // top edge
  EXPECT_EQ(skin.At(2, 30), 0xFF00FFFFu);            // left side
  EXPECT_EQ(skin.At(97, 30), 0xFF00FFFFu);           // right side
  EXPECT_EQ(skin.At(50, 55), 0xFFFFFF00u);           // bottom edge
  EXPECT_EQ(skin.At(50, 30), 0xFF123456u);           // inside: the fill
}

TEST(Compose, RefusesPicturesThatDoNotFit) {
  const BorderScheme good = Scheme(10, 20, 8, 5);
  BorderScheme a = good, b = good, c = good, d = good;
  a.edgeTop = Picture(16, 19);
  b.cornerBottom = Picture(10, 9);
  c.edgeSide = Picture();
  d.edgeTop = Picture(), d.cornerTop = Picture();
  for (const BorderScheme* s : {&a, &b, &c, &d}) EXPECT_FALSE(Compose(*s, 100, 60));
  EXPECT_TRUE(Compose(good, 100, 60));
}

TEST(RenderSkin, BackgroundRowsFillTheInside) {
  BorderScheme s = Scheme(10, 20, 8, 5);
  s.background = Numbered(6, 7);
  const auto e = Compose(s, 100, 60);
  ASSERT_TRUE(e);
  const Picture skin = RenderSkin(s, *e, true, 0xFF000000);
  // Rows start at the top corner's height, columns at the side's width.
  EXPECT_EQ(skin.At(5, 20), s.background.At(0, 0));
  EXPECT_EQ(skin.At(5 + 6 * 3 + 2, 20 + 7 * 2 + 4), s.background.At(2, 4));
  const auto areas = FramePieceAreas(s, *e);
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_EQ(areas[0], (Rect{0, 0, 100, 20}));
  EXPECT_EQ(areas[3], (Rect{95, 20, 100, 52}));
}

TEST(ToleranceRanges, PerChannel) {
  const struct {
    std::uint32_t key, tolerance;
    ChannelRange red;
  } cases[] = {{250, 20, {240, 255}}, {5, 21, {0, 16}}, {100, 0, {100, 100}}, {0, 255, {0, 128}}, {255, 255, {128, 255}}};
  for (const auto& c : cases) EXPECT_EQ(ToleranceRanges(c.key, c.tolerance)[0], c.red) << c.key << " " << c.tolerance;
  const auto all = ToleranceRanges(0x00102030, 0x00040200);
  EXPECT_EQ(all[1], (ChannelRange{0x1F, 0x21}));
  EXPECT_EQ(all[2], (ChannelRange{0x0E, 0x12}));
}

TEST(OpaqueRuns, RunsOfEachRow) {
  const std::uint32_t key = 0xFFFF00FF, solid = 0xFF202020;
  Picture p(9, 2, solid);
  p.At(3, 0) = key, p.At(4, 0) = key;
  p.At(0, 1) = key, p.At(8, 1) = key;
  const auto runs = OpaqueRuns(p.View(), ToleranceRanges(0x00FF00FF, 0));
  const std::vector<Rect> expected{{0, 0, 3, 1}, {5, 0, 9, 1}, {1, 1, 8, 2}};
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(OpaqueRuns(Picture(5, 5, key).View(), ToleranceRanges(0x00FF00FF, 0)).empty());
  // A near colour stays unless the tolerance takes it.
  Picture near(1, 1, 0xFFFE01FF);
  EXPECT_EQ(OpaqueRuns(near.View(), ToleranceRanges(0x00FF00FF, 0)).size(), 1u);
  EXPECT_TRUE(OpaqueRuns(near.View(), ToleranceRanges(0x00FF00FF, 0x00040404)).empty());
}

// The word-at-a-time scan against the plain rule, pixel by pixel, on
// pictures of every width around the 64-pixel words, with random keys,
// random tolerances and none (one colour), and colours drawn near the key.
TEST(OpaqueRuns, AgreesWithThePlainRuleAtEveryWidth) {
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // The second round has no tolerance, half the near colours exactly the
  // key, and alpha bytes of every value, which the rule passes over.
  for (const bool oneColour : {false, true}) {
    for (std::int32_t width = 1; width <= 200; width += (width < 70 ? 1 : 13)) {
      const std::uint32_t key = next() & 0xFFFFFF, tolerance = oneColour ? 0 : next() & 0x0F0F0F;
      const std::uint32_t keyPixel = (key & 0xFF) << 16 | (key & 0xFF00) | ((key >> 16) & 0xFF);
      Picture p(width, 3);
      for (auto& pixel : p.pixels) {
        const std::uint32_t alpha = oneColour ? (next() & 0xFF) << 24 : 0xFF000000u;
        pixel = alpha | ((next() & 1) ? keyPixel ^ (next() & (oneColour ? 0x010000 : 0x030303)) : next() & 0xFFFFFF);
      }
      const auto ranges = ToleranceRanges(key, tolerance);
      std::vector<Rect> expected;
      for (std::int32_t y = 0; y < 3; ++y) {
        std::int32_t start = -1;
        for (std::int32_t x = 0; x <= width; ++x) {
          bool clear = true;
          if (x < width) {
            const std::uint32_t v = p.At(x, y);
            const std::uint8_t channel[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                             static_cast<std::uint8_t>(v)};
            for (int c = 0; c < 3; ++c) clear &= channel[c] >= ranges[c].low && channel[c] <= ranges[c].high;
          }
          if (!clear && start < 0) start = x;
          if (clear && start >= 0) expected.push_back(Rect{start, y, x, y + 1}), start = -1;
        }
      }
      EXPECT_EQ(OpaqueRuns(p.View(), ranges), expected) << "width " << width << " tolerance " << tolerance;
    }
  }
}

}  // namespace
}  // namespace kestrun::formedge
