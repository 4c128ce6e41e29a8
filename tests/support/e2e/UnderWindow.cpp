/*
 * Puts up a window filled with one colour and counts the left-button presses that reach it. The
 * constructor creates and paints it, Proc handles its messages, and the destructor takes it down.
 * The count is static, so it is shared by all instances and set back to 0 by each construction.
 */
#include "e2e/UnderWindow.h"

#include "Win32Wait.h"

namespace kestrun::e2e {

namespace {

RECT CentredArea() {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  return RECT{w / 2 - 200, h / 2 - 200, w / 2 + 200, h / 2 + 200};
}

}  // namespace

UnderWindow::UnderWindow() : UnderWindow(CentredArea()) {}

UnderWindow::UnderWindow(const RECT& area) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KestrunTestUnderWindow";
  RegisterClassA(&wc);  // fails harmlessly when a previous window registered it
  window_ = CreateWindowExA(0, wc.lpszClassName, "under", WS_POPUP | WS_VISIBLE, area.left, area.top,
                            area.right - area.left, area.bottom - area.top, nullptr, nullptr, wc.hInstance, nullptr);
  clicks = 0;
  if (window_) UpdateWindow(window_);
  // Messages already queued for the new window are handled before the test goes on.
  testing::PumpMessages();
}

UnderWindow::~UnderWindow() {
  if (window_) DestroyWindow(window_);
  testing::PumpMessages();
}

LRESULT CALLBACK UnderWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) ++clicks;
  if (message == WM_ERASEBKGND) {
    RECT r;
    GetClientRect(window, &r);
    HBRUSH brush = CreateSolidBrush(kColour);
    FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
    DeleteObject(brush);
    // A nonzero result tells Windows that the background is already erased.
    return 1;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace kestrun::e2e
