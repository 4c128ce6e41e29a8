// Whole movies drawn by one renderer: a reproducible scene with every kind of
// fill, strokes of several widths, sprites with colour transforms and masks
// (nested, inside sprites). The pixels are pinned by checksums taken from the
// straightforward renderer, so that faster drawing stays pixel for pixel the
// same, and a renderer drawing several canvases in turn keeps nothing from one
// to the next.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <set>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;

constexpr int kTw = 20;
constexpr int kStageW = 240, kStageH = 180;

class SceneBuilder {
 public:
  explicit SceneBuilder(MovieWriter& w) : w_(w), rng_(7) {
    std::vector<Rgba> px;
    for (int i = 0; i < 16; ++i) px.push_back({uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), uint8_t(i % 5 == 0 ? 96 : 255)});
    bitmap_ = w_.DefineBitmap(4, 4, px, true);
  }

  int Uni(int a, int b) { return a + int(rng_() % uint32_t(b - a + 1)); }

  FillStyle RandomFill() {
    FillStyle f;
    switch (Uni(0, 5)) {
      case 0:
      case 1:
        f.color = {uint8_t(rng_()), uint8_t(rng_()), uint8_t(rng_()), uint8_t(Uni(0, 2) == 0 ? Uni(30, 220) : 255)};
        break;
      case 2:
      case 3: {
        f.type = Uni(0, 1) ? FillStyle::LinearGradient : FillStyle::RadialGradient;
        f.gradient = {{0, {255, 0, 0, 255}}, {uint8_t(Uni(40, 200)), {0, 255, 0, uint8_t(Uni(60, 255))}}, {255, {0, 0, 255, 255}}};
        double k = Uni(20, 80) * kTw / 32768.0, a = Uni(0, 628) / 100.0;
        f.matrix = Transform{k * std::cos(a), k * std::sin(a), -k * std::sin(a), k * std::cos(a), 0, 0}.ToMatrix();
        break;
      }
      default:
        f.type = Uni(0, 1) ? FillStyle::RepeatingBitmap : FillStyle::ClippedBitmap;
        f.bitmapId = bitmap_;
        f.matrix = Transform{Uni(2, 9) * kTw * 1.0, 0.4 * kTw, 0, Uni(2, 9) * kTw * 1.0, 0, 0}.ToMatrix();
    }
    return f;
  }

  // A circle, box, star or curved blob centred on (0, 0), maybe outlined.
  uint16_t RandomShape() {
    ShapeBuilder b;
    uint32_t fill = b.AddFill(RandomFill());
    static const uint16_t kWidths[] = {0, 0, 20, 60, 150};
    uint16_t width = kWidths[Uni(0, 4)];
    uint32_t line = width ? b.AddLine(width, {uint8_t(rng_()), 0, uint8_t(rng_()), uint8_t(Uni(0, 1) ? 255 : 140)}) : 0;
    int r = Uni(4, 50) * kTw;
    switch (Uni(0, 3)) {
      case 0: b.AddCircle(0, 0, r, fill, line); break;
      case 1: b.AddRect(-r, -r / 2, 2 * r, r, fill, line); break;
      case 2: {
        std::vector<ShapeBuilder::Segment> segs;
        for (int k = 1; k <= 10; ++k) {
          double a = M_PI * k / 5, rr = k % 2 ? r * 0.4 : r;
          segs.push_back({false, 0, 0, int32_t(rr * std::sin(a)), int32_t(-rr * std::cos(a))});
        }
        b.AddPath(0, -r, segs, true, fill, line);
        break;
      }
      default: {
        // Relative quadratic curves around a lopsided blob.
        std::vector<ShapeBuilder::Segment> segs{{true, r, 0, r, r}, {true, 0, r / 2, -2 * r, 0}, {true, -r / 3, -r, r, -r}};
        b.AddPath(0, -r / 2, segs, true, fill, line);
      }
    }
    return w_.DefineShape(b);
  }

  Matrix RandomPlace(int w, int h) {
    double a = Uni(0, 628) / 100.0, s = Uni(50, 150) / 100.0;
    return Transform{s * std::cos(a), s * std::sin(a), -s * std::sin(a), s * std::cos(a), Uni(-20, w + 20) * 1.0 * kTw,
                     Uni(-20, h + 20) * 1.0 * kTw}
        .ToMatrix();
  }

  template <class T>
  void Place(T& timeline, uint16_t depth, uint16_t id, const Matrix& m, uint16_t clipDepth = 0,
             std::optional<ColorTransform> cx = {}) {
    PlaceObject p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = m;
    if (clipDepth) p.clipDepth = clipDepth;
    p.colorTransform = cx;
    timeline.Place(p);
  }

  // A sprite of a few shapes, the middle ones behind a mask of its own.
  uint16_t MaskedSprite() {
    SpriteWriter s(8);
    for (uint16_t d = 1; d <= 8; ++d) {
      if (d == 3) Place(s, d, RandomShape(), RandomPlace(60, 60), 6);
      else Place(s, d, RandomShape(), RandomPlace(60, 60));
    }
    s.ShowFrame();
    return w_.DefineSprite(s);
  }

 private:
  MovieWriter& w_;
  std::mt19937 rng_;
  uint16_t bitmap_ = 0;
};

std::shared_ptr<Movie> BuildScene() {
  MovieWriter w(8, Rect{0, kStageW * kTw, 0, kStageH * kTw}, 12);
  w.SetBackground({20, 40, 60, 255});
  SceneBuilder b(w);
  uint16_t depth = 1;
  for (int i = 0; i < 30; ++i) b.Place(w, depth++, b.RandomShape(), b.RandomPlace(kStageW, kStageH));
  // A mask over shapes and over sprites that carry masks of their own.
  b.Place(w, depth, b.RandomShape(), Transform{3, 0.5, -0.5, 3, 120.0 * kTw, 90.0 * kTw}.ToMatrix(), uint16_t(depth + 8));
  ++depth;
  for (int i = 0; i < 8; ++i) {
    ColorTransform cx;
    cx.multR = int16_t(b.Uni(64, 256));
    cx.multA = int16_t(b.Uni(128, 256));
    cx.addB = int16_t(b.Uni(0, 80));
    uint16_t id = i % 3 == 0 ? b.MaskedSprite() : b.RandomShape();
    b.Place(w, depth++, id, b.RandomPlace(kStageW, kStageH), 0, cx);
  }
  for (int i = 0; i < 3; ++i) {
    ColorTransform half;
    half.multA = 128;
    b.Place(w, depth++, b.MaskedSprite(), b.RandomPlace(kStageW, kStageH), 0, half);
  }
  for (int i = 0; i < 10; ++i) b.Place(w, depth++, b.RandomShape(), b.RandomPlace(kStageW, kStageH));
  w.ShowFrame();
  return LoadMovie(w.Finish(false));
}

[[maybe_unused]] uint64_t PixelHash(const Bitmap32& b) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over the pixel words
  for (uint32_t p : b.Data()) {
    h ^= p;
    h *= 1099511628211ull;
  }
  return h;
}

struct SceneView {
  int width, height;
  bool opaque;
  uint64_t hash;  // of the pixels drawn by the straightforward renderer
};

class RenderedScene : public ::testing::TestWithParam<SceneView> {};

TEST_P(RenderedScene, PixelsStayThoseOfTheStraightforwardRendererOnEveryRedraw) {
  const SceneView& c = GetParam();
  auto movie = BuildScene();
  Stage stage(movie);
  stage.Start();
  Renderer renderer;
  auto draw = [&](int width, int height, bool opaque) {
    StageView view;
    view.SetStage(movie->header.frameSize);
    view.SetViewport(width, height);
    Bitmap32 bmp(width, height);
    RenderOptions o;
    o.opaque = opaque;
    o.background = movie->backgroundColor.value_or(Rgba{255, 255, 255, 255});
    renderer.RenderStage(stage, view, bmp.View(), o);
    return bmp;
  };
  Bitmap32 first = draw(c.width, c.height, c.opaque);
  // Another canvas of another size in between, then the same one again.
  Bitmap32 other = draw(c.height + 37, c.width / 2 + 5, !c.opaque);
  Bitmap32 again = draw(c.width, c.height, c.opaque);
  EXPECT_TRUE(first.Data() == again.Data());
  size_t covered = 0;
  for (uint32_t p : first.Data()) covered += p != 0;
  EXPECT_GT(covered, first.Data().size() / 3);
  std::set<uint32_t> colours(first.Data().begin(), first.Data().end());
  EXPECT_GT(colours.size(), size_t(c.width + c.height)) << "anti-aliased edges, gradients and translucent fills";
#if FLT_EVAL_METHOD == 0
  // Where doubles are computed as doubles (not in x87 extended precision).
  EXPECT_EQ(PixelHash(first), c.hash) << std::hex << PixelHash(first);
#endif
}

INSTANTIATE_TEST_SUITE_P(Renderer, RenderedScene,
                         ::testing::Values(SceneView{240, 180, false, 0xd7c426e9721a447aull},
                                           SceneView{240, 180, true, 0x3634df7736b69523ull},
                                           SceneView{517, 301, false, 0xa17e6f20751ab310ull},
                                           SceneView{97, 203, true, 0x05bf493ed4b9b123ull}));

}  // namespace
