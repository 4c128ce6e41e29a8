#include "host/DrawingRules.h"

namespace kestrun::host {

int PlayerScreenBits(bool mainWindowExists, std::int32_t fullScreenDisplayMode, int requestedModeDepth) {
  if (!mainWindowExists) return 32;
  if (fullScreenDisplayMode == -1) return requestedModeDepth;
  if (fullScreenDisplayMode < 0) return 16;
  return 32;
}

std::optional<std::size_t> DibPixelIndex(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                         int rowOrder) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const std::int32_t row = rowOrder < 0 ? y : height - y - 1;
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

void MergeTextPixels(const std::uint32_t* temp, std::uint32_t* target, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (temp[i] != kUntouchedPixel) target[i] = temp[i] | 0xFF000000u;
}

void MergeTextPixelsInRect(std::uint32_t* temp, std::uint32_t* target, std::int32_t width, std::int32_t left,
                           std::int32_t firstRow, std::int32_t right, std::int32_t endRow) {
  for (std::int32_t row = firstRow; row < endRow; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
    for (std::int32_t x = left; x < right; ++x) {
      std::uint32_t& t = temp[at + static_cast<std::size_t>(x)];
      if (t != kUntouchedPixel) {
        target[at + static_cast<std::size_t>(x)] = t | 0xFF000000u;
        t = kUntouchedPixel;
      }
    }
  }
}

}  // namespace kestrun::host
