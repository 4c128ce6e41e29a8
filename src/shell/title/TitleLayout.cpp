/*
 * Holds the title bar's rules apart from any window: where an element goes at a given size, which
 * picture slot a button event calls for, how the built-in button pictures are drawn, and when a
 * drag may start. The functions keep no state and work from their arguments alone. For a slot
 * without its own picture, the number from SlotFor goes through BuiltInIndex to
 * BuiltInButtonPicture.
 */
#include "shell/title/TitleLayout.h"

#include <cmath>

namespace kestrun::shell::title {

namespace {

// Keeps the element's centre at the same fraction of the window, leaving its size alone. A 20
// pixel element at 100 in a design of 400 has its centre at 110; at 800 that becomes 110 * 800 /
// 400 = 220, so the result is 210. A design size of 0 returns the position unchanged instead of
// dividing by it.
std::int32_t ScaleCentre(std::int32_t position, std::int32_t size, std::int32_t current, std::int32_t design) {
  if (design == 0) return position;
  // The product in 32 bits, the quotient in floating point, rounded to even.
  const std::int32_t product = static_cast<std::int32_t>(static_cast<std::uint32_t>(position + size / 2) *
                                                         static_cast<std::uint32_t>(current));
  return static_cast<std::int32_t>(std::nearbyint(static_cast<double>(product) / design)) - size / 2;
}

}  // namespace

// Each axis is handled alone. Right and Bottom win over Left and Top, so an element with both
// keeps its distance to the far edge and is not stretched; with neither, its centre is scaled.
Placed Rescale(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, std::uint8_t anchors,
               std::int32_t currentWidth, std::int32_t currentHeight, std::int32_t designWidth,
               std::int32_t designHeight) {
  Placed p{left, top};
  if (anchors & anchor::Right) p.left = currentWidth + left - designWidth;
  else if (!(anchors & anchor::Left)) p.left = ScaleCentre(left, width, currentWidth, designWidth);
  if (anchors & anchor::Bottom) p.top = currentHeight + top - designHeight;
  else if (!(anchors & anchor::Top)) p.top = ScaleCentre(top, height, currentHeight, designHeight);
  return p;
}

// The window state matters to the maximize button only. Up gives the normal picture, not the hover
// one, so a released button lights up again at the next pointer move.
int SlotFor(Button button, ButtonEvent event, bool notNormal) {
  using namespace skins::slot;
  switch (event) {
    case ButtonEvent::Down:
      return button == Button::Minimize ? MinPressed : button == Button::Close ? ClosePressed
             : notNormal                ? RestorePressed
                                        : MaxPressed;
    case ButtonEvent::Up:
    case ButtonEvent::Leave:
      return button == Button::Minimize ? MinNormal : button == Button::Close ? CloseNormal
             : notNormal                ? RestoreNormal
                                        : MaxNormal;
    case ButtonEvent::PointerMove:
    case ButtonEvent::Enter:
      return button == Button::Minimize ? MinHover : button == Button::Close ? CloseHover
             : notNormal                ? RestoreHover
                                        : MaxHover;
  }
  return MinNormal;
}

// Built-in pictures come in pairs, normal at even and pressed at odd indexes, with none for hover.
// Slots from 8 up therefore share the normal pictures: 8 gives 0, 9 gives 2, 11 gives 6.
int BuiltInIndex(int slot) { return slot < 8 ? slot : 2 * slot - 16; }

namespace {

constexpr std::uint32_t kFace = 0xFFC0C0C0u, kLight = 0xFFFFFFFFu, kShadow = 0xFF808080u, kDark = 0xFF000000u,
                        kFaceLight = 0xFFDFDFDFu, kGlyph = 0xFF000000u;

// The end coordinates are exclusive, and pixels outside the picture are skipped.
void Fill(skins::Picture& p, int x0, int y0, int x1, int y1, std::uint32_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.At(x, y) = c;
}

}  // namespace

skins::Picture BuiltInButtonPicture(int index) {
  skins::Picture p(kButtonWidth, kButtonHeight, kFace);
  const bool pressed = index % 2 == 1;
  const int w = kButtonWidth, h = kButtonHeight;
  // The classic two-pixel edge: light top-left outside, dark bottom-right;
  // a pressed button swaps them.
  if (!pressed) {
    Fill(p, 0, 0, w - 1, 1, kFaceLight), Fill(p, 0, 0, 1, h - 1, kFaceLight);
    Fill(p, 1, 1, w - 2, 2, kLight), Fill(p, 1, 1, 2, h - 2, kLight);
    // The dark and shadow strips are filled last, so they own the corners they share with the
    // light ones.
    Fill(p, 0, h - 1, w, h, kDark), Fill(p, w - 1, 0, w, h, kDark);
    Fill(p, 1, h - 2, w - 1, h - 1, kShadow), Fill(p, w - 2, 1, w - 1, h - 1, kShadow);
  } else {
    Fill(p, 0, 0, w, 1, kDark), Fill(p, 0, 0, 1, h, kDark);
    Fill(p, 1, 1, w - 1, 2, kShadow), Fill(p, 1, 1, 2, h - 1, kShadow);
    Fill(p, 0, h - 1, w, h, kLight), Fill(p, w - 1, 0, w, h, kLight);
  }
  // The glyph, one pixel down and right when pressed.
  const int o = pressed ? 1 : 0;
  switch (index / 2) {
    case 0:  // minimize: a bar at the bottom
      Fill(p, 4 + o, 9 + o, 10 + o, 11 + o, kGlyph);
      break;
    case 1:  // maximize: a window with a thick top
      Fill(p, 3 + o, 2 + o, 12 + o, 4 + o, kGlyph);
      Fill(p, 3 + o, 2 + o, 4 + o, 11 + o, kGlyph);
      Fill(p, 11 + o, 2 + o, 12 + o, 11 + o, kGlyph);
      Fill(p, 3 + o, 10 + o, 12 + o, 11 + o, kGlyph);
      break;
    case 2:  // restore: two overlapping windows
      Fill(p, 5 + o, 2 + o, 11 + o, 4 + o, kGlyph);
      Fill(p, 10 + o, 2 + o, 11 + o, 8 + o, kGlyph);
      Fill(p, 9 + o, 7 + o, 11 + o, 8 + o, kGlyph);
      Fill(p, 5 + o, 2 + o, 6 + o, 5 + o, kGlyph);
      Fill(p, 3 + o, 5 + o, 9 + o, 7 + o, kGlyph);
      Fill(p, 3 + o, 5 + o, 4 + o, 11 + o, kGlyph);
      Fill(p, 8 + o, 5 + o, 9 + o, 11 + o, kGlyph);
      Fill(p, 3 + o, 10 + o, 9 + o, 11 + o, kGlyph);
      break;
    // Takes every index from 6 up. Row i draws one two-pixel piece of each stroke: columns 4 and
    // 10 at the start, both at 7 when i is 3, where they cross, and swapped at i = 6.
    default:  // close: a cross two pixels thick
      for (int i = 0; i < 7; ++i) {
        Fill(p, 4 + i + o, 3 + i + o, 6 + i + o, 4 + i + o, kGlyph);
        Fill(p, 10 - i + o, 3 + i + o, 12 - i + o, 4 + i + o, kGlyph);
      }
      break;
  }
  return p;
}

bool DragAllowed(const DragQuery& q) {
  // This veto comes first, so a maximized window that may not be dragged stays put even by its
  // caption.
  if (q.maximizedOrFullScreen && !q.dragWhenMaximized) return false;
  if (q.under == DragQuery::Under::Caption) return true;
  // The bare form drags by the top band, or by the rest of the frame if dragByMovie is set; a
  // point inside the inner rectangle and below the band never does.
  if (q.under == DragQuery::Under::Form) return q.inTopBand || (q.dragByMovie && q.outsideInner);
  return false;
}

}  // namespace kestrun::shell::title
