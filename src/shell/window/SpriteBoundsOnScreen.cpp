#include "shell/window/SpriteBoundsOnScreen.h"

namespace kestrun::shell::window {

std::optional<Rect> SpriteBoundsOnScreen(host::flash::FlashControlHost& host, const SpriteBoundsFunction& function,
                                         const Rect& monitor, SIZE movieControl, const host::MovieHeaderInfo& header) {
  const std::optional<host::flash::MovieSpriteBounds> bounds =
      host::flash::ReadSpriteBounds(host, function.target, function.label, function.variable);
  if (!bounds) return std::nullopt;
  const std::optional<std::int32_t> scaleMode = host.GetIntProperty(host::flash::dispid::ScaleMode);
  if (!scaleMode) return std::nullopt;
  SpriteLayout layout;
  layout.scaleMode = *scaleMode;
  layout.monitor = monitor;
  layout.controlWidth = movieControl.cx;
  layout.controlHeight = movieControl.cy;
  layout.stageWidthTwips = static_cast<std::int32_t>(header.xMax) - static_cast<std::int32_t>(header.xMin);
  layout.stageHeightTwips = static_cast<std::int32_t>(header.yMax) - static_cast<std::int32_t>(header.yMin);
  return SpriteWindowRect(layout, SpriteBounds{bounds->xMin, bounds->xMax, bounds->yMin, bounds->yMax});
}

}  // namespace kestrun::shell::window
