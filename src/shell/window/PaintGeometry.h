// Portable geometry of one shaped-window paint: which part of the drawing
// buffer goes where on screen. No Windows header.
#pragma once

#include <cstdint>
#include <optional>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::window {

struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Where the window rectangle's bottom says "no sprite bounds": a value no
// real rectangle reaches.
inline constexpr std::int32_t kNoBoundsBottom = static_cast<std::int32_t>(0x80000001u);

// One UpdateLayeredWindow call: destination (screen), size, and the source
// point in the drawing buffer.
struct LayeredUpdate {
  Point destination;
  std::int32_t width = 0, height = 0;
  Point source;
  Rect windowRect;  // the window rectangle after the paint (clipped to the monitor in full screen)
};

// `windowRect` is the window rectangle in screen coordinates as the paint
// computed it. nullopt when it has no width or no height (nothing is shown).
// In full screen it is clipped to the monitor and the source point is its
// offset from the monitor's origin (never negative); outside full screen the
// whole buffer from (0, 0) is used. A pending move replaces the destination.
std::optional<LayeredUpdate> PlanLayeredUpdate(const Rect& windowRect, bool fullScreen, const Rect& monitor,
                                               const std::optional<Point>& pendingTarget);

// Offset of the window rectangle in the drawing buffer (full screen: from
// the monitor's origin; otherwise the buffer starts at the window).
Point BufferOrigin(const Rect& windowRect, bool fullScreen, const Rect& monitor);

// `rect` moved by (dx, dy).
Rect Offset(const Rect& rect, std::int32_t dx, std::int32_t dy);

}  // namespace kestrun::shell::window
