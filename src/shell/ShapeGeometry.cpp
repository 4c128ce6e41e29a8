/*
 * Turns the alpha bytes of a 32-bit buffer into run rectangles or a bounding box, and works out
 * where a sprite or a centred movie is placed. Rows are reached as topRow + stride * y, so
 * bottom-up and top-down buffers share one path. The scans step over 16 pixels at a time and
 * finish the rest of a row pixel by pixel. Rectangles are half-open: right and bottom lie one past
 * the last pixel. Nothing is kept between calls.
 */
#include "shell/ShapeGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrun::shell {
namespace {

inline bool Opaque(const std::uint8_t* row, std::int32_t x) { return row[4 * x + 3] != 0; }

// Bit i set when pixel x + i (of 16) is opaque.
inline std::uint32_t OpaqueMask16(const std::uint8_t* row, std::int32_t x) {
#if defined(__SSE2__)
  const auto* p = reinterpret_cast<const __m128i*>(row + 4 * x);
  // The shift leaves alpha alone in each 32-bit lane. Its range of 0 to 255 passes both saturating
  // packs unchanged, and the order a, b, c, d makes byte i belong to pixel x + i.
  const __m128i a = _mm_srli_epi32(_mm_loadu_si128(p + 0), 24);
  const __m128i b = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
  const __m128i c = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24);
  const __m128i d = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
  const __m128i alphas = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  const auto transparent = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(alphas, _mm_setzero_si128())));
  return ~transparent & 0xFFFFu;
#else
  std::uint32_t m = 0;
  for (int i = 0; i < 16; ++i) m |= static_cast<std::uint32_t>(row[4 * (x + i) + 3] != 0) << i;
  return m;
#endif
}

// True when any of the 16 pixels from x is opaque.
inline bool AnyOpaque16(const std::uint8_t* row, std::int32_t x) {
#if defined(__SSE2__)
  const auto* p = reinterpret_cast<const __m128i*>(row + 4 * x);
  // Alpha bytes ORed together are zero only if each of them is zero, so one comparison per lane
  // answers for four pixels.
  const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                   _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
  const __m128i alpha = _mm_and_si128(any, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) != 0xFFFF;
#else
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) bits |= row[4 * (x + i) + 3];
  return bits != 0;
#endif
}

// The builtin is undefined for 0, so callers must test for zero bits first.
inline int CountTrailingZeros(std::uint32_t v) { return __builtin_ctz(v); }

// Searches x0 up to but not including x1 and returns -1 if nothing is opaque or the range is
// empty. The block loop stops at the start of the block with a hit, and the pixel loop finds the
// place: with x0 = 0 and pixel 20 opaque, it resumes at 16.
std::int32_t FindFirstOpaque(const std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
  std::int32_t x = x0;
  for (; x + 16 <= x1; x += 16)
    if (AnyOpaque16(row, x)) break;
  for (; x < x1; ++x)
    if (Opaque(row, x)) return x;
  return -1;
}

// Mirror of FindFirstOpaque: x is the exclusive end of what is still unsearched, so the pixel
// tested is x - 1.
std::int32_t FindLastOpaque(const std::uint8_t* row, std::int32_t x0, std::int32_t x1) {
  std::int32_t x = x1;
  for (; x - 16 >= x0; x -= 16)
    if (AnyOpaque16(row, x - 16)) break;
  for (; x > x0; --x)
    if (Opaque(row, x - 1)) return x - 1;
  return -1;
}

}  // namespace

PixelView PixelView::BottomUp(const void* bits, std::int32_t width, std::int32_t height) {
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * 4;
  const auto* base = static_cast<const std::uint8_t*>(bits);
  // For width 4 and height 3 the top row starts at byte 32 and the stride is -16, so y = 2 lands
  // on the first byte. Without rows the base is kept, as the formula would point before the
  // buffer.
  return PixelView{height > 0 ? base + rowBytes * (height - 1) : base, -rowBytes, width, height};
}

PixelView PixelView::TopDown(const void* bits, std::int32_t width, std::int32_t height) {
  return PixelView{static_cast<const std::uint8_t*>(bits), static_cast<std::ptrdiff_t>(width) * 4, width, height};
}

std::optional<std::vector<Rect>> RegionFromAlpha(const PixelView& pixels, const std::optional<Rect>& scan) {
  if (pixels.width > kMaxRegionWidth) return std::nullopt;
  std::vector<Rect> runs;
  Rect area{0, 0, pixels.width, pixels.height};
  if (scan) {
    area.left = std::max(area.left, scan->left);
    area.top = std::max(area.top, scan->top);
    area.right = std::min(area.right, scan->right);
    area.bottom = std::min(area.bottom, scan->bottom);
  }
  if (area.IsEmpty() || pixels.topRow == nullptr) return runs;
  // The offset comes from the scan area as given, not as clipped: with scan->left = -10, buffer
  // column 0 comes out at 10.
  const std::int32_t dx = scan ? scan->left : 0;
  const std::int32_t dy = scan ? scan->top : 0;
  runs.reserve(static_cast<std::size_t>(area.Height()) * 2);

  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* row = pixels.topRow + pixels.stride * y;
    // The run state carries over from block to block and into the tail loop, so a run crossing a
    // 16-pixel boundary stays one rectangle.
    bool inRun = false;
    std::int32_t runStart = 0;
    auto close = [&](std::int32_t end) { runs.push_back(Rect{runStart - dx, y - dy, end - dx, y + 1 - dy}); };
    std::int32_t x = area.left;
    for (; x + 16 <= area.right; x += 16) {
      // Transparent stretches (most of a shaped movie's buffer) cost one OR
      // of four loads per 16 pixels.
      if (!inRun && !AnyOpaque16(row, x)) continue;
      const std::uint32_t bits = OpaqueMask16(row, x);
      if (bits == (inRun ? 0xFFFFu : 0u)) continue;  // the run state does not change in this block
      int pos = 0;
      // Each pass jumps to the next change of state. With x = 32 and bits 0x00F0, a run starts at
      // 36, the first gap after it is at pos 8, and the run closes at 40.
      while (pos < 16) {
        if (inRun) {
          const std::uint32_t gaps = (~bits & 0xFFFFu) >> pos;
          if (gaps == 0) break;
          pos += CountTrailingZeros(gaps);
          close(x + pos);
          inRun = false;
        } else {
          const std::uint32_t opaque = bits >> pos;
          if (opaque == 0) break;
          pos += CountTrailingZeros(opaque);
          runStart = x + pos;
          inRun = true;
        }
      }
    }
    for (; x < area.right; ++x) {
      const bool opaque = Opaque(row, x);
      if (opaque && !inRun) {
        runStart = x;
        inRun = true;
      } else if (!opaque && inRun) {
        close(x);
        inRun = false;
      }
    }
    // A run that reaches the edge has met no transparent pixel to close it.
    if (inRun) close(area.right);
  }
  return runs;
}

Rect OpaqueBounds(const PixelView& pixels) {
  if (pixels.topRow == nullptr || pixels.width <= 0 || pixels.height <= 0) return {};
  auto row = [&](std::int32_t y) { return pixels.topRow + pixels.stride * y; };
  std::int32_t top = 0;
  std::int32_t left = -1;
  for (; top < pixels.height; ++top) {
    left = FindFirstOpaque(row(top), 0, pixels.width);
    if (left >= 0) break;
  }
  // No row had an opaque pixel. Past this point row top has one, so the search from below stops at
  // that row at the latest.
  if (left < 0) return {};
  std::int32_t bottom = pixels.height;
  std::int32_t lastRight = -1;
  for (; bottom > top; --bottom) {
    lastRight = FindLastOpaque(row(bottom - 1), 0, pixels.width);
    if (lastRight >= 0) break;
  }
  // The last opaque row alone is not enough, since the first may reach further right; the + 1
  // makes the edge exclusive.
  std::int32_t right = std::max(lastRight, FindLastOpaque(row(top), 0, pixels.width)) + 1;
  left = std::min(left, FindFirstOpaque(row(bottom - 1), 0, pixels.width));
  // Between the first and last opaque rows only the parts outside the box
  // found so far can widen it.
  for (std::int32_t y = top + 1; y < bottom - 1; ++y) {
    const std::uint8_t* r = row(y);
    if (left > 0) {
      const std::int32_t l = FindFirstOpaque(r, 0, left);
      if (l >= 0) left = l;
    }
    if (right < pixels.width) {
      const std::int32_t rr = FindLastOpaque(r, right, pixels.width);
      if (rr >= 0) right = rr + 1;
    }
  }
  return Rect{left, top, right, bottom};
}

std::optional<Rect> SpriteWindowRect(const SpriteLayout& layout, const SpriteBounds& b) {
  float L = static_cast<float>(layout.monitor.left);
  float T = static_cast<float>(layout.monitor.top);
  const auto W = static_cast<float>(layout.controlWidth);
  const auto H = static_cast<float>(layout.controlHeight);
  const auto w = static_cast<float>(layout.stageWidthTwips);
  const auto h = static_cast<float>(layout.stageHeightTwips);
  auto trunc = [](float v) { return static_cast<std::int32_t>(std::trunc(v)); };
  auto round = [](float v) { return static_cast<std::int32_t>(std::nearbyint(v)); };  // ties to even
  // The limit keeps the later casts within the 32-bit range; NaN and infinity fail too.
  auto finite = [](float v) { return std::isfinite(v) && std::fabs(v) < 2.0e9f; };

  switch (layout.scaleMode) {
    case 0:
    case 2: {
      if (w <= 0 || h <= 0) return std::nullopt;
      // Scale from stage pixels to control pixels, at 20 twips to a pixel.
      float k = W * 20.0f / w;
      if (layout.scaleMode == 0) {
        const float k2 = H * 20.0f / h;
        if (k > k2) {
          // The height limits the scale, so half the spare width moves the left edge. An 800 by
          // 600 control with an 8000 by 8000 twip stage gives k = 2 and k2 = 1.5, a shift of 100
          // and a movie 600 wide.
          L += static_cast<float>(trunc((k - k2) * W / (2.0f * k)));
          k = k2;
        } else if (k2 > 0) {
          T += static_cast<float>(trunc((k2 - k) * H / 2.0f / k2));
        }
      }
      const float values[] = {b.xMin * k, b.xMax * k, b.yMin * k, b.yMax * k};
      for (float v : values)
        if (!finite(v)) return std::nullopt;
      const auto li = static_cast<std::int32_t>(L), ti = static_cast<std::int32_t>(T);
      // Left and top are cut toward zero, right and bottom rounded: scaled values 10.7 and 20.6
      // with li = 100 give 110 and 121.
      return Rect{li + trunc(values[0]), ti + trunc(values[2]), li + round(values[1]), ti + round(values[3])};
    }
    case 3: {
      // The stage is centred unscaled: 11000 twips are 550 pixels, so a monitor 1920 wide leaves
      // 685 on the left. A stage larger than the monitor gives a negative offset.
      const std::int32_t li = layout.monitor.left + (layout.monitor.Width() - layout.stageWidthTwips / 20) / 2;
      const std::int32_t ti = layout.monitor.top + (layout.monitor.Height() - layout.stageHeightTwips / 20) / 2;
      const float values[] = {b.xMin, b.xMax, b.yMin, b.yMax};
      for (float v : values)
        if (!finite(v)) return std::nullopt;
      return Rect{li + trunc(b.xMin), ti + trunc(b.yMin), li + round(b.xMax), ti + round(b.yMax)};
    }
    default:
      return std::nullopt;
  }
}

Rect CentredMovieRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::int32_t movieWidth, std::int32_t movieHeight) {
  Rect r;
  // A movie larger than the area starts at the area's corner and runs over the far side: 800 in a
  // width of 640 gives x, not x - 80.
  r.left = std::max(x + (width - movieWidth) / 2, x);
  r.top = std::max(y + (height - movieHeight) / 2, y);
  r.right = std::max(r.left + movieWidth, r.left);
  r.bottom = std::max(r.top + movieHeight, r.top);
  return r;
}

std::vector<Rect> BlackBars(const Rect& I, const Rect& M) {
  // Corners and sides around the movie, anticlockwise from the top left. A 640 by 360 movie at y =
  // 60 in a 640 by 480 area leaves only the bottom and top bars, as the other pieces have no
  // width.
  const Rect all[] = {{I.left, I.top, M.left, M.top},     {I.left, M.top, M.left, M.bottom},
                      {I.left, M.bottom, M.left, I.bottom}, {M.left, M.bottom, M.right, I.bottom},
                      {M.right, M.bottom, I.right, I.bottom}, {M.right, M.top, I.right, M.bottom},
                      {M.right, I.top, I.right, M.top},     {M.left, I.top, M.right, M.top}};
  std::vector<Rect> bars;
  for (const Rect& r : all)
    if (!r.IsEmpty()) bars.push_back(r);
  return bars;
}

}  // namespace kestrun::shell
