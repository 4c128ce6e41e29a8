// How the main window shows its movie, decided once when the window is
// created and fixed for its life: an ordinary opaque window, a layered
// window with per-pixel alpha, or a window region cut from the movie's
// transparency. Portable: no platform header.
#pragma once

#include <cstdint>

namespace kestrun::shell {

enum class DisplayMode { Opaque, PerPixelAlpha, Region };

// What the system offers.
struct DisplayCapabilities {
  // Layered windows exist (Windows 2000 and later, at least 15 bits per pixel).
  bool layeredWindows = false;
  // UpdateLayeredWindow was found by name in user32.
  bool updateLayeredWindow = false;
};

// The builder's two choices and the system's capabilities. An opaque window
// wins over everything; per-pixel alpha needs the author's consent and both
// capabilities; every other shaped window is cut by a region.
constexpr DisplayMode ChooseDisplayMode(std::int32_t opaqueWindow, std::int32_t useLayeredWindow,
                                        DisplayCapabilities system) {
  if (opaqueWindow == 1) return DisplayMode::Opaque;
  if (useLayeredWindow != 0 && system.layeredWindows && system.updateLayeredWindow) return DisplayMode::PerPixelAlpha;
  return DisplayMode::Region;
}

constexpr const char* DisplayModeName(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::Opaque: return "opaque";
    case DisplayMode::PerPixelAlpha: return "per-pixel alpha";
    case DisplayMode::Region: return "region";
  }
  return "?";
}

}  // namespace kestrun::shell
