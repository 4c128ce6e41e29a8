/*
 * Builds message dialogs from a text, a type and a set of button flags. The constructor picks
 * caption, icon and buttons, CreateWnd creates the child windows and sets their font, and Layout
 * then measures the text and sizes and centres the form. A clicked button passes its ModalResult
 * to the form, which ends the loop in ShowModal. MessageDlg does all of this in one call, while
 * CreateMessageDialog stops before showing.
 */
#include "src/forms/MessageDialog.h"

#include <algorithm>

#include "src/forms/Application.h"

namespace kestrun::forms {

namespace {

// Ties a flag to the name used by FindButton, the caption shown and the modal result; an ampersand
// in the caption marks the access key.
struct ButtonKind {
  TMsgDlgBtn flag;
  const char* name;
  const char* caption;
  int result;
};

// The order here is the order on screen, whatever way the flags are combined: mbCancel | mbYes
// gives Yes, then Cancel. The first one present gets the focus.
constexpr ButtonKind kButtonKinds[] = {
    {mbYes, "Yes", "&Yes", mrYes},          {mbNo, "No", "&No", mrNo},
    {mbOK, "OK", "OK", mrOk},               {mbCancel, "Cancel", "Cancel", mrCancel},
    {mbAbort, "Abort", "&Abort", mrAbort},  {mbRetry, "Retry", "&Retry", mrRetry},
    {mbIgnore, "Ignore", "&Ignore", mrIgnore}, {mbAll, "All", "&All", mrAll},
    {mbNoToAll, "NoToAll", "N&o to All", mrNoToAll}, {mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
};

constexpr int kMargin = 12;
// Buttons have a fixed width that Layout does not adapt to captions, so a caption set by the
// caller has to fit.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 8;
constexpr int kIconSize = 32;
constexpr int kMaxTextWidth = 420;

// Null for Custom makes the constructor use the application's title instead.
const char* CaptionOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning: return "Warning";
    case TMsgDlgType::Error: return "Error";
    case TMsgDlgType::Information: return "Information";
    case TMsgDlgType::Confirmation: return "Confirm";
    case TMsgDlgType::Custom: break;
  }
  return nullptr;
}

// Null for Custom means no icon, and Layout then starts the text at the left margin.
LPCSTR IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning: return IDI_WARNING;
    case TMsgDlgType::Error: return IDI_ERROR;
    case TMsgDlgType::Information: return IDI_INFORMATION;
    case TMsgDlgType::Confirmation: return IDI_QUESTION;
    case TMsgDlgType::Custom: break;
  }
  return nullptr;
}

}  // namespace

TMessageForm::TMessageForm(const std::string& text, TMsgDlgType type, unsigned buttons)
    : TForm("TMessageForm"), text_(text), type_(type), message_(*this) {
  const char* caption = CaptionOf(type);
  initial_.caption = caption ? caption : Application().Title();
  // Replaces the style set by TForm, which drops the sizing border and the minimize and maximize
  // boxes.
  initial_.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  initial_.exStyle = WS_EX_DLGMODALFRAME;
  for (const auto& kind : kButtonKinds) {
    if (!(buttons & kind.flag)) continue;
    auto button = std::make_unique<TButton>(*this, kind.name);
    button->SetCaption(kind.caption);
    button->ModalResult = kind.result;
    buttons_.push_back(std::move(button));
  }
  // System icons loaded without a module are shared, so the destructor does not destroy this one.
  if (const LPCSTR icon = IconOf(type)) icon_ = LoadIconA(nullptr, icon);
}

TMessageForm::~TMessageForm() {
  // The buttons go before the font, because they use it without owning it.
  buttons_.clear();
  if (font_) DeleteObject(font_);
}

void TMessageForm::CreateParams(TCreateParams& params) {
  TForm::CreateParams(params);
  // Prefers the main form as owner, which keeps the dialog above it. If that form is hidden or is
  // this one, the owner chosen by TForm stays.
  HWND owner = Application().MainForm() && Application().MainForm() != this ? Application().MainForm()->Handle()
                                                                            : nullptr;
  if (owner && IsWindowVisible(owner)) params.parent = owner;
}

// Matches the fixed name exactly, including case, so it still works after a button got another
// caption.
TButton* TMessageForm::FindButton(const std::string& name) {
  auto found = std::find_if(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b->Name == name; });
  return found == buttons_.end() ? nullptr : found->get();
}

// The form's own window must exist by now, since the children attach to it and Layout uses its
// handle. If the font cannot be made, the stock GUI font serves for both label and buttons.
void TMessageForm::CreateWnd() {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font_ = CreateFontIndirectA(&metrics.lfMessageFont);
  message_.SetCaption(text_);
  message_.SetFont(font_);
  message_.HandleNeeded();
  for (auto& button : buttons_) {
    button->HandleNeeded();
    // Replaces the counter id with the modal result. For OK and Cancel that is IDOK and IDCANCEL,
    // the ids the dialog manager uses for Enter and Escape.
    SetWindowLongPtrA(button->Handle(), GWLP_ID, button->ModalResult);
    SendMessageA(button->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  }
  Layout();
}

void TMessageForm::Layout() {
  HDC dc = GetDC(Handle());
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  // Text wraps at the maximum width; DT_CALCRECT then sets right and bottom to the size really
  // needed.
  RECT text = {0, 0, kMaxTextWidth, 0};
  DrawTextA(dc, text_.c_str(), static_cast<int>(text_.size()), &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(Handle(), dc);

  const int textLeft = kMargin + (icon_ ? kIconSize + kMargin : 0);
  const int textHeight = std::max<int>(text.bottom, icon_ ? kIconSize : 0);
  const int count = static_cast<int>(buttons_.size());
  // With an icon, two buttons and a text of 200x16, the buttons take 2 * 75 + 8 = 158. The text
  // starts at 56, so the client is max(268, 182) = 268 wide and 56 + 25 + 12 = 93 high, and the
  // buttons start at x = 55 and 138.
  const int buttonsWidth = count * kButtonWidth + std::max(0, count - 1) * kButtonGap;
  const int clientWidth = std::max<int>(textLeft + text.right + kMargin, buttonsWidth + 2 * kMargin);
  const int buttonsTop = kMargin + textHeight + kMargin;
  const int clientHeight = buttonsTop + kButtonHeight + kMargin;

  message_.SetBounds(textLeft, kMargin, text.right, text.bottom);
  int x = (clientWidth - buttonsWidth) / 2;
  for (auto& button : buttons_) {
    button->SetBounds(x, buttonsTop, kButtonWidth, kButtonHeight);
    x += kButtonWidth + kButtonGap;
  }
  RECT frame = {0, 0, clientWidth, clientHeight};
  // Adds caption and borders for the window's actual styles, as SetWindowPos expects the outer
  // size.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const RECT area = WorkArea();
  SetWindowPos(Handle(), nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!buttons_.empty()) SetFocus(buttons_.front()->Handle());
}

void TMessageForm::WndProc(TMessage& message) {
  switch (message.msg) {
    case WM_PAINT:
      if (icon_) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(message.window, &ps);
        DrawIcon(dc, kMargin, kMargin, icon_);
        EndPaint(message.window, &ps);
        message.result = 0;
        return;
      }
      break;
    case WM_COMMAND:
      // Enter and Escape arrive from the dialog manager without a control.
      if (message.lParam == 0) {
        const int id = LOWORD(message.wParam);
        // Escape picks Cancel, else No, else the only button. With Abort, Retry and Ignore none of
        // these applies, and the dialog stays open.
        if (id == IDCANCEL && (FindButton("Cancel") || FindButton("No") || buttons_.size() == 1))
          ModalResult = FindButton("Cancel") ? mrCancel : FindButton("No") ? mrNo : buttons_.front()->ModalResult;
        message.result = 0;
        return;
      }
      break;
  }
  TForm::WndProc(message);
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& text, TMsgDlgType type, unsigned buttons) {
  auto form = std::make_unique<TMessageForm>(text, type, buttons);
  form->HandleNeeded();
  return form;
}

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons) {
  auto form = CreateMessageDialog(text, type, buttons);
  const int result = form->ShowModal();
  // Called explicitly so that FormDestroy runs while the object is still whole.
  form->Destroy();
  return result;
}

}  // namespace kestrun::forms
