#include "src/app/UnitProgress.h"

#include "src/app/StartupRules.h"

namespace kestrun::app {

namespace {

constexpr int kClientWidth = 424;
constexpr int kClientHeight = 65;
constexpr int kLabelLeft = 8;
constexpr int kLabelTop = 8;
constexpr int kLabelHeight = 16;
constexpr int kBarTop = 34;
constexpr int kBarHeight = 18;

}  // namespace

TfrmProgress::TfrmProgress()
    : TForm("TfrmProgress"), redLabel_(*this), bar_(*this), panel_(*this), normalLabel_(panel_) {
  initial_.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  initial_.exStyle = WS_EX_TOOLWINDOW;
}

TfrmProgress::~TfrmProgress() {
  if (font_) DeleteObject(font_);
}

void TfrmProgress::CreateParams(forms::TCreateParams& params) {
  TForm::CreateParams(params);
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, params.style, FALSE, params.exStyle);
  params.width = frame.right - frame.left;
  params.height = frame.bottom - frame.top;
  params.x = (GetSystemMetrics(SM_CXSCREEN) - params.width) / 2;
  params.y = (GetSystemMetrics(SM_CYSCREEN) - params.height) / 2;
}

void TfrmProgress::CreateWnd() {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font_ = CreateFontIndirectA(&metrics.lfMessageFont);
  redLabel_.SetFont(font_);
  redLabel_.SetFontColor(RGB(0xFF, 0, 0));
  redLabel_.SetBounds(kLabelLeft, kLabelTop, contentWidth_, kLabelHeight);
  normalLabel_.SetFont(font_);
  normalLabel_.SetFontColor(GetSysColor(COLOR_WINDOWTEXT));
  normalLabel_.SetBounds(0, 0, contentWidth_, kLabelHeight);
  panel_.SetColor(GetSysColor(COLOR_BTNFACE));
  panel_.SetBounds(kLabelLeft, kLabelTop, 0, kLabelHeight);
  bar_.SetBounds(kLabelLeft, kBarTop, contentWidth_, kBarHeight);
  redLabel_.HandleNeeded();
  bar_.SetRange(0, 100);
  panel_.HandleNeeded();
  normalLabel_.HandleNeeded();
  // The panel lies over the red text.
  SetWindowPos(panel_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TfrmProgress::SetMessage(const std::string& text) {
  HandleNeeded();
  redLabel_.SetCaption(text);
  normalLabel_.SetCaption(text);
  const ProgressLayout layout = ProgressLayoutFor(redLabel_.TextExtent().cx, bar_.Width(), kLabelLeft);
  contentWidth_ = layout.contentWidth;
  redLabel_.SetBounds(kLabelLeft, kLabelTop, contentWidth_, kLabelHeight);
  normalLabel_.SetBounds(0, 0, contentWidth_, kLabelHeight);
  bar_.SetBounds(kLabelLeft, kBarTop, contentWidth_, kBarHeight);
  RECT frame = {0, 0, layout.clientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(Handle(), GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  bar_.SetPosition(0);
}

void TfrmProgress::SetFilePercentage(int percentage, unsigned long fileSize) {
  panel_.SetBounds(kLabelLeft, kLabelTop, ProgressPanelWidth(percentage, contentWidth_, fileSize), kLabelHeight);
}

void TfrmProgress::SetSessionPercentage(int percentage) { bar_.SetPosition(percentage < 0 ? 0 : percentage); }

void TfrmProgress::FormClose(forms::TCloseAction& action) {
  userClosed_ = true;
  action = forms::TCloseAction::Hide;
}

}  // namespace kestrun::app
