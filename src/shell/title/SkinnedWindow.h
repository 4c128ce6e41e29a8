// The skins of the projector's main window: at show, the payload's frame
// scheme (a bare ".bsc" scheme with its ":ButtonStream:" pictures, or a
// ".bsk" skin file) is read into the skinned edge and the button picture
// slots, the title elements (minimize, maximize/restore, close, the icon and
// the caption label) are laid out from the settings record, and the edge is
// switched on. While shown, the title elements are graphic controls drawn
// into the window's paint; their mouse input is taken in front of the main
// window's own handling.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "src/Libshare/PWXFormEdge.h"
#include "src/app/Subsystems.h"
#include "shell/skins/BorderScheme.h"
#include "shell/title/SkinView.h"
#include "shell/title/TitleLayout.h"

namespace kestrun::shell::title {

class SkinnedWindow final : public app::Skins, public SkinView {
 public:
  SkinnedWindow();
  ~SkinnedWindow() override;

  // --- app::Skins ------------------------------------------------------------------
  void ActivateFrameScheme(app::TfrmMain& form) override;

  // --- SkinView ----------------------------------------------------------------------
  bool Shown() const override;
  std::optional<RECT> InnerRect() const override;
  void PaintGraphicChildren(HDC dc) override;
  bool GraphicChildAt(POINT client, bool enabledOnly) const override;
  void MaximizeOrRestore() override;
  void HoverReset() override;
  void ShowMaximizeButtonNormal() override;

  // The edge, for the tests of the window and for the placement.
  TPWXFormEdge* Edge() { return edge_.get(); }

 private:
  enum ElementId { kMin, kMax, kClose, kCaption, kIcon, kElementCount };
  struct Element {
    bool visible = false;
    std::int32_t designLeft = 0, designTop = 0;  // after the layout's rescale
    std::uint8_t anchors = anchor::Left | anchor::Top;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    HBITMAP bitmap = nullptr;  // buttons: the picture shown
    bool transparent = false;
    COLORREF transparentColour = 0;
    COLORREF ownTransparentColour = 0;  // the button's colour for built-in pictures
    RECT Bounds() const { return RECT{left, top, left + width, top + height}; }
  };

  void LoadFrameScheme(app::TfrmMain& form);
  void LayoutTitleElements(app::TfrmMain& form);
  void PlaceElements();
  void ShowButtonPicture(ElementId id, int slot);
  void InvalidateElement(ElementId id);
  int ElementAt(POINT client) const;
  void TitleMessages(forms::TMessage& m);
  void ButtonEnter(const void* control);
  void ButtonLeave(const void* control);
  void ButtonEvent(ElementId id, title::ButtonEvent event);
  void Click(ElementId id);
  void IconMenu();
  void DragQuery(const void* control, bool& allow);
  void MeasureCaption();
  bool MaximizedOrFullScreen() const;
  bool AnyDockAllowed() const;
  HWND Window() const;

  app::TfrmMain* form_ = nullptr;
  std::unique_ptr<TPWXFormEdge> edge_;
  skins::ButtonSlots slots_{};
  std::array<Element, kElementCount> elements_{};
  std::int32_t referenceWidth_ = 0, referenceHeight_ = 0;
  const void* hover_ = nullptr;
  int pressed_ = -1;
  forms::WindowProcFn titlePrevious_;
  bool titleHandlerInstalled_ = false;
  HICON icon_ = nullptr;
  HFONT font_ = nullptr;
  COLORREF captionColour_ = 0;
};

}  // namespace kestrun::shell::title
