/*
 * Pixel arithmetic for the fix-ups, on plain memory with no GDI calls. The merge functions walk
 * the buffers and hand pixels to CompositeTextPixel, which recovers colour and coverage from the
 * same text drawn over white and over black: where the two differ, the target shows through. The
 * rectangle versions also put the temporaries back to their fill values for the next call.
 */
#include "host/DrawingRules.h"

#include <algorithm>

namespace kestrun::host {

int PlayerScreenBits(bool mainWindowExists, std::int32_t fullScreenDisplayMode, int requestedModeDepth) {
  if (!mainWindowExists) return 32;
  // -1 has to be tested before the other negative values, which all give 16.
  if (fullScreenDisplayMode == -1) return requestedModeDepth;
  if (fullScreenDisplayMode < 0) return 16;
  return 32;
}

std::optional<std::size_t> DibPixelIndex(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         int rowOrder) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  // In a 4 by 3 bottom-up bitmap the point (1, 0) is in memory row 2, index 9; top-down it is
  // index 1.
  const std::int32_t row = rowOrder < 0 ? y : height - y - 1;
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

namespace {

// x / 255 rounded to nearest, for x up to 255 * 255.
inline std::uint32_t Div255(std::uint32_t x) {
  // For 255 * 128 = 32640 the sum is 32768, and (32768 + 128) >> 8 gives 128, without a division.
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// One channel: the text's own part plus the part of the target that shows.
inline std::uint32_t ComposeChannel(std::uint32_t onWhite, std::uint32_t onBlack, std::uint32_t below, int shift,
                                    std::uint32_t& showing) {
  const std::uint32_t text = (onBlack >> shift) & 0xFFu;
  const std::uint32_t white = (onWhite >> shift) & 0xFFu;
  showing = white > text ? white - text : 0;  // at most 255 - text
  return (text + Div255(((below >> shift) & 0xFFu) * showing)) << shift;
}

}  // namespace

std::uint32_t CompositeTextPixel(std::uint32_t onWhite, std::uint32_t onBlack, std::uint32_t target) {
  if (onWhite == kUntouchedOnWhite && onBlack == kUntouchedOnBlack) return target;
  // The glyphs' inside, and text over a transparent stage: nothing to blend.
  if (onWhite == onBlack) return onBlack | 0xFF000000u;
  // Shortcut for an empty target, with the same result as the blend below: a half-covered black
  // edge, 0x808080 over white and 0 over black, has 128 showing and becomes 0x7F000000.
  if (target == 0) {
    std::uint32_t leastShowing = 255;
    for (int shift = 0; shift < 24; shift += 8) {
      const std::uint32_t text = (onBlack >> shift) & 0xFFu, white = (onWhite >> shift) & 0xFFu;
      leastShowing = std::min(leastShowing, white > text ? white - text : 0);
    }
    return (onBlack & 0x00FFFFFFu) | ((255 - leastShowing) << 24);
  }
  std::uint32_t s0, s1, s2;
  const std::uint32_t colour = ComposeChannel(onWhite, onBlack, target, 0, s0) |
                               ComposeChannel(onWhite, onBlack, target, 8, s1) |
                               ComposeChannel(onWhite, onBlack, target, 16, s2);
  // One alpha serves three channels, so the most covered one decides. The same edge over opaque
  // white gives channels of 128 and an alpha of 127 + 128 = 255.
  const std::uint32_t leastShowing = std::min(s0, std::min(s1, s2));
  return colour | ((255 - leastShowing + Div255((target >> 24) * leastShowing)) << 24);
}

void MergeTextPixels(const std::uint32_t* onWhite, const std::uint32_t* onBlack, std::uint32_t* target,
                     std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) target[i] = CompositeTextPixel(onWhite[i], onBlack[i], target[i]);
}

void MergeTextPixelsInRect(std::uint32_t* onWhite, std::uint32_t* onBlack, std::uint32_t* target, std::int32_t width,
                           std::int32_t left, std::int32_t firstRow, std::int32_t right, std::int32_t endRow) {
  for (std::int32_t row = firstRow; row < endRow; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    for (std::int32_t x = left; x < right; ++x) {
      const std::size_t i = at + static_cast<std::size_t>(x);
      if (onWhite[i] == kUntouchedOnWhite && onBlack[i] == kUntouchedOnBlack) continue;
      target[i] = CompositeTextPixel(onWhite[i], onBlack[i], target[i]);
      onWhite[i] = kUntouchedOnWhite;
      onBlack[i] = kUntouchedOnBlack;
    }
  }
}

void MergeOneDrawTextPixelsInRect(std::uint32_t* drawn, std::uint32_t textPixel, std::uint32_t* target,
                                  std::int32_t width, std::int32_t left, std::int32_t firstRow, std::int32_t right,
                                  std::int32_t endRow) {
  const std::uint32_t mask = textPixel & 0x00FFFFFFu;
  // Must equal the value the bitmap was filled with: 0xFFFFFFFF under black text, 0xFF000000 under
  // white.
  const std::uint32_t fill = (~mask & 0x00FFFFFFu) | 0xFF000000u;
  for (std::int32_t row = firstRow; row < endRow; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    for (std::int32_t x = left; x < right; ++x) {
      const std::size_t i = at + static_cast<std::size_t>(x);
      const std::uint32_t d = drawn[i];
      if (d == fill) continue;
      // Derives the draw that was left out. Black text over black would have all channels 0, which
      // is d & 0; white over white would have them all 0xFF, which is d | 0xFFFFFF.
      target[i] = CompositeTextPixel(d | mask, d & mask, target[i]);
      drawn[i] = fill;
    }
  }
}

}  // namespace kestrun::host
