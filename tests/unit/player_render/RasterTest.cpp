// The rasteriser on its own: coverage, alpha, fill rules, curves, strokes.
#include "player/engine/Raster.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace kestrun::player;

uint32_t A(uint32_t p) { return p >> 24; }
uint32_t R(uint32_t p) { return (p >> 16) & 255; }
uint32_t G(uint32_t p) { return (p >> 8) & 255; }
uint32_t B(uint32_t p) { return p & 255; }

double CoverageSum(const Bitmap32& b) {
  double s = 0;
  for (uint32_t p : b.Data()) s += A(p) / 255.0;
  return s;
}

Paint Solid(Rgba c) {
  Paint p;
  p.color = Premultiply(c);
  return p;
}

TEST(Raster, PixelAlignedRectangleCoversExactlyItsPixels) {
  Bitmap32 bmp(10, 10);
  Rasterizer r(bmp.View());
  Path p;
  p.AddRect(2, 3, 6, 8);
  r.Fill(p, FillRule::NonZero, Solid({255, 0, 0, 255}));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
      EXPECT_EQ(bmp.Pixel(x, y), inside ? 0xFFFF0000u : 0u) << x << "," << y;
    }
}

struct EdgeCase {
  double left;       // rectangle's left edge inside pixel 2
  uint32_t alphaLo;  // expected alpha range of pixel 2
  uint32_t alphaHi;
};

class PartialCoverage : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PartialCoverage, EdgePixelAlphaFollowsTheCoveredFraction) {
  const auto& c = GetParam();
  Bitmap32 bmp(6, 4);
  Rasterizer r(bmp.View());
  Path p;
  p.AddRect(c.left, 0, 5, 4);
  r.Fill(p, FillRule::NonZero, Solid({0, 0, 255, 255}));
  uint32_t edge = bmp.Pixel(2, 1);
  EXPECT_GE(A(edge), c.alphaLo);
  EXPECT_LE(A(edge), c.alphaHi);
  EXPECT_EQ(B(edge), A(edge)) << "premultiplied blue equals alpha";
  EXPECT_EQ(bmp.Pixel(1, 1), 0u);
  EXPECT_EQ(bmp.Pixel(3, 1), 0xFF0000FFu);
}

INSTANTIATE_TEST_SUITE_P(Coverage, PartialCoverage,
                         ::testing::Values(EdgeCase{2.5, 124, 131}, EdgeCase{2.75, 60, 68}, EdgeCase{2.25, 188, 196}));

TEST(Raster, HorizontalEdgeInsideAPixelIsAntiAliasedToo) {
  Bitmap32 bmp(4, 6);
  Rasterizer r(bmp.View());
  Path p;
  p.AddRect(0, 2.5, 4, 6);
  r.Fill(p, FillRule::NonZero, Solid({255, 255, 255, 255}));
  EXPECT_NEAR(double(A(bmp.Pixel(1, 2))), 128.0, 4.0);
  EXPECT_EQ(A(bmp.Pixel(1, 1)), 0u);
  EXPECT_EQ(A(bmp.Pixel(1, 3)), 255u);
}

TEST(Raster, TranslucentColourIsStoredPremultipliedAndComposedSourceOver) {
  Bitmap32 bmp(4, 4);
  Rasterizer r(bmp.View());
  Path p;
  p.AddRect(0, 0, 4, 4);
  r.Fill(p, FillRule::NonZero, Solid({255, 0, 0, 128}));
  EXPECT_EQ(bmp.Pixel(1, 1), 0x80800000u);
  // Blue at half alpha over it: out = src + dst * (1 - 0.5).
  r.Fill(p, FillRule::NonZero, Solid({0, 0, 255, 128}));
  uint32_t px = bmp.Pixel(1, 1);
  EXPECT_NEAR(double(A(px)), 192.0, 1.0);
  EXPECT_NEAR(double(R(px)), 64.0, 1.0);
  EXPECT_NEAR(double(B(px)), 128.0, 1.0);
  EXPECT_EQ(G(px), 0u);
}

// Two squares, the inner one turning the same way as the outer.
Path NestedSquares() {
  Path p;
  p.AddRect(0, 0, 10, 10);
  p.AddRect(3, 3, 7, 7);
  return p;
}

TEST(Raster, EvenOddLeavesTheOverlapOpenNonZeroFillsIt) {
  struct Case { FillRule rule; uint32_t centre; };
  for (Case c : {Case{FillRule::EvenOdd, 0u}, Case{FillRule::NonZero, 0xFF00FF00u}}) {
    Bitmap32 bmp(10, 10);
    Rasterizer r(bmp.View());
    r.Fill(NestedSquares(), c.rule, Solid({0, 255, 0, 255}));
    EXPECT_EQ(bmp.Pixel(5, 5), c.centre);
    EXPECT_EQ(bmp.Pixel(1, 1), 0xFF00FF00u);
  }
}

TEST(Raster, OpenContoursAreFilledOnlyTogether) {
  // A square given as four loose edges, as shape fills arrive.
  Path p;
  p.MoveToOpen(1, 1); p.LineTo(9, 1);
  p.MoveToOpen(9, 1); p.LineTo(9, 9);
  p.MoveToOpen(1, 9); p.LineTo(9, 9);  // direction does not matter for even-odd
  p.MoveToOpen(1, 1); p.LineTo(1, 9);
  Bitmap32 bmp(10, 10);
  Rasterizer r(bmp.View());
  r.Fill(p, FillRule::EvenOdd, Solid({255, 255, 0, 255}));
  EXPECT_EQ(bmp.Pixel(5, 5), 0xFFFFFF00u);
  EXPECT_EQ(bmp.Pixel(0, 5), 0u);
}

TEST(Raster, CircleAreaMatchesAndCurveErrorStaysWithinTolerance) {
  for (double tol : {1.0, 0.2, 0.05}) {
    SCOPED_TRACE(tol);
    Bitmap32 bmp(100, 100);
    Rasterizer r(bmp.View());
    Path p;
    // Four quadratic arcs would be coarse; use AddCircle's polygon and a quad path.
    p.AddCircle(50, 50, 40, tol);
    r.Fill(p, FillRule::NonZero, Solid({0, 0, 0, 255}));
    double area = M_PI * 40 * 40;
    // An inscribed polygon loses at most perimeter * tolerance.
    EXPECT_LT(area - CoverageSum(bmp), 2 * M_PI * 40 * tol + 20);
    EXPECT_GT(CoverageSum(bmp), area - 2 * M_PI * 40 * tol - 20);
  }
  Path q;
  q.MoveTo(0, 0);
  q.QuadTo(50, 100, 100, 0, 0.1);
  // Every flattened point lies on the curve: y = 2t(1-t) * 100 where x = 100 t.
  for (const PointF& pt : q.Points()) {
    double t = pt.x / 100;
    EXPECT_NEAR(pt.y, 200 * t * (1 - t), 1e-9);
  }
  // And the chords stay within tolerance of the curve: check mid-chords.
  const auto& pts = q.Points();
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    double mx = (pts[i].x + pts[i + 1].x) / 2, my = (pts[i].y + pts[i + 1].y) / 2;
    double t = mx / 100;
    EXPECT_LE(std::fabs(200 * t * (1 - t) - my), 0.1 + 1e-9);
  }
}

TEST(Raster, ClipLimitsDrawingAndOffCanvasGeometryIsSafe) {
  Bitmap32 bmp(10, 10);
  Rasterizer r(bmp.View());
  r.SetClip(0, 0, 5, 10);
  Path p;
  p.AddRect(-1e7, -1e7, 1e7, 1e7);
  r.Fill(p, FillRule::NonZero, Solid({255, 255, 255, 255}));
  EXPECT_EQ(bmp.Pixel(4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(bmp.Pixel(5, 4), 0u);
  Path nan;
  nan.MoveTo(NAN, 0);
  nan.LineTo(5, INFINITY);
  nan.LineTo(1, 1);
  r.ResetClip();
  r.Fill(nan, FillRule::NonZero, Solid({255, 255, 255, 255}));
}

// Finite points can still overflow the arithmetic: an almost horizontal edge
// a galaxy wide, a curve or circle of astronomical size. Nothing of it may
// reach a cell index; the rasteriser stays usable afterwards.
TEST(Raster, OverflowingSlopesCurvesAndCirclesAreSafe) {
  Bitmap32 bmp(16, 16);
  Rasterizer r(bmp.View());
  Path sliver;
  sliver.MoveTo(-1e308, 4.4);
  sliver.LineTo(1e308, 4.6);
  sliver.LineTo(1e308, 4.6000000001);
  r.Fill(sliver, FillRule::NonZero, Solid({255, 0, 0, 255}));
  Path curve;
  curve.MoveTo(2, 2);
  curve.QuadTo(1e308, -1e308, 3, 12, 0.25);
  r.Fill(curve, FillRule::EvenOdd, Solid({0, 255, 0, 255}));
  Path circle;
  circle.AddCircle(8, 8, 1e300, 0.25);
  r.Fill(circle, FillRule::NonZero, Solid({0, 0, 255, 255}));
  Bitmap32 fresh(16, 16);
  Rasterizer check(fresh.View());
  Path square;
  square.AddRect(2, 2, 6, 6);
  check.Fill(square, FillRule::NonZero, Solid({255, 255, 255, 255}));
  r.Fill(square, FillRule::NonZero, Solid({255, 255, 255, 255}));
  EXPECT_EQ(bmp.Pixel(3, 3), fresh.Pixel(3, 3));
}

TEST(Raster, StrokeCoversItsWidthWithRoundEnds) {
  Bitmap32 bmp(40, 20);
  Rasterizer r(bmp.View());
  Path p;
  StrokePolyline(p, {{10, 10}, {30, 10}}, false, 6);
  r.Fill(p, FillRule::NonZero, Solid({0, 0, 0, 255}));
  EXPECT_EQ(A(bmp.Pixel(20, 10)), 255u);
  EXPECT_EQ(A(bmp.Pixel(20, 8)), 255u);
  EXPECT_EQ(A(bmp.Pixel(20, 14)), 0u);
  EXPECT_EQ(A(bmp.Pixel(8, 10)), 255u) << "round cap reaches past the end";
  EXPECT_EQ(A(bmp.Pixel(35, 10)), 0u);
  // Overlapping pieces (segments and joints) do not cancel each other out.
  Bitmap32 bent(40, 40);
  Rasterizer r2(bent.View());
  Path z;
  StrokePolyline(z, {{5, 5}, {35, 5}, {5, 35}, {35, 35}}, false, 4);
  r2.Fill(z, FillRule::NonZero, Solid({0, 0, 0, 255}));
  EXPECT_EQ(A(bent.Pixel(35, 5)), 255u);
  EXPECT_EQ(A(bent.Pixel(20, 20)), 255u);
}

TEST(Raster, BitmapPaintSamplesThroughTheInverseTransform) {
  // A 2 x 1 bitmap scaled 4 times, drawn from (0, 0): left half red, right half green.
  std::vector<uint32_t> texels{0xFFFF0000u, 0xFF00FF00u};
  Paint p;
  p.kind = Paint::Kind::Bitmap;
  p.bitmap = texels.data();
  p.bitmapWidth = 2;
  p.bitmapHeight = 1;
  p.repeat = true;
  p.inverse = Transform::Scale(0.25, 0.25);
  Bitmap32 bmp(16, 4);
  Rasterizer r(bmp.View());
  Path path;
  path.AddRect(0, 0, 16, 4);
  r.Fill(path, FillRule::NonZero, p);
  EXPECT_EQ(bmp.Pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(bmp.Pixel(5, 1), 0xFF00FF00u);
  EXPECT_EQ(bmp.Pixel(9, 1), 0xFFFF0000u) << "repeats";
}


// ------------------------------------------------------------------ random scenes

// A reproducible scene of overlapping random polygons: translucent and
// opaque colours, both fill rules, a gradient, clips, geometry off the canvas.
void DrawRandomScene(Rasterizer& r, uint32_t seed, int width, int height) {
  std::mt19937 rng(seed);
  auto coord = [&](int extent) { return double(int(rng() % uint32_t(extent * 2 * 16)) - extent * 8) / 16.0 + extent * 0.25; };
  Path p;
  for (int i = 0; i < 60; ++i) {
    p.Clear();
    int contours = 1 + int(rng() % 2);
    for (int c = 0; c < contours; ++c) {
      int n = 3 + int(rng() % 7);
      double cx = coord(width), cy = coord(height);
      double size = 2 + rng() % 60;
      for (int k = 0; k < n; ++k) {
        double x = cx + (double(rng() % 1024) / 1024 - 0.5) * 2 * size;
        double y = cy + (double(rng() % 1024) / 1024 - 0.5) * 2 * size;
        if (k == 0) p.MoveTo(x, y);
        else p.LineTo(x, y);
      }
    }
    Paint paint;
    uint8_t alpha = rng() % 3 == 0 ? uint8_t(rng() % 256) : 255;
    paint.color = Premultiply({uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), alpha});
    if (i % 17 == 5) {
      paint.kind = Paint::Kind::LinearGradient;
      auto ramp = std::make_shared<std::vector<uint32_t>>(256);
      for (uint32_t k = 0; k < 256; ++k) (*ramp)[k] = Premultiply({uint8_t(k), uint8_t(255 - k), 40, uint8_t(128 + k / 2)});
      paint.ramp = ramp;
      paint.inverse = Transform{256, 0, 0, 256, -16384, 0};
    }
    if (i % 7 == 3) {
      int x0 = int(rng() % uint32_t(width)), y0 = int(rng() % uint32_t(height));
      int x1 = width / 2 + int(rng() % uint32_t(width));
      r.SetClip(x0, y0, x1, height);
    } else {
      r.ResetClip();
    }
    r.Fill(p, i % 2 ? FillRule::EvenOdd : FillRule::NonZero, paint);
  }
}

[[maybe_unused]] uint64_t PixelHash(const Bitmap32& b) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the pixel words
  for (uint32_t p : b.Data()) {
    h ^= p;
    h *= 1099511628211ull;
  }
  return h;
}

struct SceneCase {
  uint32_t seed;
  int width, height;
  uint64_t hash;  // of the pixels drawn fill by fill, taken before fills were batched
};

class RandomScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(RandomScene, BatchedBandsGiveExactlyThePixelsOfDrawingEachFillAtOnce) {
  const SceneCase& c = GetParam();
  Bitmap32 single(c.width, c.height), batched(c.width, c.height), flushedMidway(c.width, c.height);
  {
    Rasterizer r(single.View());
    DrawRandomScene(r, c.seed, c.width, c.height);
  }
  {
    Rasterizer r(batched.View());
    r.BeginBatch();
    DrawRandomScene(r, c.seed, c.width, c.height);
    r.EndBatch();
  }
  {
    // A flush in the middle, then more fills recorded into the same rasteriser.
    Rasterizer r(flushedMidway.View());
    r.BeginBatch();
    DrawRandomScene(r, c.seed, c.width, c.height);
    r.Flush();
    DrawRandomScene(r, c.seed + 100, c.width, c.height);
    r.EndBatch();
    Bitmap32 reference(c.width, c.height);
    Rasterizer ref(reference.View());
    DrawRandomScene(ref, c.seed, c.width, c.height);
    DrawRandomScene(ref, c.seed + 100, c.width, c.height);
    EXPECT_TRUE(flushedMidway.Data() == reference.Data());
  }
  EXPECT_TRUE(batched.Data() == single.Data());
  size_t covered = 0;
  for (uint32_t p : single.Data()) covered += p != 0;
  EXPECT_GT(covered, single.Data().size() / 4);
#if FLT_EVAL_METHOD == 0
  // Where doubles are computed as doubles (not in x87 extended precision),
  // the pixels are the very ones the rasteriser has always produced.
  EXPECT_EQ(PixelHash(single), c.hash);
#endif
}

INSTANTIATE_TEST_SUITE_P(Raster, RandomScene,
                         ::testing::Values(SceneCase{1, 160, 120, 0xa712d84fc4fa156dull},
                                           SceneCase{2, 97, 203, 0x1ac7d297a7f1a4a1ull},
                                           SceneCase{3, 640, 90, 0x9d609be77e0de187ull}));

}  // namespace
