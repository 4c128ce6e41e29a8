#include "shell/docking/DesktopBarWin32.h"

#include <shellapi.h>

#include "shell/MainWindowContract.h"

namespace kestrun::shell {

namespace {

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }
RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

docking::ScreenPoint CursorNow() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

}  // namespace

class DesktopBarDocking::Shell final : public docking::DockingShell {
 public:
  explicit Shell(Hooks& hooks) : hooks_(hooks) {}

  bool ReservesSpace() override { return !(hooks_.overWholeScreen && hooks_.overWholeScreen()); }
  Rect Reference() override {
    if (!ReservesSpace()) return Rect{0, 0, ScreenWidth(), ScreenHeight()};
    RECT area{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) return Rect{0, 0, ScreenWidth(), ScreenHeight()};
    return ToRect(area);
  }
  std::int32_t ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN); }
  std::int32_t ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN); }
  void New() override { Send(ABM_NEW, 0, nullptr); }
  void Remove() override { Send(ABM_REMOVE, 0, nullptr); }
  void QueryPos(std::int32_t edge, Rect& rect) override { Send(ABM_QUERYPOS, edge, &rect); }
  void SetPos(std::int32_t edge, Rect& rect) override { Send(ABM_SETPOS, edge, &rect); }
  void Activate() override { Send(ABM_ACTIVATE, 0, nullptr); }
  void WindowPosChanged() override { Send(ABM_WINDOWPOSCHANGED, 0, nullptr); }
  Rect WindowBounds() override {
    RECT r{};
    if (HWND w = Window()) GetWindowRect(w, &r);
    return ToRect(r);
  }
  void SetWindowBounds(const Rect& b) override {
    if (HWND w = Window())
      SetWindowPos(w, nullptr, b.left, b.top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }

 private:
  HWND Window() const { return hooks_.window ? hooks_.window() : nullptr; }
  // The shell's answers are not relied on, except a rectangle it shrank.
  void Send(DWORD message, std::int32_t edge, Rect* rect) {
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = Window();
    data.uCallbackMessage = message::DockingCallback;
    data.uEdge = static_cast<UINT>(edge);
    if (rect) data.rc = ToRECT(*rect);
    if (!data.hWnd) return;
    SHAppBarMessage(message, &data);
    if (rect && (message == ABM_QUERYPOS || message == ABM_SETPOS)) *rect = ToRect(data.rc);
  }
  Hooks& hooks_;
};

DesktopBarDocking::DesktopBarDocking(Hooks hooks, docking::DockReports& reports)
    : hooks_(std::move(hooks)),
      shell_(std::make_unique<Shell>(hooks_)),
      bar_(std::make_unique<docking::DesktopBar>(*shell_, reports)) {}

DesktopBarDocking::~DesktopBarDocking() = default;

void DesktopBarDocking::Callback(WPARAM wParam, LPARAM) {
  if (wParam == ABN_POSCHANGED) bar_->PositionsChanged(hooks_.dragInProgress && hooks_.dragInProgress());
}

void DesktopBarDocking::WindowPosChanged() {
  bar_->PositionChanged(hooks_.dragInProgress && hooks_.dragInProgress(), CursorNow());
}

bool DesktopBarDocking::SizeMove(forms::TMessage& m) {
  const bool dragging = hooks_.dragInProgress && hooks_.dragInProgress();
  switch (m.msg) {
    case WM_ENTERSIZEMOVE:
      if (bar_->Active()) bar_->MoveStart();
      break;
    case WM_MOVING:
      if (m.lParam != 0) {
        auto* moving = reinterpret_cast<RECT*>(m.lParam);
        Rect r = ToRect(*moving);
        if (bar_->Moving(dragging, CursorNow(), r)) *moving = ToRECT(r);
      }
      break;
    case WM_EXITSIZEMOVE: {
      const SIZE desktop = hooks_.desktopSize ? hooks_.desktopSize() : SIZE{GetSystemMetrics(SM_CXSCREEN),
                                                                              GetSystemMetrics(SM_CYSCREEN)};
      bar_->SystemMoveEnd(desktop.cx, desktop.cy);
      break;
    }
    default: break;
  }
  // The default handling follows in every case.
  return false;
}

}  // namespace kestrun::shell
