/*
 * Gives the command tables access to one main window and the desktop around it, by translating
 * each request into a Win32 call on the stored handle. Two things are remembered instead of asked
 * each time: the stay-on-top flag, and the monitor rectangles once SetMonitor has supplied them.
 * The handle is used but not destroyed here.
 */
#include "commands/WindowCommandsWin32.h"

namespace kestrun::commands {

namespace {

WindowRect FromRect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM context) {
  auto* windows = reinterpret_cast<std::vector<WindowRect>*>(context);
  RECT rect;
  if (IsWindowVisible(window) && GetWindowRect(window, &rect)) windows->push_back(FromRect(rect));
  // TRUE keeps the enumeration going past hidden windows; FALSE would stop it and make EnumWindows
  // report failure.
  return TRUE;
}

}  // namespace

// The flag is read from the window style once; afterwards SetStayOnTop is what updates it, and
// PlaceInZOrder leaves it alone.
Win32CommandWindow::Win32CommandWindow(HWND window)
    : window_(window), stayOnTop_((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) {}

void Win32CommandWindow::SetMonitor(const WindowRect& monitorRect, const WindowRect& workArea) {
  monitorRect_ = monitorRect;
  workArea_ = workArea;
}

WindowRect Win32CommandWindow::Bounds() {
  // Zeroed first, so a failed query yields an empty rectangle instead of indeterminate values.
  RECT rect = {};
  GetWindowRect(window_, &rect);
  return FromRect(rect);
}

void Win32CommandWindow::SetBounds(const WindowRect& bounds) {
  // SetWindowPos takes a position and a size, not four edges. SWP_NOZORDER makes it ignore the
  // null insert-after handle, so the window keeps its place in the stack.
  SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32CommandWindow::Show(bool visible) { ShowWindow(window_, visible ? SW_SHOW : SW_HIDE); }

bool Win32CommandWindow::SetStayOnTop(bool onTop) {
  if (!SetWindowPos(window_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                    SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE)) {
    return false;
  }
  // Updated after the call has succeeded, so on failure IsStayOnTop keeps its former answer.
  stayOnTop_ = onTop;
  return true;
}

void Win32CommandWindow::PlaceInZOrder(ZOrderPlacement placement, bool noSendChanging) {
  const HWND after = placement == ZOrderPlacement::Topmost      ? HWND_TOPMOST
                     : placement == ZOrderPlacement::NotTopmost ? HWND_NOTOPMOST
                                                                : HWND_BOTTOM;
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | (noSendChanging ? SWP_NOSENDCHANGING : 0);
  // Activation raises a window to the top of its group, which would undo a
  // move to the bottom at once; the bottom placement therefore never activates.
  if (placement == ZOrderPlacement::Bottom) flags |= SWP_NOACTIVATE;
  // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE. Topmost and
  // NotTopmost lack SWP_NOACTIVATE, so they may activate the window.
  SetWindowPos(window_, after, 0, 0, 0, 0, flags);
}

void Win32CommandWindow::SetCaption(const std::string& caption) { SetWindowTextA(window_, caption.c_str()); }

void Win32CommandWindow::PostCommand(int32_t command) {
  // Posting returns at once; the command runs later, when the window's thread takes the message
  // from its queue.
  PostMessageA(window_, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

ScreenPoint Win32CommandWindow::CursorPosition() {
  POINT point = {};
  GetCursorPos(&point);
  return {point.x, point.y};
}

MouseButtonState Win32CommandWindow::MouseButtons() {
  // The high bit means the button is down at this moment. These codes stand for the physical
  // buttons, even when the user has swapped left and right.
  return {(GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0, (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0};
}

bool Win32CommandWindow::ListVisibleTopLevelWindows(std::vector<WindowRect>& windows) {
  // Rectangles are appended to what the caller's vector already holds; it is not cleared first.
  return EnumWindows(CollectVisibleWindow, reinterpret_cast<LPARAM>(&windows)) != FALSE;
}

WindowRect Win32CommandWindow::MonitorRect() {
  if (monitorRect_) return *monitorRect_;
  MONITORINFO info = {};
  // GetMonitorInfo requires cbSize to be set before the call and fails without it.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return {};
  return FromRect(info.rcMonitor);
}

WindowRect Win32CommandWindow::WorkArea() {
  if (workArea_) return *workArea_;
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return {};
  // rcWork is the monitor area without the taskbar and docked toolbars, whereas MonitorRect
  // returns the full rcMonitor.
  return FromRect(info.rcWork);
}

}  // namespace kestrun::commands
