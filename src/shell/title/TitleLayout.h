// The portable rules of the title elements of a skinned window: where the
// buttons, icon and caption go when the window is not of its design size,
// which of the twelve button picture slots each button shows on each event,
// the built-in classic caption-button pictures, and which spots of the
// window drag it.
#pragma once

#include <cstdint>

#include "shell/skins/BorderScheme.h"
#include "shell/skins/Picture.h"

namespace kestrun::shell::title {

// The anchor set byte of the settings record: bit 0 left, 1 top, 2 right,
// 3 bottom.
namespace anchor {
inline constexpr std::uint8_t Left = 1, Top = 2, Right = 4, Bottom = 8;
}

struct Placed {
  std::int32_t left = 0, top = 0;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// From the design client size to the current one: anchored right keeps the
// distance to the right edge; anchored neither left nor right keeps the
// centre's proportion (rounded to nearest, ties to even); likewise down.
Placed Rescale(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::uint8_t anchors,
               std::int32_t currentWidth, std::int32_t currentHeight, std::int32_t designWidth,
               std::int32_t designHeight);

enum class Button { Minimize, Maximize, Close };
enum class ButtonEvent { Down, Up, PointerMove, Enter, Leave };

// The slot a button shows after `event`. `notNormal`: for Down and Up the
// window state is not normal; for the others the window is maximized or in
// full screen (the maximize button shows restore then).
int SlotFor(Button button, ButtonEvent event, bool notNormal);

// The built-in picture of a slot without a picture of its own: the slot's
// own for 0-7, the normal picture for the hover slots.
int BuiltInIndex(int slot);

// Built-in picture `index` (0-7: minimize, maximize, restore, close, each
// raised then pressed), 16 × 14 in the classic grey caption-button style.
skins::Picture BuiltInButtonPicture(int index);
inline constexpr std::int32_t kButtonWidth = 16, kButtonHeight = 14;

// The drag query of the skinned edge.
struct DragQuery {
  enum class Under { Form, Caption, Other } under = Under::Form;
  bool maximizedOrFullScreen = false;
  bool dragWhenMaximized = false;
  bool dragByMovie = false;
  bool inTopBand = false;       // cursor y < window top + EdgeTop height
  bool outsideInner = false;    // cursor outside the inner rectangle
};
bool DragAllowed(const DragQuery& q);

}  // namespace kestrun::shell::title
