// Portable rules for WM_SIZING: docked bars keep their thickness, movies with
// a fixed aspect ratio keep it, and no window gets narrower than 70 or lower
// than 40 pixels, nor larger than the desktop.
#pragma once

#include <cstdint>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell {

// WM_SIZING's WParam values.
enum class SizingEdge : std::int32_t {
  Left = 1, Right = 2, Top = 3, TopLeft = 4, TopRight = 5, Bottom = 6, BottomLeft = 7, BottomRight = 8
};

inline constexpr std::int32_t kMinSizingWidth = 70;
inline constexpr std::int32_t kMinSizingHeight = 40;

struct SizingContext {
  bool docked = false;             // docked as a bar and a docking flag is set
  std::int32_t barWidth = 0, barHeight = 0;
  bool keepAspectRatio = false;
  std::int32_t movieWidth = 0, movieHeight = 0;   // MovieWidth, MovieHeight
  std::int32_t extraWidth = 0, extraHeight = 0;   // FrameExtraWidth, FrameExtraHeight
  std::int32_t maxWidth = 0, maxHeight = 0;       // desktop bounds
  Rect current;                    // the window's rectangle before this step
  std::int32_t cursorX = 0, cursorY = 0;          // cursor, screen coordinates
};

// Adjusts the proposed rectangle in place.
void ApplySizingRules(std::int32_t edge, Rect& proposed, const SizingContext& context);

// MulDiv as the system computes it: a * b / c rounded half away from zero,
// -1 when c is 0 or the result does not fit 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// The movie size SetMovieSize uses: with a fixed aspect ratio the longer side
// is shrunk to the movie's width/height ratio.
void FitMovieAspect(std::int32_t& width, std::int32_t& height, std::int32_t movieWidth, std::int32_t movieHeight);

}  // namespace kestrun::shell
