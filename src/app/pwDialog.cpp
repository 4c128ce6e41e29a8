#include "src/app/pwDialog.h"

#include "src/settings/PasswordHash.h"
#include "src/forms/Application.h"

namespace kestrun::app {

namespace {

constexpr int kMaxPasswordLength = 1024;
constexpr char kEditFilterProperty[] = "KestrunPreviousEditProc";

struct DialogState {
  const PasswordPromptTexts* texts = nullptr;
  HWND dialog = nullptr;
  HFONT boldFont = nullptr;
  bool accepted = false;
  std::string entered;
};

// Enter in the edit field acts like OK: its key-down is swallowed and the
// character presses the button.
LRESULT CALLBACK EditFilter(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropA(edit, kEditFilterProperty));
  if (message == WM_KEYDOWN && wParam == VK_RETURN) return 0;
  if (message == WM_CHAR && wParam == '\r') {
    PostMessageA(GetParent(edit), WM_COMMAND, MAKEWPARAM(kPasswordOkId, BN_CLICKED), 0);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropA(edit, kEditFilterProperty);
  }
  return CallWindowProcA(previous, edit, message, wParam, lParam);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      state->dialog = dialog;
      state->boldFont = CreateFontA(12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
      SendDlgItemMessageA(dialog, kPasswordPromptId, WM_SETFONT, reinterpret_cast<WPARAM>(state->boldFont), TRUE);
      RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
      RECT own;
      GetWindowRect(dialog, &own);
      const int width = own.right - own.left;
      const int height = own.bottom - own.top;
      SetWindowPos(dialog, nullptr, (area.right - area.left) / 2 - width / 2, (area.bottom - area.top) / 2 - height / 2,
                   0, 0, SWP_NOSIZE | SWP_NOZORDER);
      SetDlgItemTextA(dialog, kPasswordPromptId, state->texts->prompt.c_str());
      HWND edit = GetDlgItem(dialog, kPasswordEditId);
      SendMessageA(edit, EM_LIMITTEXT, kMaxPasswordLength, 0);
      auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(edit, GWLP_WNDPROC));
      if (edit && previous && SetPropA(edit, kEditFilterProperty, reinterpret_cast<HANDLE>(previous)))
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditFilter));
      else
        MessageBeep(MB_ICONINFORMATION);
      if (HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON"))
        SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
      return TRUE;
    }
    case WM_COMMAND:
      if (!state) break;
      if (LOWORD(wParam) == kPasswordOkId || LOWORD(wParam) == IDOK) {
        char text[kMaxPasswordLength + 1] = {};
        GetDlgItemTextA(dialog, kPasswordEditId, text, sizeof text);
        state->entered = text;
        state->accepted = true;
        DestroyWindow(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == kPasswordCancelId || LOWORD(wParam) == IDCANCEL) {
        state->accepted = false;
        DestroyWindow(dialog);
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        ReleaseCapture();
        EndMenu();
      }
      break;
    case WM_CLOSE:
      if (state) state->accepted = false;
      DestroyWindow(dialog);
      return TRUE;
    case WM_DESTROY:
      if (state && state->boldFont) {
        DeleteObject(state->boldFont);
        state->boldFont = nullptr;
      }
      break;
  }
  return FALSE;
}

}  // namespace

bool PromptPassword(HWND owner, const PasswordPromptTexts& texts, std::uint32_t expectedHash) {
  for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
    DialogState state;
    state.texts = &texts;
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), "PW_DIALOG", owner, PasswordDialogProc,
                                     reinterpret_cast<LPARAM>(&state));
    if (!dialog) {
      MessageBoxA(nullptr, "Error creating PW dialog", "Error", MB_OK);
      return false;
    }
    SetWindowTextA(dialog, texts.dialogTitle.c_str());
    ShowWindow(dialog, SW_SHOWNORMAL);
    MSG msg;
    while (IsWindow(dialog) && !forms::Application().Terminated()) {
      const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == 0 || got == -1) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (!IsDialogMessageA(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (!state.accepted) return false;
    if (settings::PasswordHashOf(state.entered) == expectedHash) return true;
    Sleep(333);
    MessageBoxA(owner, texts.errorText.c_str(), "Error", MB_OK);
  }
  return false;
}

}  // namespace kestrun::app
