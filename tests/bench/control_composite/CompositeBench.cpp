// The control's composite of an 800 x 600 premultiplied frame into a host's
// bottom-up buffer: a shaped frame (mostly clear, an opaque disc with an
// anti-aliased rim, a half-clear ellipse) and frames all clear, all opaque
// and all translucent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/control/Composite.h"

namespace {

using kestrun::control::CompositeOver;
using kestrun::control::CompositeOverScalar;

constexpr int kWidth = 800, kHeight = 600;

enum Frame { Shaped, Clear, Opaque, Translucent };

std::vector<std::uint32_t> MakeFrame(Frame kind) {
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t p = 0;
      if (kind == Opaque) p = 0xFF204080u;
      if (kind == Translucent) p = 0x80102040u;
      if (kind == Shaped) {
        const double disc = 120.0 - std::hypot(x - 250.0, y - 300.0);
        const double ellipse = std::hypot((x - 550.0) / 1.5, y - 250.0);
        if (disc > 0) {
          const auto a = static_cast<std::uint32_t>(std::min(1.0, disc) * 255.0);
          p = a << 24 | (a * 200 / 255) << 16 | (a / 3) << 8;
        } else if (ellipse < 90.0) {
          p = 0x80004080u;
        }
      }
      frame[static_cast<std::size_t>(y) * kWidth + x] = p;
    }
  }
  return frame;
}

template <void (*Composite)(kestrun::control::PixelRows, kestrun::control::ConstPixelRows, int, int)>
void BM_Composite(benchmark::State& state) {
  const std::vector<std::uint32_t> frame = MakeFrame(static_cast<Frame>(state.range(0)));
  std::vector<std::uint32_t> target(frame.size(), 0x40201008u);
  const std::ptrdiff_t stride = kWidth * 4;
  for (auto _ : state) {
    Composite({reinterpret_cast<std::uint8_t*>(target.data()) + (kHeight - 1) * stride, -stride},
              {reinterpret_cast<const std::uint8_t*>(frame.data()), stride}, kWidth, kHeight);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK_TEMPLATE(BM_Composite, CompositeOver)->ArgName("frame")->DenseRange(Shaped, Translucent);
BENCHMARK_TEMPLATE(BM_Composite, CompositeOverScalar)->ArgName("frame")->DenseRange(Shaped, Translucent);

}  // namespace

BENCHMARK_MAIN();
