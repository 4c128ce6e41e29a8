// Frames per second of the software renderer on one core: an 800 x 600 stage
// with 200 overlapping anti-aliased shapes (circles, rotated boxes and stars,
// some translucent, some outlined).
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

std::shared_ptr<Movie> BuildMovie(int shapes) {
  MovieWriter w(8, Rect{0, 800 * 20, 0, 600 * 20}, 30);
  w.SetBackground({255, 255, 255, 255});
  std::mt19937 rng(42);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  for (int i = 0; i < shapes; ++i) {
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
    uint16_t id = w.DefineShape(b);
    double rot = uni(0, 2 * M_PI);
    Transform t{std::cos(rot), std::sin(rot), -std::sin(rot), std::cos(rot), uni(0, 800) * 20, uni(0, 600) * 20};
    w.PlaceNew(id, uint16_t(i + 1), t.ToMatrix());
  }
  w.ShowFrame();
  return LoadMovie(w.Finish(false));
}

void BM_Render800x600With200Shapes(benchmark::State& state) {
  auto movie = BuildMovie(200);
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(800, 600);
  Bitmap32 bmp(800, 600);
  Renderer renderer;
  RenderOptions options;
  for (auto _ : state) {
    renderer.RenderStage(stage, view, bmp.View(), options);
    benchmark::DoNotOptimize(bmp.Data().data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render800x600With200Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderOpaqueAt2x(benchmark::State& state) {
  auto movie = BuildMovie(200);
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(1600, 1200);
  Bitmap32 bmp(1600, 1200);
  Renderer renderer;
  RenderOptions options;
  options.opaque = true;
  for (auto _ : state) {
    renderer.RenderStage(stage, view, bmp.View(), options);
    benchmark::DoNotOptimize(bmp.Data().data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOpaqueAt2x)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
