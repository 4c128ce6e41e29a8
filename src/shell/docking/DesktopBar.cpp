#include "shell/docking/DesktopBar.h"

namespace kestrun::shell::docking {

namespace {
constexpr std::int32_t kSnapDistance = 20;
constexpr std::int32_t kMinWidth = 70, kMinHeight = 40;
}  // namespace

std::int32_t ChooseEdge(const Rect& w, const Rect& r, const AllowedEdges& allowed, std::int32_t dockCode) {
  std::int32_t d = kSnapDistance;
  const bool inside = w.left >= r.left + d && w.top >= r.top + d && w.right <= r.right - d && w.bottom <= r.bottom - d;
  if (inside || !allowed.Any()) return dock::Floating;
  std::int32_t edge = dock::Floating;
  if (r.top + d > w.top && allowed.top) {
    edge = dock::Top;
    d = w.top - r.top;
  }
  if (w.bottom > r.bottom - d && allowed.bottom) {
    edge = dock::Bottom;
    d = r.bottom - w.bottom;
  }
  if ((r.left + d > w.left || (w.left == r.left + d && dockCode == dock::Left)) && allowed.left) {
    edge = dock::Left;
    d = w.left - r.left;
  }
  if ((w.right > r.right - d || (w.right == r.right - d && dockCode == dock::Right)) && allowed.right)
    edge = dock::Right;
  return edge;
}

bool DesktopBar::Allowed(std::int32_t edge) const {
  switch (edge) {
    case dock::Left: return allowed_.left;
    case dock::Top: return allowed_.top;
    case dock::Right: return allowed_.right;
    case dock::Bottom: return allowed_.bottom;
    case dock::Floating: return true;
    default: return false;
  }
}

void DesktopBar::Init(const AllowedEdges& allowed, std::int32_t thickness) {
  dockCode_ = dock::Floating;
  pending_ = dock::Released;
  allowed_ = allowed;
  thickness_ = thickness;
  if (!registered_ && allowed.Any()) {
    Shell(&DockingShell::New);
    registered_ = true;
  }
}

void DesktopBar::Show(const Rect& floating, std::int32_t edge) {
  active_ = allowed_.Any();
  if (!active_) return;
  floating_ = floating;
  if (IsEdge(edge) && Allowed(edge)) DockTo(edge);
  ReassertBar();
}

Rect DesktopBar::BarRect(std::int32_t edge) {
  Rect r = shell_.Reference();
  // The work area leaves out the strip this bar holds already.
  switch (pending_) {
    case dock::Left: r.left = 0; break;
    case dock::Top: r.top = 0; break;
    case dock::Right: r.right = shell_.ScreenWidth(); break;
    case dock::Bottom: r.bottom = shell_.ScreenHeight(); break;
    default: break;
  }
  if (shell_.ReservesSpace()) shell_.QueryPos(edge, r);
  switch (edge) {
    case dock::Left: r.right = r.left + thickness_; break;
    case dock::Top: r.bottom = r.top + thickness_; break;
    case dock::Right: r.left = r.right - thickness_; break;
    case dock::Bottom: r.top = r.bottom - thickness_; break;
    default: break;
  }
  return r;
}

void DesktopBar::DockTo(std::int32_t code) {
  if (busy_) return;
  busy_ = true;
  const std::int32_t previous = dockCode_;
  dockCode_ = code;
  const bool changed = code != pending_;
  const bool reserves = shell_.ReservesSpace();
  auto dock = [&] {
    if (code == dock::Released) {
      if (reserves && registered_) shell_.Remove();
      registered_ = false;
    } else if (code == dock::Floating) {
      // Leaving an edge gives its strip back: the shell forgets the bar's
      // position and takes it anew, reserving nothing.
      if (reserves && IsEdge(previous)) {
        shell_.Remove();
        shell_.New();
      }
      Rect floating = floating_;
      if (reserves) shell_.SetPos(dock::Floating, floating);
    } else if (IsEdge(code)) {
      Rect bounds = shell_.WindowBounds();
      if (reserves) shell_.SetPos(dock::Floating, bounds);
      Rect bar = BarRect(code);
      if (reserves) shell_.SetPos(code, bar);
      shell_.SetWindowBounds(bar);
    }
  };
  if (changed && !releasing_) reports_.Docked(code, dock);
  else dock();
  pending_ = code;
  busy_ = false;
}

void DesktopBar::ReassertBar() {
  if (busy_ || !shell_.ReservesSpace()) return;
  const std::int32_t edge = pending_ != dock::Released ? pending_ : dockCode_;
  Rect bounds = shell_.WindowBounds();
  shell_.QueryPos(edge, bounds);
  shell_.SetPos(edge, bounds);
}

void DesktopBar::MoveStart() {
  poppedOut_ = false;
  pending_ = dockCode_;
}

void DesktopBar::PopOut(ScreenPoint cursor) {
  poppedOut_ = true;
  const std::int32_t width = floating_.Width(), height = floating_.Height();
  const std::int32_t left = cursor.x - width / 2, top = cursor.y - 5;
  shell_.SetWindowBounds({left, top, left + width, top + height});
}

void DesktopBar::PositionChanged(bool dragInProgress, ScreenPoint cursor) {
  if (!active_ || busy_) return;
  pending_ = ChooseEdge(shell_.WindowBounds(), shell_.Reference(), allowed_, dockCode_);
  if (dockCode_ != dock::Floating && dragInProgress && !poppedOut_) PopOut(cursor);
  if (dragInProgress) Shell(&DockingShell::WindowPosChanged);
}

bool DesktopBar::Moving(bool dragInProgress, ScreenPoint cursor, Rect& moving) {
  if (dragInProgress || dockCode_ == dock::Floating || !active_ || poppedOut_) return false;
  poppedOut_ = true;
  const std::int32_t width = floating_.Width(), height = floating_.Height();
  moving.left = cursor.x - width / 2;
  moving.top = cursor.y - 5;
  moving.right = moving.left + width;
  moving.bottom = moving.top + height;
  return true;
}

void DesktopBar::MoveEnd() {
  if (!active_) return;
  poppedOut_ = false;
  std::int32_t edge = pending_;
  // Only the window's destruction releases the bar.
  if (edge == dock::Released) edge = dockCode_;
  pending_ = dock::Released;
  const Rect w = shell_.WindowBounds();
  if (edge == dockCode_ && IsEdge(edge)) pending_ = edge;
  if (edge == dock::Floating) {
    if (dockCode_ == dock::Floating) {
      floating_ = w;
    } else {
      const Rect r = shell_.Reference();
      std::int32_t width = w.Width(), height = w.Height();
      if (width >= r.Width() || height >= r.Height()) {
        width = floating_.Width();
        height = floating_.Height();
      }
      floating_ = {w.left, w.top, w.left + width, w.top + height};
    }
  }
  DockTo(edge);
}

void DesktopBar::SystemMoveEnd(std::int32_t desktopWidth, std::int32_t desktopHeight) {
  if (!active_) return;
  const Rect w = shell_.WindowBounds();
  std::int32_t width = w.Width(), height = w.Height();
  if (width > desktopWidth) width = desktopWidth;
  if (width < kMinWidth) width = kMinWidth;
  if (height > desktopHeight) height = desktopHeight;
  if (height < kMinHeight) height = kMinHeight;
  if (width != w.Width() || height != w.Height()) shell_.SetWindowBounds({w.left, w.top, w.left + width, w.top + height});
  MoveEnd();
}

void DesktopBar::Release() {
  releasing_ = true;
  DockTo(dock::Released);
}

void DesktopBar::Restore(const RememberedDock& saved) {
  floating_ = saved.floating;
  if (saved.edge == dock::Floating || (IsEdge(saved.edge) && Allowed(saved.edge))) {
    DockTo(saved.edge);
    pending_ = dockCode_;
  }
}

}  // namespace kestrun::shell::docking
