// What the main window's painter and message handling ask of the skin: the
// frame and title elements drawn into a paint, the inner rectangle, the
// graphic controls under a point and the title-bar actions they trigger.
#pragma once

#include <windows.h>

#include <optional>

namespace kestrun::shell {

class SkinView {
 public:
  virtual ~SkinView() = default;
  // A frame scheme dresses the window (the skinned edge is attached).
  virtual bool Shown() const = 0;
  // The inner rectangle while shown (client coordinates).
  virtual std::optional<RECT> InnerRect() const = 0;
  // The frame pieces and the title elements, into a paint of the window.
  virtual void PaintGraphicChildren(HDC dc) = 0;
  // A visible title element (button, icon, caption) at a client point.
  virtual bool GraphicChildAt(POINT client, bool enabledOnly) const = 0;
  // maximize1Click2.
  virtual void MaximizeOrRestore() = 0;
  // A non-client mouse move: the hover picture goes.
  virtual void HoverReset() = 0;
  // Message 0x465: the maximize button's normal picture for the window state.
  virtual void ShowMaximizeButtonNormal() = 0;
};

}  // namespace kestrun::shell
