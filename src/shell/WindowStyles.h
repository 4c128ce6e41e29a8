// The main window's creation styles, from the styles it inherits, the
// display mode chosen for it and the builder's frame choices. Styles are the
// system's 32-bit values, so the rule is checked without Windows.
#pragma once

#include <cstdint>

#include "shell/DisplayMode.h"

namespace kestrun::shell {

// The window styles the rule deals in (values as the system defines them).
namespace style {
inline constexpr std::uint32_t Popup = 0x80000000u;
inline constexpr std::uint32_t Caption = 0x00C00000u;
inline constexpr std::uint32_t DialogFrame = 0x00400000u;
inline constexpr std::uint32_t SystemMenu = 0x00080000u;
inline constexpr std::uint32_t ThickFrame = 0x00040000u;
inline constexpr std::uint32_t MinimizeBox = 0x00020000u;
inline constexpr std::uint32_t MaximizeBox = 0x00010000u;
}  // namespace style

namespace ex_style {
inline constexpr std::uint32_t Layered = 0x00080000u;
inline constexpr std::uint32_t ToolWindow = 0x00000080u;
}  // namespace ex_style

// What shapes the main window: the display mode and the builder's frame
// settings (1 means set, as in the settings record).
struct WindowShapeSettings {
  DisplayMode mode = DisplayMode::Region;
  std::int32_t noSystemFrame = 1;
  std::int32_t noTitleBar = 1;
  std::int32_t sizableFrame = 0;
  // Any of DockAllowedTop, DockAllowedLeft, DockAllowedBottom, DockAllowedRight.
  bool anyDockAllowed = false;
};

struct WindowCreationStyles {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
};

// The form's creation-parameters step: layered exactly in per-pixel-alpha
// mode; a popup, or a frame with system menu (and a title bar unless
// NoTitleBar), by the frame settings; a tool window when it may dock.
WindowCreationStyles MainWindowStyles(std::uint32_t inheritedStyle, std::uint32_t inheritedExStyle,
                                      const WindowShapeSettings& s);

}  // namespace kestrun::shell
