// Composing an 800 × 600 skin and cutting it to the transparent colour
// (the rectangles of the window region), against a plain copy of the same
// pixels in the same run: the region build should stay within three copies.
// Run with --benchmark_repetitions: min, median and max are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/Libshare/FormEdgeGeometry.h"

using namespace kestrun;
namespace skins = kestrun::shell::skins;

namespace {

constexpr std::int32_t kW = 800, kH = 600;
constexpr std::uint32_t kKey = 0xFFFF00FFu;

// A frame whose corners are rounded by the transparent colour and whose
// top edge has a notched pattern, over a background with holes, so the rows
// break into many runs.
skins::BorderScheme Scheme() {
  skins::BorderScheme s;
  s.cornerTop = skins::Picture(40, 30, 0xFF3060A0);
  s.cornerBottom = skins::Picture(40, 20, 0xFF3060A0);
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x)
      if ((40 - x) * (40 - x) + (30 - y) * (30 - y) > 40 * 40) s.cornerTop.At(x, y) = kKey;
  s.edgeTop = skins::Picture(12, 30, 0xFF2050A0);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 6; ++x) s.edgeTop.At(x, y) = kKey;
  s.edgeBottom = skins::Picture(10, 20, 0xFF2050A0);
  s.edgeSide = skins::Picture(8, 16, 0xFF204080);
  s.background = skins::Picture(32, 32, 0xFF101010);
  for (std::int32_t y = 0; y < 32; y += 8)
    for (std::int32_t x = 0; x < 32; x += 8) s.background.At(x, y) = kKey;
  s.transparentColor = 0x00FF00FF;
  s.transparent = true;
  return s;
}

// The edge's composition for a new size, the skin drawn over the form's
// colour and cut, as after every resize: the edge's pictures, the skin and
// the rectangle list are kept from one composition to the next.
void BM_ComposeAndCut(benchmark::State& state) {
  const skins::BorderScheme s = Scheme();
  const auto ranges = formedge::ToleranceRanges(s.transparentColor, s.transparentColorTolerance);
  formedge::ComposedEdge edge;
  skins::Picture skin;
  std::vector<shell::Rect> runs;
  for (auto _ : state) {
    formedge::Compose(s, kW, kH, edge);
    formedge::RenderSkin(s, edge, true, 0xFFC0C0C0u, skin);
    formedge::OpaqueRuns(skin.View(), ranges, runs);
    benchmark::DoNotOptimize(runs.data());
  }
  state.counters["rectangles"] = static_cast<double>(runs.size());
}

// The same with fresh pictures and list each time.
void BM_ComposeAndCutFresh(benchmark::State& state) {
  const skins::BorderScheme s = Scheme();
  const auto ranges = formedge::ToleranceRanges(s.transparentColor, s.transparentColorTolerance);
  for (auto _ : state) {
    const auto edge = formedge::Compose(s, kW, kH);
    const skins::Picture skin = formedge::RenderSkin(s, *edge, true, 0xFFC0C0C0u);
    const auto runs = formedge::OpaqueRuns(skin.View(), ranges);
    benchmark::DoNotOptimize(runs.data());
  }
}

// The region build alone.
void BM_CutOnly(benchmark::State& state) {
  const skins::BorderScheme s = Scheme();
  const auto edge = formedge::Compose(s, kW, kH);
  const skins::Picture skin = formedge::RenderSkin(s, *edge, true, 0xFFC0C0C0u);
  const auto ranges = formedge::ToleranceRanges(s.transparentColor, s.transparentColorTolerance);
  std::vector<shell::Rect> runs;
  for (auto _ : state) {
    formedge::OpaqueRuns(skin.View(), ranges, runs);
    benchmark::DoNotOptimize(runs.data());
  }
}

// The yardstick: one copy of the same 800 × 600 32-bit pixels.
void BM_PlainCopy(benchmark::State& state) {
  const skins::Picture source(kW, kH, 0xFF808080u);
  skins::Picture target(kW, kH);
  for (auto _ : state) {
    std::memcpy(target.pixels.data(), source.pixels.data(), source.pixels.size() * 4);
    benchmark::DoNotOptimize(target.pixels.data());
    benchmark::ClobberMemory();
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_ComposeAndCut)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_ComposeAndCutFresh)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_CutOnly)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK_MAIN();
