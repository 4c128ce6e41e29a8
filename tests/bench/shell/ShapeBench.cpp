// RegionFromAlpha and OpaqueBounds over a full-HD drawing buffer: a round
// character on a transparent stage (the usual shaped projector), a fully
// transparent frame, and a worst case of single-pixel runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/ShapeGeometry.h"

using namespace kestrun::shell;

namespace {

constexpr std::int32_t kW = 1920, kH = 1080;

enum class Picture { Circle, Clear, Stripes };

std::vector<std::uint8_t> Make(Picture p) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 4, 0);
  for (std::int32_t y = 0; y < kH; ++y)
    for (std::int32_t x = 0; x < kW; ++x) {
      bool opaque = false;
      if (p == Picture::Circle) {
        const std::int64_t dx = x - kW / 2, dy = y - kH / 2;
        opaque = dx * dx + dy * dy < 400LL * 400;
      } else if (p == Picture::Stripes) {
        opaque = (x % 2) == 0;
      }
      if (opaque) px[(static_cast<std::size_t>(y) * kW + x) * 4 + 3] = 255;
    }
  return px;
}

void BM_RegionFromAlpha(benchmark::State& state) {
  const auto px = Make(static_cast<Picture>(state.range(0)));
  // The region code only handles 4096-wide buffers; 1920 is well inside.
  const PixelView view = PixelView::BottomUp(px.data(), kW, kH);
  for (auto _ : state) {
    auto runs = RegionFromAlpha(view, std::nullopt);
    benchmark::DoNotOptimize(runs);
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OpaqueBounds(benchmark::State& state) {
  const auto px = Make(static_cast<Picture>(state.range(0)));
  const PixelView view = PixelView::BottomUp(px.data(), kW, kH);
  for (auto _ : state) {
    Rect r = OpaqueBounds(view);
    benchmark::DoNotOptimize(r);
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

// What merely reading the whole buffer costs on this machine: the ceiling
// for any full scan of it. The platform's memchr (vectorised) looks for a
// byte the clear buffer does not hold, so it reads every byte once.
void BM_ReadWholeBuffer(benchmark::State& state) {
  const auto px = Make(Picture::Clear);
  for (auto _ : state) {
    const void* found = std::memchr(px.data(), 0xFF, px.size());
    benchmark::DoNotOptimize(found);
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kW) * kH, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_ReadWholeBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionFromAlpha)->ArgName("circle0_clear1_stripes2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpaqueBounds)->ArgName("circle0_clear1_stripes2")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
