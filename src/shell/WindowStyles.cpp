#include "shell/WindowStyles.h"

namespace kestrun::shell {

WindowCreationStyles MainWindowStyles(std::uint32_t inheritedStyle, std::uint32_t inheritedExStyle,
                                      const WindowShapeSettings& s) {
  WindowCreationStyles out{inheritedStyle, inheritedExStyle};
  if (s.mode == DisplayMode::PerPixelAlpha) out.exStyle |= ex_style::Layered;
  // A frame without a title bar starts from a bare popup, whatever was inherited.
  if (s.noSystemFrame == 0 && s.noTitleBar == 1) out.style = style::Popup;
  if (s.noSystemFrame != 1) {
    out.style |= s.sizableFrame == 1 ? style::ThickFrame : style::DialogFrame;
    if (s.noTitleBar != 1) out.style |= style::Caption | style::MinimizeBox | style::MaximizeBox;
    out.style |= style::SystemMenu;
  }
  if (s.anyDockAllowed) out.exStyle |= ex_style::ToolWindow;
  return out;
}

}  // namespace kestrun::shell
