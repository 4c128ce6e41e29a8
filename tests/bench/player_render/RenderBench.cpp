// Frames per second of the software renderer on one core: an 800 x 600 stage
// with 200 overlapping anti-aliased shapes (circles, rotated boxes and stars,
// some translucent, some outlined); the same at 1600 x 1200 in opaque mode;
// and shapes in sprites behind masks.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"
#include "tools/swf/SwfWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;

// One of the benchmark's shapes: a circle, a rotated box or a star.
uint16_t DefineRandomShape(MovieWriter& w, std::mt19937& rng, int i) {
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  ShapeBuilder b;
  Rgba c{uint8_t(rng() & 255), uint8_t(rng() & 255), uint8_t(rng() & 255), uint8_t(i % 3 == 0 ? 160 : 255)};
  auto fill = b.AddSolidFill(c);
  uint32_t line = i % 4 == 0 ? b.AddLine(40, {0, 0, 0, 255}) : 0;
  int r = int(uni(20, 70)) * 20;
  switch (i % 3) {
    case 0: b.AddCircle(0, 0, r, fill, line); break;
    case 1: b.AddRect(-r, -r / 2, 2 * r, r, fill, line); break;
    default: {
      std::vector<ShapeBuilder::Segment> segs;
      for (int k = 1; k <= 10; ++k) {
        double a = M_PI * k / 5, rr = k % 2 ? r * 0.45 : r;
        segs.push_back({false, 0, 0, int32_t(rr * std::sin(a)), int32_t(-rr * std::cos(a))});
      }
      b.AddPath(0, -r, segs, true, fill, line);
    }
  }
  return w.DefineShape(b);
}

Matrix RandomPlacement(std::mt19937& rng) {
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  double rot = uni(0, 2 * M_PI);
  return Transform{std::cos(rot), std::sin(rot), -std::sin(rot), std::cos(rot), uni(0, 800) * 20, uni(0, 600) * 20}
      .ToMatrix();
}

std::shared_ptr<Movie> BuildMovie(int shapes) {
  MovieWriter w(8, Rect{0, 800 * 20, 0, 600 * 20}, 30);
  w.SetBackground({255, 255, 255, 255});
  std::mt19937 rng(42);
  for (int i = 0; i < shapes; ++i) {
    uint16_t id = DefineRandomShape(w, rng, i);
    w.PlaceNew(id, uint16_t(i + 1), RandomPlacement(rng));
  }
  w.ShowFrame();
  return LoadMovie(w.Finish(false));
}

// The same kind of shapes in `groups` sprites, each showing its shapes
// through a mask of its own (a large star or circle).
std::shared_ptr<Movie> BuildMaskedMovie(int groups, int shapesPerGroup) {
  MovieWriter w(8, Rect{0, 800 * 20, 0, 600 * 20}, 30);
  w.SetBackground({255, 255, 255, 255});
  std::mt19937 rng(7);
  for (int g = 0; g < groups; ++g) {
    SpriteWriter sprite(8);
    PlaceObject mask;
    mask.depth = 1;
    mask.characterId = DefineRandomShape(w, rng, 3 * g + 2 - g % 2 * 2);  // stars and circles
    mask.matrix = Transform{5, 0, 0, 5, 400.0 * 20, 300.0 * 20}.ToMatrix();
    mask.clipDepth = uint16_t(shapesPerGroup + 1);
    sprite.Place(mask);
    for (int i = 0; i < shapesPerGroup; ++i) {
      PlaceObject p;
      p.depth = uint16_t(i + 2);
      p.characterId = DefineRandomShape(w, rng, i);
      p.matrix = RandomPlacement(rng);
      sprite.Place(p);
    }
    sprite.ShowFrame();
    uint16_t id = w.DefineSprite(sprite);
    w.PlaceNew(id, uint16_t(g + 1), Transform{0.8, 0, 0, 0.8, (g % 4) * 80.0 * 20, (g / 4) * 60.0 * 20}.ToMatrix());
  }
  w.ShowFrame();
  return LoadMovie(w.Finish(false));
}

// Renders the movie's first frame at width × height, once per iteration.
void RenderFrames(benchmark::State& state, const std::shared_ptr<Movie>& movie, int width, int height,
                  bool opaque) {
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(width, height);
  Bitmap32 bmp(width, height);
  Renderer renderer;
  RenderOptions options;
  options.opaque = opaque;
  for (auto _ : state) {
    renderer.RenderStage(stage, view, bmp.View(), options);
    benchmark::DoNotOptimize(bmp.Data().data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Render800x600With200Shapes(benchmark::State& state) { RenderFrames(state, BuildMovie(200), 800, 600, false); }
BENCHMARK(BM_Render800x600With200Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderOpaqueAt2x(benchmark::State& state) { RenderFrames(state, BuildMovie(200), 1600, 1200, true); }
BENCHMARK(BM_RenderOpaqueAt2x)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mask layers: 10 masked sprites of 20 shapes each (the same 200 shapes' worth).
void BM_Render800x600MaskedGroups(benchmark::State& state) {
  RenderFrames(state, BuildMaskedMovie(10, 20), 800, 600, false);
}
BENCHMARK(BM_Render800x600MaskedGroups)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
