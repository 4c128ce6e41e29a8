// One tick of standing on other windows on a 1920 x 1080 desktop of 50
// windows, against a plain enumeration of the same 50 windows: the tick
// reads the windows across its column once and answers every row from them.
// Run with --benchmark_repetitions: min, median and max are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "SimulatedDesktop.h"
#include "shell/movement/Movement.h"

namespace {

using kestrun::testing::SimulatedDesktop;
namespace mv = kestrun::shell::movement;

void Populate(SimulatedDesktop& desk) {
  desk.workArea = desk.desktop = {0, 0, 1920, 1080};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> x(0, 1700), y(200, 1000), w(100, 600), h(80, 400);
  while (desk.stack.size() < 50) {
    const int left = x(rng), top = y(rng);
    desk.Add({left, top, left + w(rng), top + h(rng)});
  }
  desk.Toy() = {900, 0, 1000, 100};
}

void BM_EnumerateWindows(benchmark::State& state) {
  SimulatedDesktop desk;
  Populate(desk);
  std::vector<mv::StackEntry> stack;
  for (auto _ : state) {
    stack.clear();
    desk.TopLevelWindows(stack);
    benchmark::DoNotOptimize(stack.data());
  }
}

// What one row of a row-by-row search would cost: the enumeration and the
// window under one point.
void BM_EnumerateAndFindTheWindowUnderAPoint(benchmark::State& state) {
  SimulatedDesktop desk;
  Populate(desk);
  mv::Movement::StackView view;
  for (auto _ : state) {
    view.stack.clear();
    desk.TopLevelWindows(view.stack);
    benchmark::DoNotOptimize(view.TopAt({950, 600}));
  }
}

void BM_OnTopOfWindowsTick(benchmark::State& state) {
  SimulatedDesktop desk;
  Populate(desk);
  desk.record = false;
  mv::RandomSource random;
  std::int32_t kind = 2, paramA = 5, paramB = 0, paramC = 5;
  mv::Movement movement{mv::MovementSettings{&kind, &paramA, &paramB, &paramC}, desk, desk, desk, random};
  for (auto _ : state) {
    // Every tick a fresh fall from the top: the longest landing search.
    desk.Toy() = {900, 0, 1000, 100};
    movement.State().fallPhase = 0;
    movement.State().stepY = 0;
    movement.Tick();
  }
}

// The same tick on a desktop of the toy alone: what a tick costs besides
// reading the windows.
void BM_OnTopOfWindowsTickAlone(benchmark::State& state) {
  SimulatedDesktop desk;
  desk.workArea = desk.desktop = {0, 0, 1920, 1080};
  desk.record = false;
  mv::RandomSource random;
  std::int32_t kind = 2, paramA = 5, paramB = 0, paramC = 5;
  mv::Movement movement{mv::MovementSettings{&kind, &paramA, &paramB, &paramC}, desk, desk, desk, random};
  for (auto _ : state) {
    desk.Toy() = {900, 0, 1000, 100};
    movement.State().fallPhase = 0;
    movement.State().stepY = 0;
    movement.Tick();
  }
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_EnumerateWindows)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_EnumerateAndFindTheWindowUnderAPoint)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_OnTopOfWindowsTick)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK(BM_OnTopOfWindowsTickAlone)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max);
BENCHMARK_MAIN();
