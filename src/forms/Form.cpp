/*
 * Runs the life of a top-level window: showing, closing, modal use and destruction, with virtual
 * handlers called at each stage. Close requests from the system and from code both pass through
 * Close, which may be refused, hides or minimizes an ordinary form, and ends the application for
 * the main form. A modal run is a nested message loop that lasts until ModalResult is set, which
 * Close also does.
 */
#include "src/forms/Form.h"

#include <vector>

#include "src/forms/Application.h"

namespace kestrun::forms {

TForm::TForm(std::string className) : className_(std::move(className)) {
  initial_.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                   WS_CLIPCHILDREN;
}

// The destroy handler cannot run from here (the derived part is gone);
// owners call Destroy first, as the application object does.
TForm::~TForm() { DestroyHandle(); }

void TForm::CreateParams(TCreateParams& params) {
  params.className = className_;
  // A top-level window must not be a child; the parent handle then names its owner.
  params.style &= ~WS_CHILD;
  if (!params.parent) params.parent = Application().Handle();
  if (!params.background) params.background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
}

void TForm::Show() {
  HandleNeeded();
  if (IsWindowVisible(Handle())) {
    SetForegroundWindow(Handle());
    return;
  }
  FormShow();
  // FormShow may have destroyed the form, in which case there is no window left to show.
  if (destroyed_ || !Handle()) return;
  ShowWindow(Handle(), SW_SHOW);
  UpdateWindow(Handle());
}

void TForm::Hide() {
  if (Handle()) ShowWindow(Handle(), SW_HIDE);
}

void TForm::Close() {
  if (closing_) return;
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) return;
  const bool isMain = Application().MainForm() == this;
  TCloseAction action = isMain ? TCloseAction::Free : TCloseAction::Hide;
  // Set while FormClose runs, so a Close called from that handler returns at once; the flag is
  // reset even if the handler throws.
  closing_ = true;
  try {
    FormClose(action);
  } catch (...) {
    closing_ = false;
    throw;
  }
  closing_ = false;
  if (action == TCloseAction::None) return;
  // Ends a ShowModal loop whose form was closed without a choice.
  if (ModalResult == mrNone && !isMain) ModalResult = mrCancel;
  if (isMain) {
    Application().Terminate();
    return;
  }
  switch (action) {
    case TCloseAction::Minimize:
      ShowWindow(Handle(), SW_MINIMIZE);
      break;
    // Free only hides here as well; the form object and its window remain until Destroy.
    case TCloseAction::Free:
    case TCloseAction::Hide:
    default:
      Hide();
      break;
  }
}

namespace {

BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && IsWindowEnabled(window))
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

}  // namespace

int TForm::ShowModal() {
  HandleNeeded();
  std::vector<HWND> disabled;
  // Only windows that are visible and enabled are collected, so a nested modal form does not
  // re-enable those an outer one had disabled.
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow, reinterpret_cast<LPARAM>(&disabled));
  for (HWND window : disabled)
    if (window != Handle()) EnableWindow(window, FALSE);
  // Reset before Show, so a result set in FormShow survives and the loop is skipped.
  ModalResult = mrNone;
  Show();
  SetForegroundWindow(Handle());
  MSG msg;
  while (ModalResult == mrNone && Handle() && IsWindow(Handle())) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop ends as well
      ModalResult = mrCancel;
      break;
    }
    if (Application().FilterMessage(msg)) continue;
    if (!IsDialogMessageA(Handle(), &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The others are enabled before this form hides, or Windows could find none of them to activate
  // and turn to another application.
  for (HWND window : disabled)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  Hide();
  return ModalResult;
}

void TForm::Destroy() {
  if (destroyed_) return;
  // Set before the handler runs, so a nested Destroy does nothing; the window is destroyed even if
  // the handler throws.
  destroyed_ = true;
  try {
    FormDestroy();
  } catch (...) {
    DestroyHandle();
    throw;
  }
  DestroyHandle();
}

void TForm::WndProc(TMessage& message) {
  if (message.msg == WM_CLOSE) {
    // Not passed on, because default handling of WM_CLOSE would destroy the window, while Close
    // may refuse or just hide it.
    Close();
    message.result = 0;
    return;
  }
  TWinControl::WndProc(message);
}

}  // namespace kestrun::forms
