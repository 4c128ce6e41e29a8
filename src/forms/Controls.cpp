/*
 * Implements child controls and a popup menu on top of Win32. Controls that paint themselves turn
 * window messages into Paint calls and mouse callbacks, while system controls translate method
 * calls into messages for a native window. Both kinds ask the parent for its window before using
 * its handle, and take their ids from one shared counter. Setting a value on a system control
 * creates its window on demand, whereas reading without a window gives an empty default. The popup
 * menu keeps a list of items beside the native menu, so that a chosen command id leads back to its
 * handler.
 */
#include "src/forms/Controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "src/forms/Form.h"

namespace kestrun::forms {

namespace {

// Ids start at 1000 and are not reused, which keeps them clear of the small dialog command ids
// such as IDOK and IDCANCEL.
UINT_PTR NextChildId() {
  static UINT_PTR next = 1000;
  return next++;
}

// The progress bar's window class has to be registered before such a window is created, so
// TSystemControl::CreateParams calls this first; later calls return at once.
void EnsureCommonControls() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX init = {sizeof init, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&init);
  done = true;
}

HFONT DefaultFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

}  // namespace

// --- TCustomControl ---------------------------------------------------------

TCustomControl::TCustomControl(TWinControl& parent, std::string className)
    : parent_(parent), className_(std::move(className)) {
  initial_.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  initial_.x = initial_.y = 0;
  initial_.width = initial_.height = 0;
}

void TCustomControl::CreateParams(TCreateParams& params) {
  // The parent's window must exist before its handle is read, or the child would be created
  // without a parent.
  parent_.HandleNeeded();
  params.className = className_;
  params.parent = parent_.Handle();
  // For a child window the menu parameter carries the control id.
  params.menuOrId = reinterpret_cast<HMENU>(NextChildId());
  params.style |= WS_CHILD;
  // The transparent style is chosen when the window is created; SetColor later changes only the
  // stored colour and repaints.
  if (color_ == CLR_NONE) params.exStyle |= WS_EX_TRANSPARENT;
}

void TCustomControl::SetColor(COLORREF color) {
  color_ = color;
  Invalidate();
}

void TCustomControl::WndProc(TMessage& message) {
  // These macros keep the sign, which matters for points left of or above the client area: a low
  // word of 0xFFFB gives -5, not 65531. The values mean something only in the mouse cases below.
  const int x = GET_X_LPARAM(message.lParam);
  const int y = GET_Y_LPARAM(message.lParam);
  switch (message.msg) {
    case WM_ERASEBKGND:
      if (color_ != CLR_NONE) {
        RECT client;
        GetClientRect(message.window, &client);
        HBRUSH brush = CreateSolidBrush(color_);
        FillRect(reinterpret_cast<HDC>(message.wParam), &client, brush);
        DeleteObject(brush);
      }
      // Claimed as erased even for CLR_NONE, so that no default background covers what the parent
      // painted.
      message.result = 1;
      return;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also validates the update region; without it Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(message.window, &ps);
      RECT client;
      GetClientRect(message.window, &client);
      Paint(dc, client);
      EndPaint(message.window, &ps);
      message.result = 0;
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const int button = message.msg == WM_LBUTTONDOWN ? 0 : message.msg == WM_RBUTTONDOWN ? 1 : 2;
      if (button == 0) pressed_ = true;
      if (OnMouseDown) OnMouseDown(button, x, y);
      message.result = 0;
      return;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      const int button = message.msg == WM_LBUTTONUP ? 0 : message.msg == WM_RBUTTONUP ? 1 : 2;
      // The press is read and cleared before OnMouseUp runs, so the handler already sees the
      // control as released.
      const bool click = button == 0 && pressed_;
      if (button == 0) pressed_ = false;
      if (OnMouseUp) OnMouseUp(button, x, y);
      if (click && OnClick) {
        RECT client;
        GetClientRect(message.window, &client);
        POINT at{x, y};
        // A click needs the left press and the release both in this control. PtInRect leaves out
        // the right and bottom edges: at a width of 100, x = 99 counts and x = 100 does not.
        if (PtInRect(&client, at)) OnClick();
      }
      message.result = 0;
      return;
    }
    // Windows sends this in place of the second WM_LBUTTONDOWN, so pressed_ stays false and the
    // release that follows raises OnMouseUp but no second OnClick.
    case WM_LBUTTONDBLCLK:
      if (OnDblClick) OnDblClick();
      message.result = 0;
      return;
    case WM_MOUSEMOVE:
      if (OnMouseMove) OnMouseMove(x, y);
      message.result = 0;
      return;
  }
  TWinControl::WndProc(message);
}

// --- TLabel -------------------------------------------------------------------

TLabel::TLabel(TWinControl& parent) : TCustomControl(parent, "TLabel") { color_ = CLR_NONE; }

void TLabel::SetFont(HFONT font) {
  font_ = font;
  Invalidate();
}

void TLabel::SetFontColor(COLORREF color) {
  fontColor_ = color;
  Invalidate();
}

// Measures on the screen's device context, so the label needs no window of its own yet. The text
// is taken as a single line; line breaks do not add height.
SIZE TLabel::TextExtent() const {
  const std::string text = Caption();
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : DefaultFont());
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

int TLabel::TextHeight(int width) const {
  const std::string text = Caption();
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : DefaultFont());
  RECT area{0, 0, width, 0};
  // Empty text is measured as one space, so the result is the height of one line rather than zero.
  // DT_CALCRECT draws nothing and only adjusts the rectangle.
  DrawTextA(dc, text.empty() ? " " : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()), &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | Alignment);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return area.bottom - area.top;
}

void TLabel::Paint(HDC dc, const RECT& client) {
  const std::string text = Caption();
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : DefaultFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, fontColor_);
  RECT area = client;
  // Wrapping and prefix flags match those in TextHeight, so a label given that height shows all
  // its lines.
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, Alignment | DT_TOP | DT_NOPREFIX | DT_WORDBREAK);
  SelectObject(dc, old);
}

void TLabel::WndProc(TMessage& message) {
  if (message.msg == WM_SETTEXT) {
    // The base class handles the new text first; the repaint is needed because this window draws
    // its caption itself.
    TCustomControl::WndProc(message);
    Invalidate();
    return;
  }
  TCustomControl::WndProc(message);
}

// --- TImage -------------------------------------------------------------------

TImage::TImage(TWinControl& parent) : TCustomControl(parent, "TImage") { color_ = CLR_NONE; }

TImage::~TImage() { FreePicture(); }

// Deletes the bitmap only if it is owned. The icon is merely forgotten, as it belongs to the
// caller.
void TImage::FreePicture() {
  if (picture_ && owned_) DeleteObject(picture_);
  picture_ = nullptr;
  owned_ = false;
  icon_ = nullptr;
}

void TImage::SetPicture(HBITMAP bitmap, bool owned) {
  // Setting the same handle again must not delete it; in that case only the ownership flag
  // changes.
  if (bitmap != picture_) FreePicture();
  picture_ = bitmap;
  owned_ = owned;
  Invalidate();
}

SIZE TImage::PictureSize() const {
  BITMAP info = {};
  if (!picture_ || !GetObjectA(picture_, sizeof info, &info)) return SIZE{0, 0};
  // The height can be negative for a top-down bitmap, hence the absolute value.
  return SIZE{info.bmWidth, std::abs(info.bmHeight)};
}

void TImage::SetIcon(HICON icon) {
  // Bitmap and icon replace each other, so the old picture goes before the icon is stored.
  FreePicture();
  icon_ = icon;
  Invalidate();
}

void TImage::Paint(HDC dc, const RECT& client) {
  if (icon_) {
    DrawIconEx(dc, 0, 0, icon_, client.right, client.bottom, 0, nullptr, DI_NORMAL);
    return;
  }
  if (!picture_) return;
  const SIZE size = PictureSize();
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture_);
  // A 64x64 picture in a 200x100 control is drawn at 200x100 with Stretch, and at 64x64 from the
  // top left corner without it.
  const int width = Stretch ? client.right : size.cx;
  const int height = Stretch ? client.bottom : size.cy;
  if (Transparent)
    TransparentBlt(dc, 0, 0, width, height, source, 0, 0, size.cx, size.cy, TransparentColor);
  else if (Stretch)
    StretchBlt(dc, 0, 0, width, height, source, 0, 0, size.cx, size.cy, SRCCOPY);
  else
    BitBlt(dc, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
  // The picture has to be deselected before the memory context goes, since a bitmap still selected
  // into a context cannot be deleted by FreePicture.
  SelectObject(source, old);
  DeleteDC(source);
}

// --- TPanel -------------------------------------------------------------------

TPanel::TPanel(TWinControl& parent) : TCustomControl(parent, "TPanel") {}

// --- system controls ------------------------------------------------------------

TSystemControl::TSystemControl(TWinControl& parent, std::string systemClass, DWORD style)
    : parent_(parent), systemClass_(std::move(systemClass)), style_(style) {
  initial_.style = WS_CHILD | WS_VISIBLE | style;
  initial_.x = initial_.y = 0;
  initial_.width = initial_.height = 0;
}

void TSystemControl::CreateParams(TCreateParams& params) {
  EnsureCommonControls();
  parent_.HandleNeeded();
  params.systemClassName = systemClass_;
  params.parent = parent_.Handle();
  params.menuOrId = reinterpret_cast<HMENU>(NextChildId());
  params.style |= WS_CHILD;
}

TButton::TButton(TWinControl& parent, std::string name)
    : TSystemControl(parent, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP), Name(std::move(name)) {}

// OnClick runs first, so the handler can still change ModalResult; zero leaves the form's result
// alone. The button is used again afterwards and must outlive its handler.
void TButton::Click() {
  if (OnClick) OnClick();
  if (ModalResult != 0) {
    // Goes up to the top-level window, so a button placed on a panel still reaches the form. The
    // cast gives null if that window is not a TForm.
    HWND top = parent_.Handle() ? GetAncestor(parent_.Handle(), GA_ROOT) : nullptr;
    if (auto* form = dynamic_cast<TForm*>(TWinControl::FromHandle(top))) form->ModalResult = ModalResult;
  }
}

void TButton::CommandNotify(WORD code) {
  if (code == BN_CLICKED) Click();
}

// An auto check box toggles itself before it notifies, so OnClick already sees the new state
// through Checked.
TCheckBox::TCheckBox(TWinControl& parent) : TSystemControl(parent, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP) {}

bool TCheckBox::Checked() const {
  return Handle() && SendMessageA(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK sends no click notification, so changing the state from code does not run OnClick.
void TCheckBox::SetChecked(bool checked) {
  HandleNeeded();
  SendMessageA(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TCheckBox::CommandNotify(WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

TProgressBar::TProgressBar(TWinControl& parent) : TSystemControl(parent, PROGRESS_CLASSA, 0) {}

void TProgressBar::SetRange(int minimum, int maximum) {
  HandleNeeded();
  SendMessageA(Handle(), PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

void TProgressBar::SetPosition(int position) {
  HandleNeeded();
  SendMessageA(Handle(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int TProgressBar::Position() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), PBM_GETPOS, 0, 0)) : 0;
}

TListBox::TListBox(TWinControl& parent) : TSystemControl(parent, "LISTBOX", LBS_NOINTEGRALHEIGHT) {
  initial_.style &= ~WS_VISIBLE;
}

// The list has no sort style, so the item goes to the end and its index is returned, or a negative
// value on failure.
int TListBox::Add(const std::string& item) {
  HandleNeeded();
  return static_cast<int>(SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())));
}

int TListBox::Count() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LB_GETCOUNT, 0, 0)) : 0;
}

std::string TListBox::Item(int index) const {
  if (!Handle()) return {};
  const LRESULT length = SendMessageA(Handle(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  // The reported length leaves out the terminator that LB_GETTEXT writes: "abc" gives 3, needs 4
  // bytes and is cut back to 3. A bad index returned an empty string above.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(Handle(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

void TListBox::Delete(int index) {
  if (Handle()) SendMessageA(Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void TListBox::Clear() {
  if (Handle()) SendMessageA(Handle(), LB_RESETCONTENT, 0, 0);
}

// --- TPopupMenu ---------------------------------------------------------------

TPopupMenu::TPopupMenu() : menu_(CreatePopupMenu()) {}

TPopupMenu::~TPopupMenu() {
  if (menu_) DestroyMenu(menu_);
}

UINT TPopupMenu::Add(const std::string& caption, TNotifyEvent onClick, HMENU submenu) {
  // Ids rise from 100 and Clear does not reset them, so an id kept from before a Clear cannot
  // match a newer item. Separators use one up too.
  const UINT id = nextId_++;
  HMENU into = submenu ? submenu : menu_;
  if (caption == "-")
    AppendMenuA(into, MF_SEPARATOR, id, nullptr);
  else
    AppendMenuA(into, MF_STRING, id, caption.c_str());
  items_.push_back(Item{id, caption, std::move(onClick)});
  return id;
}

HMENU TPopupMenu::AddSubmenu(const std::string& caption) {
  HMENU submenu = CreatePopupMenu();
  // Deleting the item later destroys the submenu with it.
  AppendMenuA(menu_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu), caption.c_str());
  // Submenu entries share id 0, which Click rejects, as they have no handler of their own.
  items_.push_back(Item{0, caption, {}});
  return submenu;
}

// Removes position 0 until nothing is left, since the remaining items move up each time. Handles
// from AddSubmenu are invalid afterwards.
void TPopupMenu::Clear() {
  while (GetMenuItemCount(menu_) > 0) DeleteMenu(menu_, 0, MF_BYPOSITION);
  items_.clear();
}

void TPopupMenu::SetChecked(UINT id, bool checked) {
  CheckMenuItem(menu_, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void TPopupMenu::SetEnabled(UINT id, bool enabled) {
  EnableMenuItem(menu_, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// Updates the native menu and the stored copy together; by command id, items inside submenus are
// found as well.
void TPopupMenu::SetCaption(UINT id, const std::string& caption) {
  ModifyMenuA(menu_, id, MF_BYCOMMAND | MF_STRING, id, caption.c_str());
  for (auto& item : items_)
    if (item.id == id) item.caption = caption;
}

UINT TPopupMenu::Popup(HWND owner, int x, int y) {
  if (OnPopup) OnPopup();
  // The owner must be in front, or the menu does not close when the user
  // clicks elsewhere.
  SetForegroundWindow(owner);
  // TPM_RETURNCMD makes the call wait and return the chosen id, and TPM_NONOTIFY keeps the owner
  // from getting messages about it.
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0, owner, nullptr));
  // An empty message after tracking makes the owner process its queue, the usual companion of
  // SetForegroundWindow for menus that must close properly.
  PostMessageA(owner, WM_NULL, 0, 0);
  if (chosen) Click(chosen);
  return chosen;
}

// Returns whether the item exists, even if it has no handler.
bool TPopupMenu::Click(UINT id) {
  if (id == 0) return false;
  auto found = std::find_if(items_.begin(), items_.end(), [id](const Item& item) { return item.id == id; });
  if (found == items_.end()) return false;
  if (found->onClick) {
    TNotifyEvent handler = found->onClick;  // the handler may clear the menu
    handler();
  }
  return true;
}

}  // namespace kestrun::forms
