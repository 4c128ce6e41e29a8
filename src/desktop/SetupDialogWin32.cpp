#include "src/desktop/SetupDialogWin32.h"

#include <algorithm>

namespace kestrun::desktop {

namespace {

// For each box (setting order): its caption and its font in the record.
constexpr std::array<std::size_t, kUserSettingCount> kCaptionOfBox = {
    settings::kCaptionMouseInteraction, settings::kCaptionKeyboardInteraction, settings::kCaptionDisplayRight,
    settings::kCaptionSoundMute,        settings::kCaptionMidiMute,            settings::kCaptionDesktopIcon,
    settings::kCaptionSitInTray,        settings::kCaptionAlwaysOnTop,         settings::kCaptionWindowsStartup};
constexpr std::array<std::size_t, kUserSettingCount> kFontOfBox = {
    settings::kFontMouseInteraction, settings::kFontKeyboardInteraction, settings::kFontDisplayRight,
    settings::kFontSoundMute,        settings::kFontMidiMute,            settings::kFontDesktopIcon,
    settings::kFontSitInTray,        settings::kFontAlwaysOnTop,         settings::kFontWindowsStartup};

HFONT CreateRecordFont(const settings::SetupFontRecord& font, bool bold) {
  int height = font.Height;
  if (height == 0 && font.Size != 0) height = -MulDiv(font.Size, 96, 72);
  if (height == 0) height = -11;
  const std::string name = font.Name.empty() ? "MS Sans Serif" : font.Name;
  const bool isBold = bold || (font.Style & 1);
  return CreateFontA(height, 0, 0, 0, isBold ? FW_BOLD : FW_NORMAL, (font.Style & 2) ? TRUE : FALSE,
                     (font.Style & 4) ? TRUE : FALSE, (font.Style & 8) ? TRUE : FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     static_cast<DWORD>(font.Pitch == 1 ? FIXED_PITCH : font.Pitch == 2 ? VARIABLE_PITCH : DEFAULT_PITCH),
                     name.c_str());
}

}  // namespace

COLORREF RecordColour(std::uint32_t colour) {
  if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
  return static_cast<COLORREF>(colour & 0x00FFFFFF);
}

TSetupFrm::TSetupFrm(HWND owner, const settings::ProjectorSettings& settings, const UserSettingValues& user)
    : TForm("TSetupFrm"), owner_(owner), settings_(settings), user_(user) {
  initial_.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  initial_.exStyle = WS_EX_DLGMODALFRAME;
  const int width = settings.SetupWidth > 0 ? settings.SetupWidth : 360;
  const int height = settings.SetupHeight > 0 ? settings.SetupHeight : 240;
  // Centred on the screen.
  initial_.width = width;
  initial_.height = height;
  initial_.x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  initial_.y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  initial_.caption = settings.SetupTitle.substr(0, 255);
}

TSetupFrm::~TSetupFrm() {
  for (auto& label : labels_) label.reset();
  mainText_.reset();
  DestroyHandle();
  for (HFONT font : fonts_)
    if (font) DeleteObject(font);
  if (background_) DeleteObject(background_);
}

void TSetupFrm::CreateParams(forms::TCreateParams& params) {
  TForm::CreateParams(params);
  params.parent = owner_;
  background_ = CreateSolidBrush(RecordColour(settings_.SetupBackgroundColour));
  params.background = background_;
  params.icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
  // Stay-on-top when the main window is.
  if (owner_ && (GetWindowLongA(owner_, GWL_EXSTYLE) & WS_EX_TOPMOST)) params.exStyle |= WS_EX_TOPMOST;
}

void TSetupFrm::CloseOnKeys(forms::TWinControl& control) {
  forms::WindowProcFn previous = control.WindowProc;
  control.WindowProc = [this, previous](forms::TMessage& m) {
    if (m.msg == WM_KEYDOWN && (m.wParam == VK_ESCAPE || m.wParam == VK_RETURN)) {
      PostMessageA(Handle(), WM_CLOSE, 0, 0);
      m.result = 0;
      return;
    }
    previous(m);
  };
}

void TSetupFrm::FormCreate() {
  HandleNeeded();
  for (std::size_t i = 0; i < settings::kSetupFontCount; ++i)
    fonts_[i] = CreateRecordFont(settings_.SetupFonts[i], i == settings::kFontMainText);

  icon_ = std::make_unique<forms::TImage>(*this);
  icon_->HandleNeeded();
  icon_->SetIcon(LoadIconA(GetModuleHandleA(nullptr), "MAINICON"));
  icon_->SetBounds(kSetupMargin, kSetupMargin, 32, 32);

  mainText_ = std::make_unique<forms::TLabel>(*this);
  mainText_->Alignment = DT_CENTER;
  mainText_->HandleNeeded();
  mainText_->SetCaption(settings_.SetupMainText.substr(0, 1024));
  mainText_->SetFont(fonts_[settings::kFontMainText]);
  mainText_->SetFontColor(RecordColour(settings_.SetupFonts[settings::kFontMainText].Colour));

  separator_ = std::make_unique<forms::TPanel>(*this);
  separator_->HandleNeeded();
  separator_->SetColor(RecordColour(settings_.SetupSeparatorColour));

  for (std::size_t i = 0; i < kUserSettingCount; ++i) {
    auto box = std::make_unique<forms::TCheckBox>(*this);
    box->HandleNeeded();
    // The label shows the text; the box is a plain square, not a tab stop.
    SetWindowLongA(box->Handle(), GWL_STYLE, GetWindowLongA(box->Handle(), GWL_STYLE) & ~WS_TABSTOP);
    box->SetChecked(user_[i] == 1);
    box->OnClick = [this] { changed_ = true; };
    CloseOnKeys(*box);
    auto label = std::make_unique<forms::TLabel>(*this);
    label->HandleNeeded();
    label->SetCaption(settings_.SetupCaptions[kCaptionOfBox[i]].substr(0, 127));
    label->SetFont(fonts_[kFontOfBox[i]]);
    label->SetFontColor(RecordColour(settings_.SetupFonts[kFontOfBox[i]].Colour));
    forms::TCheckBox* target = box.get();
    label->OnClick = [this, target] {
      target->SetChecked(!target->Checked());
      changed_ = true;
    };
    boxes_[i] = std::move(box);
    labels_[i] = std::move(label);
  }

  // Locked settings have no box; the box holds the forced value.
  for (std::size_t i = 0; i < kUserSettingCount; ++i) {
    const auto forced = settings::LockedUserSetting(settings_, static_cast<settings::UserSetting>(i));
    visible_[i] = !forced.has_value();
    if (forced) boxes_[i]->SetChecked(*forced == 1);
  }
  LayOut();
}

UserSettingValues TSetupFrm::Boxes() const {
  UserSettingValues values{};
  for (std::size_t i = 0; i < kUserSettingCount; ++i) values[i] = boxes_[i] && boxes_[i]->Checked() ? 1 : 0;
  return values;
}

void TSetupFrm::LayOut() {
  if (layingOut_ || !Handle()) return;
  layingOut_ = true;
  RECT client{};
  GetClientRect(Handle(), &client);
  SetupLayoutInput input;
  input.clientWidth = client.right;
  input.clientHeight = client.bottom;
  for (std::size_t i = 0; i < kUserSettingCount; ++i) input.visible[i] = visible_[i];
  input.measure = [this](int index, int width) {
    if (index == kSetupBoxCount) return mainText_->TextHeight(width);
    return labels_[static_cast<std::size_t>(index)]->TextHeight(width);
  };
  const SetupLayout layout = LayOutSetup(input);
  mainText_->SetBounds(layout.mainText.left, layout.mainText.top, layout.mainText.width, layout.mainText.height);
  separator_->SetBounds(layout.separator.left, layout.separator.top, layout.separator.width, layout.separator.height);
  for (std::size_t i = 0; i < kUserSettingCount; ++i) {
    boxes_[i]->SetVisible(visible_[i]);
    labels_[i]->SetVisible(visible_[i]);
    if (!visible_[i]) continue;
    const auto& b = layout.boxes[i];
    const auto& l = layout.labels[i];
    boxes_[i]->SetBounds(b.left, b.top, b.width, b.height);
    labels_[i]->SetBounds(l.left, l.top, l.width, l.height);
  }
  minimumClientHeight_ = std::max(minimumClientHeight_, layout.minimumClientHeight);
  layingOut_ = false;
}

void TSetupFrm::FormShow() {
  changed_ = false;
  LayOut();
  RECT client{};
  GetClientRect(Handle(), &client);
  const int width = std::max<int>(client.right, kSetupMinimumClientWidth);
  const int height = std::max<int>(client.bottom, minimumClientHeight_);
  if (width != client.right || height != client.bottom) {
    RECT window{0, 0, width, height};
    AdjustWindowRectEx(&window, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)));
    const RECT bounds = BoundsRect();
    SetBounds(bounds.left, bounds.top, window.right - window.left, window.bottom - window.top);
    LayOut();
  }
}

void TSetupFrm::FormClose(forms::TCloseAction& action) {
  action = forms::TCloseAction::Hide;
  if (closed_) return;
  closed_ = true;
  if (OnClose) OnClose(changed_, Boxes());
}

void TSetupFrm::WndProc(forms::TMessage& message) {
  switch (message.msg) {
    case WM_KEYDOWN:
      if (message.wParam == VK_ESCAPE || message.wParam == VK_RETURN) {
        Close();
        message.result = 0;
        return;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(message.wParam) != WA_INACTIVE) LayOut();
      break;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      // The boxes on the dialog's own background.
      SetBkColor(reinterpret_cast<HDC>(message.wParam), RecordColour(settings_.SetupBackgroundColour));
      message.result = reinterpret_cast<LRESULT>(background_);
      return;
  }
  TForm::WndProc(message);
}

}  // namespace kestrun::desktop
