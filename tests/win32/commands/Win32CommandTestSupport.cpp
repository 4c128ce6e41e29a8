#include "Win32CommandTestSupport.h"

namespace kestrun::commands::testing {

namespace {
constexpr const char* kProbeClass = "KestrunCommandsProbe";
}

ProbeWindow::ProbeWindow(const char* caption, const RECT& bounds) {
  static const ATOM registered = [] {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kProbeClass;
    return RegisterClassA(&wc);
  }();
  (void)registered;
  window_ = CreateWindowExA(WS_EX_TOOLWINDOW, kProbeClass, caption, WS_POPUP | WS_VISIBLE, bounds.left, bounds.top,
                            bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                            GetModuleHandleA(nullptr), this);
}

ProbeWindow::~ProbeWindow() {
  if (window_) DestroyWindow(window_);
}

RECT ProbeWindow::Rect() const {
  RECT rect = {};
  GetWindowRect(window_, &rect);
  return rect;
}

LRESULT CALLBACK ProbeWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProbeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self && (message == WM_COMMAND || message == WM_KEYDOWN || message == WM_KEYUP || message >= WM_APP)) {
    self->messages_.push_back(
        {message, wParam, lParam, self->keyboardInteraction_ ? *self->keyboardInteraction_ : -1});
    if (message != WM_KEYDOWN && message != WM_KEYUP) return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kestrun::commands::testing
