// Compositing the control's premultiplied frame straight into a host's
// 32-bit pixels, with the arithmetic of the system's per-pixel-alpha blit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrun::control {

// One premultiplied BGRA pixel over another, as AlphaBlend with AC_SRC_OVER,
// constant alpha 255 and AC_SRC_ALPHA gives it (measured under Wine): each
// channel, alpha included, becomes s + (d * (255 - sa) + 127) / 255. With a
// premultiplied source no channel exceeds 255. A source that is not
// premultiplied (GDI output with alpha 0) can reach 256..510; the ninth bit
// then lands on the lowest bit of the next channel up (bitwise or), and is
// lost above alpha, as the system's blit does.
std::uint32_t BlendOver(std::uint32_t dst, std::uint32_t src);

// Rows of 32-bit pixels; `stride` in bytes between a row and the next one
// down, negative for a bottom-up bitmap walked from its top row.
struct PixelRows {
  std::uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  std::uint32_t* Row(int y) const { return reinterpret_cast<std::uint32_t*>(top + y * stride); }
};
struct ConstPixelRows {
  const std::uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  const std::uint32_t* Row(int y) const { return reinterpret_cast<const std::uint32_t*>(top + y * stride); }
};

// BlendOver of every source pixel of a width x height area onto the
// destination's; a source pixel of 0 leaves its destination pixel as it is,
// a source of alpha 255 replaces it. SSE2 where the processor has it.
void CompositeOver(PixelRows destination, ConstPixelRows source, int width, int height);
// The same with one pixel at a time (the fallback; kept callable for tests).
void CompositeOverScalar(PixelRows destination, ConstPixelRows source, int width, int height);

struct IntRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The part of a blit of a source of `destination`'s size, placed at
// `destination`, that lands within both the target bitmap (0, 0, targetWidth,
// targetHeight) and the clip box; source offsets of that part.
struct CompositeArea {
  int x = 0, y = 0, width = 0, height = 0;  // in the target
  int sourceX = 0, sourceY = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};
CompositeArea ClipComposite(const IntRect& destination, const IntRect& clip, int targetWidth, int targetHeight);

}  // namespace kestrun::control
