// TPWXFormEdge: dresses a borderless form in a picture frame made from a
// border scheme and, while active and attached, handles the form's messages
// before anything else: it draws the frame on erase and paint, answers hit
// tests (the borders resize, the top band and bare spots drag), re-composes
// on every resize and optionally cuts the window to what is left when the
// transparent colour is taken away. The composition and the arithmetic are
// in FormEdgeGeometry; this is the Win32 side.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

#include "src/Libshare/FormEdgeGeometry.h"
#include "src/forms/Form.h"
#include "shell/skins/BorderScheme.h"

namespace kestrun {

class TPWXFormEdge {
 public:
  // The control under the pointer (a graphic control of the owner), or the
  // owner form itself when there is none; `allowDragging` in and out.
  using TPWXFormEdgeDragQuery = std::function<void(TPWXFormEdge& sender, const void* control, bool& allowDragging)>;

  explicit TPWXFormEdge(forms::TForm& owner);
  virtual ~TPWXFormEdge();
  TPWXFormEdge(const TPWXFormEdge&) = delete;
  TPWXFormEdge& operator=(const TPWXFormEdge&) = delete;

  // --- properties -----------------------------------------------------------------
  bool Active() const { return active_; }
  void SetActive(bool active);
  bool DrawBackground = true;
  bool WindowDragging = true;
  // Stored only: they take effect at the next UpdateEdge.
  std::uint32_t TransparentColor = 0;
  std::uint32_t TransparentColorTolerance = 0;
  bool Transparent = false;
  std::int32_t SizingWidth() const { return sizingWidth_; }
  void SetSizingWidth(std::int32_t width);
  std::int32_t CornerLength() const { return cornerLength_; }

  using Picture = shell::skins::Picture;
  const Picture& Background() const { return scheme_.background; }
  const Picture& CornerTop() const { return scheme_.cornerTop; }
  const Picture& CornerBottom() const { return scheme_.cornerBottom; }
  const Picture& EdgeTop() const { return scheme_.edgeTop; }
  const Picture& EdgeBottom() const { return scheme_.edgeBottom; }
  const Picture& EdgeSide() const { return scheme_.edgeSide; }
  void SetBackground(const Picture& p);
  void SetCornerTop(const Picture& p);
  void SetCornerBottom(const Picture& p);
  void SetEdgeTop(const Picture& p);
  void SetEdgeBottom(const Picture& p);
  void SetEdgeSide(const Picture& p);

  TPWXFormEdgeDragQuery OnDragQuery;

  // What the owner tells the edge about its graphic (non-windowed) controls:
  // the topmost visible one at a client point, disabled ones too unless
  // `enabledOnly`; nullptr when there is none.
  std::function<const void*(POINT client, bool enabledOnly)> GraphicControlAt;
  // The owner's background colour (filled where no background tile is drawn).
  COLORREF FormColour = GetSysColor(COLOR_BTNFACE);

  // --- operations ---------------------------------------------------------------------
  // Compose and attach when active (detach when the pictures do not fit),
  // then invalidate the owner.
  void UpdateEdge();
  // One border scheme from the reader into the pictures and colours; the
  // frame is re-composed whether the read succeeded or not, and the read's
  // error is thrown on.
  void LoadSchemeFromStream(shell::skins::ByteReader& reader);
  // The stored inner rectangle while active; the owner's client rectangle
  // otherwise.
  RECT GetInnerRect() const;
  bool Attached() const { return attached_; }

  // The paint step: the frame (when `frameShown`) and, with DrawBackground,
  // the background, into `dc` (null: the owner's own context).
  void Paint(HDC dc, bool frameShown);

  // The hit test for a client point (SizingWidth above 0).
  virtual int HitTest(POINT client) const;

 private:
  void Handler(forms::TMessage& m);
  void PassOn(forms::TMessage& m);
  bool Compose();
  void Attach();
  void Detach(bool destroying);
  void ApplyShape();
  void DrawPieces(HDC dc, bool whole);
  bool OwnerAlive() const;

  forms::TForm& owner_;
  HWND ownerWindow_ = nullptr;
  bool active_ = true;
  bool attached_ = false;
  forms::WindowProcFn previous_;
  std::int32_t sizingWidth_ = 0;
  std::int32_t cornerLength_ = 40;
  shell::skins::BorderScheme scheme_;
  std::optional<formedge::ComposedEdge> edge_;
  RECT inner_{};
  // The whole skin for the current size (background rows and frame pieces),
  // drawn from in single copies.
  HBITMAP rendered_ = nullptr;
  bool renderedHasBackground_ = false;
  // The working picture the skin is drawn into, kept across compositions.
  shell::skins::Picture skin_;
};

// A 32-bit top-down DIB section holding `picture`; nullptr when it is empty
// or cannot be made.
HBITMAP CreateBitmapOfPicture(const shell::skins::Picture& picture);

// The window region of the pixels outside the ranges, handed to the system
// in batches of at most 2000 rectangles OR-combined into one region; nullptr
// when a region cannot be made.
HRGN RegionOutsideColour(const shell::PixelView& pixels, const std::array<formedge::ChannelRange, 3>& ranges);

// A colour value with a system colour (0x800000nn) resolved.
std::uint32_t ResolveColour(std::uint32_t colour);

}  // namespace kestrun
