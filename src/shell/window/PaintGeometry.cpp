#include "shell/window/PaintGeometry.h"

#include <algorithm>

namespace kestrun::shell::window {

Rect Offset(const Rect& r, std::int32_t dx, std::int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

Point BufferOrigin(const Rect& windowRect, bool fullScreen, const Rect& monitor) {
  if (!fullScreen) return {0, 0};
  return {windowRect.left - monitor.left, windowRect.top - monitor.top};
}

std::optional<LayeredUpdate> PlanLayeredUpdate(const Rect& windowRect, bool fullScreen, const Rect& monitor,
                                               const std::optional<Point>& pendingTarget) {
  if (windowRect.Width() <= 0 || windowRect.Height() <= 0) return std::nullopt;
  LayeredUpdate update;
  Rect r = windowRect;
  if (fullScreen) {
    r = {std::max(r.left, monitor.left), std::max(r.top, monitor.top), std::min(r.right, monitor.right),
         std::min(r.bottom, monitor.bottom)};
    if (r.Width() <= 0 || r.Height() <= 0) return std::nullopt;
    update.source = {std::max(r.left - monitor.left, 0), std::max(r.top - monitor.top, 0)};
  }
  update.windowRect = r;
  update.destination = pendingTarget ? *pendingTarget : Point{r.left, r.top};
  update.width = r.Width();
  update.height = r.Height();
  return update;
}

}  // namespace kestrun::shell::window
