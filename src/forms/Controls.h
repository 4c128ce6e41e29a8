// The child controls the projector's forms use: label, image, check box,
// push button, panel, progress bar, hidden list box, and the popup menu.
// Each is a thin wrapper over its window; the HWND stays reachable.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "src/forms/WinControl.h"

namespace kestrun::forms {

using TNotifyEvent = std::function<void()>;
// Button: 0 left, 1 right, 2 middle; x, y in client coordinates.
using TMouseEvent = std::function<void(int button, int x, int y)>;
using TMouseMoveEvent = std::function<void(int x, int y)>;

// A child window of our own class that paints itself and reports the mouse.
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TWinControl& parent, std::string className);

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

  // Background colour (a COLORREF); CLR_NONE leaves the parent's painting.
  void SetColor(COLORREF color);
  COLORREF Color() const { return color_; }

 protected:
  void CreateParams(TCreateParams& params) override;
  void WndProc(TMessage& message) override;
  virtual void Paint(HDC dc, const RECT& client) {}

  TWinControl& parent_;
  COLORREF color_ = GetSysColor(COLOR_BTNFACE);

 private:
  std::string className_;
  bool pressed_ = false;
};

class TLabel : public TCustomControl {
 public:
  explicit TLabel(TWinControl& parent);
  void SetFont(HFONT font);  // not owned
  void SetFontColor(COLORREF color);
  COLORREF FontColor() const { return fontColor_; }
  // Size of the text in the current font, in pixels.
  SIZE TextExtent() const;
  // Height of the text word-wrapped to `width` pixels.
  int TextHeight(int width) const;
  // DT_LEFT, DT_CENTER or DT_RIGHT.
  UINT Alignment = DT_LEFT;

 protected:
  void Paint(HDC dc, const RECT& client) override;
  void WndProc(TMessage& message) override;

 private:
  HFONT font_ = nullptr;
  COLORREF fontColor_ = GetSysColor(COLOR_WINDOWTEXT);
};

class TImage : public TCustomControl {
 public:
  explicit TImage(TWinControl& parent);
  ~TImage() override;
  // Takes ownership of `bitmap` when `owned`.
  void SetPicture(HBITMAP bitmap, bool owned = true);
  HBITMAP Picture() const { return picture_; }
  SIZE PictureSize() const;
  // An icon drawn at the control's size instead of a bitmap (not owned).
  void SetIcon(HICON icon);
  bool Stretch = false;
  bool Transparent = false;
  COLORREF TransparentColor = RGB(255, 0, 255);

 protected:
  void Paint(HDC dc, const RECT& client) override;

 private:
  void FreePicture();
  HICON icon_ = nullptr;
  HBITMAP picture_ = nullptr;
  bool owned_ = false;
};

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TWinControl& parent);
};

// System controls wrapped by subclassing.
class TSystemControl : public TWinControl {
 public:
  TSystemControl(TWinControl& parent, std::string systemClass, DWORD style);

 protected:
  void CreateParams(TCreateParams& params) override;
  TWinControl& parent_;

 private:
  std::string systemClass_;
  DWORD style_;
};

class TButton : public TSystemControl {
 public:
  explicit TButton(TWinControl& parent, std::string name = {});
  std::string Name;
  int ModalResult = 0;  // set on the owning form when clicked
  TNotifyEvent OnClick;
  void Click();

 protected:
  void CommandNotify(WORD code) override;
};

class TCheckBox : public TSystemControl {
 public:
  explicit TCheckBox(TWinControl& parent);
  bool Checked() const;
  void SetChecked(bool checked);
  TNotifyEvent OnClick;

 protected:
  void CommandNotify(WORD code) override;
};

class TProgressBar : public TSystemControl {
 public:
  explicit TProgressBar(TWinControl& parent);
  void SetRange(int minimum, int maximum);
  void SetPosition(int position);
  int Position() const;
};

// A list box kept hidden: a string list with a window, for the parts that
// need one.
class TListBox : public TSystemControl {
 public:
  explicit TListBox(TWinControl& parent);
  int Add(const std::string& item);
  int Count() const;
  std::string Item(int index) const;
  void Delete(int index);
  void Clear();
};

// A popup menu: items with captions and click handlers, shown at a point.
class TPopupMenu {
 public:
  TPopupMenu();
  TPopupMenu(const TPopupMenu&) = delete;
  TPopupMenu& operator=(const TPopupMenu&) = delete;
  ~TPopupMenu();

  struct Item {
    UINT id = 0;
    std::string caption;  // "-" is a separator
    TNotifyEvent onClick;
  };

  // Appends an item (to `submenu` when given) and returns its command id.
  UINT Add(const std::string& caption, TNotifyEvent onClick = {}, HMENU submenu = nullptr);
  // Appends an item that opens a submenu; items go into it through Add.
  HMENU AddSubmenu(const std::string& caption);
  void Clear();
  void SetChecked(UINT id, bool checked);
  void SetEnabled(UINT id, bool enabled);
  void SetCaption(UINT id, const std::string& caption);
  const std::vector<Item>& Items() const { return items_; }
  HMENU Handle() const { return menu_; }

  // Runs before the menu opens (to adjust items).
  TNotifyEvent OnPopup;

  // Shows the menu at a screen point for `owner`, runs the chosen item's
  // handler; returns its id (0 when nothing was chosen).
  UINT Popup(HWND owner, int x, int y);
  // Runs the handler of item `id` as if it had been chosen.
  bool Click(UINT id);

 private:
  HMENU menu_ = nullptr;
  std::vector<Item> items_;
  UINT nextId_ = 100;
};

}  // namespace kestrun::forms
