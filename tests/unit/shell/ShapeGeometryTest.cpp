// Shaped-window arithmetic: runs of opaque pixels, the opaque bounding box,
// sprite bounds in full screen, and the centred movie with its bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/ShapeGeometry.h"

using namespace kestrun::shell;

namespace {

// A top-down BGRA buffer whose alpha bytes are given row by row.
struct Buffer {
  std::int32_t width, height;
  std::vector<std::uint8_t> bytes;
  Buffer(std::int32_t w, std::int32_t h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 4, 0x40) {
    for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0;
  }
  void Alpha(std::int32_t x, std::int32_t y, std::uint8_t a) { bytes[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = a; }
  void Fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t a = 255) {
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = x0; x < x1; ++x) Alpha(x, y, a);
  }
  PixelView View() const { return PixelView::TopDown(bytes.data(), width, height); }
};

// Reference: one pixel at a time.
std::vector<Rect> SlowRuns(const Buffer& b, Rect area, std::int32_t dx, std::int32_t dy) {
  std::vector<Rect> out;
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::int32_t start = -1;
    for (std::int32_t x = area.left; x < area.right; ++x) {
      const bool o = b.bytes[(static_cast<std::size_t>(y) * b.width + x) * 4 + 3] != 0;
      if (o && start < 0) start = x;
      if (!o && start >= 0) {
        out.push_back({start - dx, y - dy, x - dx, y + 1 - dy});
        start = -1;
      }
    }
    if (start >= 0) out.push_back({start - dx, y - dy, area.right - dx, y + 1 - dy});
  }
  return out;
}

TEST(RegionFromAlpha, RowOfFivePixels) {
  Buffer b(5, 2);
  const std::uint8_t alphas[] = {0, 255, 255, 0, 128};
  for (int x = 0; x < 5; ++x) b.Alpha(x, 1, alphas[x]);
  const auto runs = RegionFromAlpha(b.View(), std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_EQ(*runs, (std::vector<Rect>{{1, 1, 3, 2}, {4, 1, 5, 2}}));
}

TEST(RegionFromAlpha, EmptyAndFullBuffers) {
  Buffer clear(64, 8);
  auto runs = RegionFromAlpha(clear.View(), std::nullopt);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());

  Buffer full(40, 3);
  full.Fill(0, 0, 40, 3, 1);
  runs = RegionFromAlpha(full.View(), std::nullopt);
  EXPECT_EQ(*runs, (std::vector<Rect>{{0, 0, 40, 1}, {0, 1, 40, 2}, {0, 2, 40, 3}}));

  EXPECT_TRUE(RegionFromAlpha(PixelView{}, std::nullopt)->empty());
}

TEST(RegionFromAlpha, MatchesPixelByPixelScanAcrossBlockBoundaries) {
  // Runs that start, end and span at every offset around the 16-pixel blocks.
  Buffer b(77, 40);
  std::uint32_t seed = 12345;
  for (std::int32_t y = 0; y < b.height; ++y)
    for (std::int32_t x = 0; x < b.width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int period = 1 + y % 19;
      b.Alpha(x, y, ((x / period) + (seed >> 30)) % 3 == 0 ? 0 : static_cast<std::uint8_t>(1 + (seed >> 24) % 255));
    }
  const auto runs = RegionFromAlpha(b.View(), std::nullopt);
  EXPECT_EQ(*runs, SlowRuns(b, {0, 0, 77, 40}, 0, 0));

  const Rect scan{5, 3, 60, 30};
  EXPECT_EQ(*RegionFromAlpha(b.View(), scan), SlowRuns(b, scan, 5, 3));
}

TEST(RegionFromAlpha, ScanRectangleIsClippedAndMadeWindowRelative) {
  Buffer b(20, 10);
  b.Fill(2, 2, 18, 4);
  struct Case {
    Rect scan;
    std::vector<Rect> expected;
  } cases[] = {
      {{4, 3, 10, 8}, {{0, 0, 6, 1}}},                 // open run ends at the scan's right edge
      {{-5, -5, 30, 30}, {{7, 7, 23, 8}, {7, 8, 23, 9}}},  // clipped to the buffer, moved by (-(-5), -(-5))
      {{0, 5, 20, 10}, {}},                           // nothing opaque inside
      {{15, 0, 5, 10}, {}},                           // inverted scan area
  };
  for (const Case& c : cases) {
    const auto runs = RegionFromAlpha(b.View(), c.scan);
    ASSERT_TRUE(runs);
    EXPECT_EQ(*runs, c.expected);
  }
}

TEST(RegionFromAlpha, WiderThan4096GivesNoRegion) {
  Buffer wide(4097, 1), limit(4096, 1);
  wide.Fill(0, 0, 10, 1);
  limit.Fill(4090, 0, 4096, 1);
  EXPECT_FALSE(RegionFromAlpha(wide.View(), std::nullopt));
  EXPECT_EQ(*RegionFromAlpha(limit.View(), std::nullopt), (std::vector<Rect>{{4090, 0, 4096, 1}}));
}

TEST(RegionFromAlpha, BottomUpBuffersAreReadTopRowFirst) {
  // Memory row 0 of a bottom-up buffer is the bottom row on screen.
  std::vector<std::uint8_t> bits(4 * 3 * 2, 0);
  bits[3] = 255;  // memory row 0, pixel 0
  const auto runs = RegionFromAlpha(PixelView::BottomUp(bits.data(), 3, 2), std::nullopt);
  EXPECT_EQ(*runs, (std::vector<Rect>{{0, 1, 1, 2}}));
}

TEST(ShapeMemory, ASameShapeIsSetOnceWhateverTheColours) {
  // Frame by frame: what the movie covers, and whether the window's shape
  // has to be set again.
  struct Frame {
    Rect opaque;        // the covered pixels (empty: none)
    std::uint8_t alpha; // their alpha
    bool tooWide;       // a buffer no region is made for
    bool differs;
  };
  const Frame frames[] = {
      {{2, 1, 9, 5}, 255, false, true},   // the first shape
      {{2, 1, 9, 5}, 255, false, false},  // the same frame again
      {{2, 1, 9, 5}, 17, false, false},   // other colours and alpha, same coverage
      {{2, 1, 9, 6}, 255, false, true},   // one row more
      {{3, 1, 9, 6}, 255, false, true},   // one pixel narrower
      {{0, 0, 0, 0}, 0, false, true},     // nothing covered: the empty region
      {{0, 0, 0, 0}, 0, false, false},
      {{0, 0, 0, 0}, 0, true, true},      // unclipped
      {{0, 0, 0, 0}, 0, true, false},
      {{3, 1, 9, 6}, 255, false, true},
  };
  ShapeMemory memory;
  int index = 0;
  for (const Frame& f : frames) {
    Buffer b(f.tooWide ? kMaxRegionWidth + 1 : 12, 8);
    b.Fill(f.opaque.left, f.opaque.top, f.opaque.right, f.opaque.bottom, f.alpha);
    for (std::size_t i = 0; i < b.bytes.size(); i += 4) b.bytes[i] = static_cast<std::uint8_t>(index * 40);
    const auto runs = RegionFromAlpha(b.View(), std::nullopt);
    EXPECT_EQ(memory.Differs(runs), f.differs) << "frame " << index;
    memory.Remember(runs);
    ++index;
  }
  memory.Forget();
  EXPECT_TRUE(memory.Differs(std::nullopt)) << "a forgotten shape is set again";
  EXPECT_TRUE(memory.Differs(std::vector<Rect>{}));
}

TEST(OpaqueBounds, BoxAroundVisiblePixels) {
  struct Case {
    std::vector<Rect> fills;
    Rect expected;
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{{3, 4, 4, 5}}, {3, 4, 4, 5}},
      {{{10, 2, 12, 3}, {1, 6, 2, 7}, {30, 9, 31, 10}}, {1, 2, 31, 10}},
      {{{0, 0, 50, 12}}, {0, 0, 50, 12}},
      {{{20, 5, 21, 6}, {49, 5, 50, 6}, {0, 5, 1, 6}}, {0, 5, 50, 6}},  // one row
      {{{17, 1, 18, 2}, {33, 3, 34, 4}, {5, 10, 6, 11}, {16, 5, 17, 6}}, {5, 1, 34, 11}},
  };
  for (const Case& c : cases) {
    Buffer b(50, 12);
    for (const Rect& r : c.fills) b.Fill(r.left, r.top, r.right, r.bottom, 7);
    EXPECT_EQ(OpaqueBounds(b.View()), c.expected);
  }
}

TEST(SpriteWindowRect, ShowAllExample) {
  SpriteLayout layout{0, {0, 0, 1100, 1000}, 1100, 1000, 550 * 20, 400 * 20};
  EXPECT_EQ(SpriteWindowRect(layout, {10, 20.6f, 5, 8}), (Rect{20, 110, 41, 116}));
}

TEST(SpriteWindowRect, EveryScaleMode) {
  struct Case {
    const char* what;
    SpriteLayout layout;
    SpriteBounds bounds;
    std::optional<Rect> expected;
  } cases[] = {
      // wider control than the stage's ratio: bars left and right, k = k2 = 2
      {"show all, pillarbox", {0, {100, 50, 1300, 850}, 1200, 800, 400 * 20, 400 * 20}, {10, 20.5f, 5, 8.25f},
       Rect{300 + 20, 50 + 10, 300 + 41, 50 + 16}},
      // round ties to even: 20.5 * 2 = 41, 8.25 * 2 = 16.5 -> 16
      {"exact fit uses the horizontal scale", {2, {0, 0, 1100, 1000}, 1100, 1000, 550 * 20, 400 * 20}, {10, 20.6f, 5, 8},
       Rect{20, 10, 41, 16}},
      {"no scale centres the stage on the monitor", {3, {0, 0, 1000, 800}, 1000, 800, 550 * 20, 400 * 20},
       {10.7f, 20.5f, 5.2f, 7.5f}, Rect{225 + 10, 200 + 5, 225 + 20, 200 + 8}},
      {"no border gives no bounds", {1, {0, 0, 1100, 1000}, 1100, 1000, 11000, 8000}, {1, 2, 3, 4}, std::nullopt},
      {"unknown mode", {9, {0, 0, 1100, 1000}, 1100, 1000, 11000, 8000}, {1, 2, 3, 4}, std::nullopt},
      {"no stage size", {0, {0, 0, 1100, 1000}, 1100, 1000, 0, 0}, {1, 2, 3, 4}, std::nullopt},
      {"bounds out of range", {0, {0, 0, 1100, 1000}, 1100, 1000, 11000, 8000}, {1, 3e30f, 3, 4}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SpriteWindowRect(c.layout, c.bounds), c.expected);
  }
}

TEST(DrawMovieLayout, CentredRectAndBars) {
  const Rect m = CentredMovieRect(10, 20, 300, 200, 100, 50);
  EXPECT_EQ(m, (Rect{110, 95, 210, 145}));
  // A movie larger than the space starts at the space's corner.
  EXPECT_EQ(CentredMovieRect(10, 20, 50, 40, 100, 50), (Rect{10, 20, 110, 70}));

  const Rect inner{10, 20, 310, 220};
  const auto bars = BlackBars(inner, m);
  ASSERT_EQ(bars.size(), 8u);
  EXPECT_EQ(bars[0], (Rect{10, 20, 110, 95}));
  EXPECT_EQ(bars[7], (Rect{110, 20, 210, 95}));
  // Bars cover exactly the inner rectangle minus the movie.
  long area = 0;
  for (const Rect& r : bars) area += static_cast<long>(r.Width()) * r.Height();
  EXPECT_EQ(area, 300L * 200 - 100L * 50);
  // Letterbox only: the side bars are empty and left out.
  EXPECT_EQ(BlackBars({0, 0, 100, 100}, {0, 25, 100, 75}).size(), 2u);
}

}  // namespace
