// Where the window goes when it is first shown, and how far it may grow when
// maximized.
#pragma once

#include <cstdint>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::placement {

// Dock codes shared with the desktop bar.
inline constexpr std::int32_t kDockLeft = 0, kDockTop = 1, kDockRight = 2, kDockBottom = 3, kNotDocked = 4,
                              kFloating = 5;

// One coordinate inside [start, end): 0 start + offset, 1 start, 2 centred,
// 3 against the end, anything else the offset alone.
std::int32_t AlignCoordinate(std::int32_t rule, std::int32_t offset, std::int32_t start, std::int32_t end,
                             std::int32_t size);

// The builder's choices the placement reads.
struct PlacementChoices {
  std::int32_t horizontal = 0, vertical = 0;  // HorizontalPlacement, VerticalPlacement
  std::int32_t offsetLeft = 0, offsetTop = 0;
  bool dockTop = false, dockLeft = false, dockBottom = false, dockRight = false;  // DockAllowed*
  std::int32_t dockThickness = 0;
  bool placeOnFirstMonitor = false;
};

// What the placement at show does with the window once it has its size.
struct PlacementPlan {
  enum class Kind { Keep, Dock, Move } kind = Kind::Keep;
  std::int32_t edge = kNotDocked;  // Dock: the edge, the bounds the bar starts from
  Rect bounds;                     // Dock and Move
};

// `width` x `height` is the window's size; `reference` the area a bar spans
// (the screen, or its work area); `chosenMonitor` and `firstMonitor` the
// rectangles alignment uses. A maximized, remembered or permanently
// fullscreen window is left where it is.
PlacementPlan PlanPlacementAtShow(const PlacementChoices& choices, std::int32_t width, std::int32_t height,
                                  bool leaveInPlace, const Rect& reference, const Rect& chosenMonitor,
                                  const Rect& firstMonitor);

// WM_GETMINMAXINFO: the maximized position and size.
struct MaximizedArea {
  std::int32_t left = 0, top = 0, width = 0, height = 0;
};
// `nearest` is the monitor nearest the window with its work area when the
// system could say; `chosenWork` the work area of the chosen monitor (or of
// all of them).
struct NearestMonitor {
  Rect monitor;
  Rect work;
};
MaximizedArea MaximizedAreaFor(bool useAllMonitors, const NearestMonitor* nearest, const Rect& chosenWork);

}  // namespace kestrun::shell::placement
