#include "shell/placement/PlacementRules.h"

namespace kestrun::shell::placement {

std::int32_t AlignCoordinate(std::int32_t rule, std::int32_t offset, std::int32_t start, std::int32_t end,
                             std::int32_t size) {
  switch (rule) {
    case 0: return start + offset;
    case 1: return start;
    case 2: return (start + end - size) / 2;
    case 3: return end - size;
    default: return offset;
  }
}

PlacementPlan PlanPlacementAtShow(const PlacementChoices& c, std::int32_t width, std::int32_t height,
                                  bool leaveInPlace, const Rect& reference, const Rect& chosenMonitor,
                                  const Rect& firstMonitor) {
  PlacementPlan plan;
  if (leaveInPlace) return plan;
  const bool top = c.vertical == 1 && c.dockTop, bottom = c.vertical == 3 && c.dockBottom;
  const bool left = c.horizontal == 1 && c.dockLeft, right = c.horizontal == 3 && c.dockRight;
  if (top || bottom) {
    plan.kind = PlacementPlan::Kind::Dock;
    plan.edge = top ? kDockTop : kDockBottom;
    const std::int32_t y = top ? reference.top : reference.bottom - c.dockThickness;
    plan.bounds = Rect{reference.left, y, reference.right, y + c.dockThickness};
    return plan;
  }
  if (left || right) {
    plan.kind = PlacementPlan::Kind::Dock;
    plan.edge = left ? kDockLeft : kDockRight;
    const std::int32_t x = left ? reference.left : reference.right - c.dockThickness;
    plan.bounds = Rect{x, reference.top, x + c.dockThickness, reference.bottom};
    return plan;
  }
  const Rect& r = c.placeOnFirstMonitor ? firstMonitor : chosenMonitor;
  const std::int32_t x = AlignCoordinate(c.horizontal, c.offsetLeft, r.left, r.right, width);
  const std::int32_t y = AlignCoordinate(c.vertical, c.offsetTop, r.top, r.bottom, height);
  plan.kind = PlacementPlan::Kind::Move;
  plan.bounds = Rect{x, y, x + width, y + height};
  return plan;
}

MaximizedArea MaximizedAreaFor(bool useAllMonitors, const NearestMonitor* nearest, const Rect& chosenWork) {
  if (!useAllMonitors && nearest) {
    // Relative to the monitor the window is on.
    return MaximizedArea{nearest->work.left - nearest->monitor.left, nearest->work.top - nearest->monitor.top,
                         nearest->work.Width(), nearest->work.Height()};
  }
  MaximizedArea area{chosenWork.left, chosenWork.top, chosenWork.Width(), chosenWork.Height()};
  if (nearest) {
    area.left -= nearest->monitor.left;
    area.top -= nearest->monitor.top;
  }
  return area;
}

}  // namespace kestrun::shell::placement
