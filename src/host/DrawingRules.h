// Portable pieces of the drawing fix-ups: what screen depth the player is
// told, where a line pixel lands in a DIB, and how the text GDI drew into
// temporary bitmaps is put over the real target with the right alpha.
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

// The text is drawn twice, into a temporary bitmap filled white and into one
// filled black. GDI writes alpha 0 on every pixel it draws, so these fill
// values (alpha 0xFF) mark the pixels the text left alone.
inline constexpr std::uint32_t kUntouchedOnWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kUntouchedOnBlack = 0xFF000000u;

// Puts one text pixel over a premultiplied target pixel. Per channel, what
// GDI drew over black is the text's own contribution and the difference to
// what it drew over white is how much of the background still shows; so a
// transparent target gets the text colour with a coverage alpha (never a
// blend with the white fill) and an opaque white or black one gets exactly
// what GDI draws over that colour. The alpha is the largest channel
// coverage, which keeps every channel at or below it.
std::uint32_t CompositeTextPixel(std::uint32_t onWhite, std::uint32_t onBlack, std::uint32_t target);

// CompositeTextPixel over `count` pixels (untouched ones leave the target as
// it was).
void MergeTextPixels(const std::uint32_t* onWhite, const std::uint32_t* onBlack, std::uint32_t* target,
                     std::size_t count);

// Same within memory rows [firstRow, endRow) and columns [left, right) of
// bitmaps `width` pixels wide; afterwards those temporary pixels hold their
// fill values again, so the temporary bitmaps can be reused.
void MergeTextPixelsInRect(std::uint32_t* onWhite, std::uint32_t* onBlack, std::uint32_t* target, std::int32_t width,
                           std::int32_t left, std::int32_t firstRow, std::int32_t right, std::int32_t endRow);

// Text in black or white over no background of its own needs only one draw:
// over white for black text, over black for white text; what the other fill
// would show is known (a black channel stays 0 over black, a white one 255
// over white). `textPixel` is the text colour as a DIB pixel, 0x000000 or
// 0xFFFFFF; the fill of `drawn` is the opposite colour with alpha 0xFF. Same
// pixels as the two-draw merge, and `drawn` holds its fill again afterwards.
void MergeOneDrawTextPixelsInRect(std::uint32_t* drawn, std::uint32_t textPixel, std::uint32_t* target,
                                  std::int32_t width, std::int32_t left, std::int32_t firstRow, std::int32_t right,
                                  std::int32_t endRow);

// 0x00BBGGRR colour value to an opaque 32-bit DIB pixel (0xFFRRGGBB).
inline std::uint32_t OpaquePixelFromColour(std::uint32_t colour) {
  return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

}  // namespace kestrun::host
