// Screenshots of the X display the tests run on, taken with ImageMagick's
// `import` (Wine starts the Unix program directly), so what is checked is
// what a person would see, layered windows included.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::e2e {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row-major, top row first
  Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Captures `area` of the screen (the whole screen when empty) into
// `unixPathNoExt`.png for people and returns the pixels read from a PPM copy.
std::optional<Screenshot> CaptureScreen(const std::string& unixPathNoExt, const RECT* area = nullptr);

// For each text line of a screenshot of a popup menu, from the top: whether
// a check mark is drawn left of it. Wine's menus put the check marks in the
// first 16 pixels and the captions from about pixel 18 on; a line ends at
// three blank pixel rows (a descender's faint row is no line end).
std::vector<bool> MenuCheckMarks(const Screenshot& menu);

// The Unix path of a file in the build tree (for screenshots and logs).
std::string BuildUnixPath(const std::string& relativeToBuildDir);

}  // namespace kestrun::e2e
