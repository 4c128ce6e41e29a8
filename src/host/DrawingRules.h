// Portable pieces of the drawing fix-ups: what screen depth the player is
// told, where a line pixel lands in a DIB, and how the text GDI drew into a
// temporary bitmap is merged into the real target with full alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrun::host {

// Bits per pixel the player sees for the screen. Before the main window
// exists it is 32; afterwards FullScreenDisplayMode decides: -1 the depth of
// the requested display mode, other negatives 16, 0 or more 32.
int PlayerScreenBits(bool mainWindowExists, std::int32_t fullScreenDisplayMode, int requestedModeDepth);

// Index of pixel (x, y) in a DIB of the given size; rowOrder +1 is bottom-up,
// -1 top-down. nullopt outside the bitmap.
std::optional<std::size_t> DibPixelIndex(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         int rowOrder);

// A pixel value GDI never produces in the temporary bitmap it draws into
// (GDI leaves alpha 0), used to fill it before the text is drawn.
inline constexpr std::uint32_t kUntouchedPixel = 0xFFFFFFFFu;

// Copies every pixel GDI wrote (any value but kUntouchedPixel) into the
// target with alpha 0xFF.
void MergeTextPixels(const std::uint32_t* temp, std::uint32_t* target, std::size_t count);

// Same within memory rows [firstRow, endRow) and columns [left, right) of
// bitmaps `width` pixels wide; afterwards those temp pixels are untouched
// again, so the temporary bitmap can be reused.
void MergeTextPixelsInRect(std::uint32_t* temp, std::uint32_t* target, std::int32_t width, std::int32_t left,
                           std::int32_t firstRow, std::int32_t right, std::int32_t endRow);

// 0x00BBGGRR colour value to an opaque 32-bit DIB pixel (0xFFRRGGBB).
inline std::uint32_t OpaquePixelFromColour(std::uint32_t colour) {
  return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

}  // namespace kestrun::host
