// Full-screen sprite bounds read from the movie and placed on screen, for
// MainWindowState::SpriteBoundsOnScreen.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "host/MovieHeader.h"
#include "host/flash/FlashControlHost.h"
#include "shell/ShapeGeometry.h"

namespace kestrun::shell::window {

// The sprite bounds function the movie set: a frame label to call on a
// target path, then the variable whose members hold the bounds.
struct SpriteBoundsFunction {
  std::wstring target;
  std::wstring label;
  std::wstring variable;
};

// Calls the label, reads the bounds and scales them by the player's
// ScaleMode onto the monitor. nullopt when the function is not set, a call
// or read fails, or the scale mode gives no bounds.
std::optional<Rect> SpriteBoundsOnScreen(host::flash::FlashControlHost& host, const SpriteBoundsFunction& function,
                                         const Rect& monitor, SIZE movieControl, const host::MovieHeaderInfo& header);

}  // namespace kestrun::shell::window
