// A decoded picture of a skin: 32-bit pixels, top row first, each pixel the
// bytes blue, green, red, alpha (a little-endian 0xAARRGGBB), which is also
// the layout of a 32-bit DIB section, so the window code copies rows as they
// are and reads them through a PixelView.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::skins {

struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, row-major
  // Whether the alpha bytes mean anything (32-bit BMPs with alpha, icons).
  bool hasAlpha = false;

  Picture() = default;
  Picture(std::int32_t w, std::int32_t h, std::uint32_t fill = 0xFF000000u)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

  bool Empty() const { return width <= 0 || height <= 0; }
  std::uint32_t At(std::int32_t x, std::int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  std::uint32_t& At(std::int32_t x, std::int32_t y) { return pixels[static_cast<size_t>(y) * width + x]; }
  PixelView View() const { return PixelView::TopDown(pixels.data(), width, height); }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// 0x00BBGGRR (a colour value of the formats) from and to a pixel.
inline std::uint32_t PixelFromColour(std::uint32_t colour) {
  return 0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
inline std::uint32_t ColourFromPixel(std::uint32_t pixel) {
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

// The readers' failures, each with its fixed text.
class SkinError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char kStreamReadError[] = "Stream read error";
inline constexpr char kBitmapNotValid[] = "Bitmap image is not valid";
inline constexpr char kIconNotValid[] = "Invalid icon";
inline constexpr char kBadBorderScheme[] = "Bad border scheme format!";
inline constexpr char kInvalidSignature[] = "Invalid signature";
inline constexpr char kInvalidFileVersion[] = "Invalid file version";

}  // namespace kestrun::shell::skins
