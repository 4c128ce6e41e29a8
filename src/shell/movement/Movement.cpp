#include "shell/movement/Movement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrun::shell::movement {
namespace {

constexpr std::int32_t kDragThreshold = 8;
constexpr double kFriction = 0.97;
constexpr double kStillSpeed = 0.000001;

bool Contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

std::int32_t Sign(std::int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Rounds to the nearest integer, ties to even, whatever rounding mode the
// floating-point unit was left in.
std::int32_t RoundHalfEven(double v) {
  double r = std::floor(v + 0.5);
  if (r - v == 0.5 && std::fmod(r, 2.0) != 0) r -= 1;
  return static_cast<std::int32_t>(r);
}

// One axis of a bounce off the area's edges: the new position, with the
// step's sign turned when the window would leave the area.
std::int32_t BounceAxis(std::int32_t position, std::int32_t size, std::int32_t low, std::int32_t high,
                        std::int32_t& step) {
  if (step > 0) {
    if (position + size > high) {
      position = high - size;
      step = -step;
    }
  } else if (position < low) {
    position = low;
    step = -step;
  }
  return position;
}

}  // namespace

std::int32_t RandomSource::Below(std::int32_t n) {
  seed_ = seed_ * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(seed_) * static_cast<std::uint32_t>(n)) >> 32);
}

// --- the window stack -----------------------------------------------------------

void WindowSystem::TopLevelWindowsAcross(std::int32_t x, std::vector<StackEntry>& stack) {
  const std::size_t before = stack.size();
  TopLevelWindows(stack);
  std::erase_if(stack, [&, i = std::size_t{0}](const StackEntry& e) mutable {
    return i++ >= before && !(x >= e.bounds.left && x < e.bounds.right);
  });
}

const StackEntry* Movement::StackView::EntryAt(Point p) const {
  for (const StackEntry& e : stack)
    if (e.pointTarget && Contains(e.bounds, p)) return &e;
  return nullptr;
}

WindowId Movement::StackView::TopAt(Point p) const {
  const StackEntry* e = EntryAt(p);
  return e ? e->id : 0;
}

// The point lies in the window's rectangle, so it is never above its top.
bool Movement::StackView::OnTopEdge(Point p, std::int32_t tolerance) const {
  const StackEntry* e = EntryAt(p);
  return e && p.y - e->bounds.top <= tolerance;
}

// Going down the column row by row, the search stops on the first row that is
// the top row of the window under it (other than `w0`). Such a row is the top
// of some window C that no window above C covers there, so one pass over the
// stack finds it: each window's top is a candidate unless a window higher in
// the Z order already covers that point of the column.
std::int32_t Movement::StackView::RowsToLanding(WindowId w0, Point p, std::int32_t rows) const {
  return Search(&w0, p, rows, false);
}

// With `*w0` 0 on entry, the window under `p` is found in the same pass and
// stored there: it is the first window of the stack containing `p`, so no
// window before it can be it.
std::int32_t Movement::StackView::Search(WindowId* w0, Point p, std::int32_t rows, bool findStart) const {
  // The windows WindowFromPoint could answer somewhere in the column.
  const auto inColumn = [x = p.x](const StackEntry& e) {
    const Rect& r = e.bounds;
    return e.pointTarget && x >= r.left && x < r.right && r.top < r.bottom;
  };
  std::int32_t best = std::max(rows, 0);
  WindowId start = findStart ? 0 : *w0;
  const StackEntry* const first = stack.data();
  const StackEntry* const last = first + stack.size();
  for (const StackEntry* it = first; it != last; ++it) {
    if (!inColumn(*it)) continue;
    const Rect& r = it->bounds;
    if (start == 0 && findStart && p.y >= r.top && p.y < r.bottom) {
      start = it->id;  // the start window is never where the search lands
      continue;
    }
    const std::int64_t d = std::int64_t{r.top} - p.y;
    if (d < 0 || d >= best || it->id == start) continue;
    // Covered there by a window higher in the Z order?
    const bool covered = std::any_of(first, it, [&](const StackEntry& above) {
      return inColumn(above) && r.top >= above.bounds.top && r.top < above.bounds.bottom;
    });
    if (!covered) best = static_cast<std::int32_t>(d);
  }
  *w0 = start;
  return best;
}

// --- the behaviours -------------------------------------------------------------

Movement::Movement(MovementSettings settings, WindowSystem& system, MovedWindow& window, MovementReports& reports,
                   RandomSource& random)
    : settings_(settings), system_(system), window_(window), reports_(reports), random_(random) {}

void Movement::TimerStep() {
  if (!started_) {
    started_ = true;
    if (Kind() == 3 && settings_.paramC) s_.stepX = s_.stepY = *settings_.paramC;
  }
  Tick();
  if (s_.dragging) DragStepOnTimer();
}

void Movement::Tick() {
  if (s_.dragMoving || (settings_.predefinedDisabled && *settings_.predefinedDisabled)) return;
  if (random_.Below(18) == 17) {
    if (const auto counter = system_.Counter()) random_.Reseed(*counter);
  }
  const Rect w = window_.Bounds();
  // Only the kinds that keep to the work area ask for it.
  switch (Kind()) {
    case 1: Random(system_.WorkArea(), w); break;
    case 2: OnTopOfWindows(w); break;
    case 3: Bouncing(system_.WorkArea(), w); break;
    case 4: FollowCursor(w); break;
    case 5: Throwing(system_.WorkArea(), w); break;
    default: break;
  }
}

void Movement::Report(std::int32_t dx, std::int32_t dy, std::int32_t left, std::int32_t top) {
  // Captured by value, the call fits in the std::function itself: a tick
  // allocates nothing.
  reports_.Moved(dx, dy, [this, left, top] { window_.MoveTo(left, top); });
}

void Movement::Random(const Rect& area, const Rect& w) {
  if (random_.Below(9) <= 2) return;
  const std::int32_t dx = random_.Below(25) - 12;
  const std::int32_t dy = random_.Below(25) - 12;
  std::int32_t x = std::max(w.left + dx, area.left);
  if (x + w.Width() > area.right) x = area.right - w.Width();
  std::int32_t y = std::max(w.top + dy, area.top);
  if (y + w.Height() > area.bottom) y = area.bottom - w.Height();
  Report(x - w.left, y - w.top, x, y);
}

void Movement::Bouncing(const Rect& area, const Rect& w) {
  const std::int32_t x = BounceAxis(w.left + s_.stepX, w.Width(), area.left, area.right, s_.stepX);
  const std::int32_t y = BounceAxis(w.top + s_.stepY, w.Height(), area.top, area.bottom, s_.stepY);
  Report(x - w.left, y - w.top, x, y);
}

void Movement::FollowCursor(const Rect& w) {
  // Speeds are meant to lie in 0..10; outside that the divisor would reach
  // zero or turn negative, so they are held at the nearest end.
  const std::int32_t speed = std::clamp(settings_.paramA ? *settings_.paramA : 5, 0, 10);
  const std::int32_t divisor = 32 - static_cast<std::int32_t>(std::sqrt(static_cast<double>(speed * speed * speed)));
  const Point cursor = system_.Cursor();
  const std::int32_t h = cursor.x - (w.left + w.Width() / 2);
  const std::int32_t v = cursor.y - (w.top + w.Height() / 2);
  std::int32_t dx = 0, dy = 0;
  if (h != 0) {
    if (std::abs(h) >= divisor) dx = h / divisor;
    else if (std::abs(v) < divisor) dx = Sign(h);
    else dx = random_.Below(2) == 1 ? Sign(h) : 0;
  }
  if (v != 0) {
    if (std::abs(v) >= divisor) dy = v / divisor;
    else if (std::abs(dx) < divisor) dy = Sign(v);
    else dy = random_.Below(2) == 1 ? Sign(v) : 0;
  }
  if (dx != 0 || dy != 0) Report(dx, dy, w.left + dx, w.top + dy);
}

void Movement::Throwing(const Rect& area, const Rect& w) {
  std::int32_t x = w.left + RoundHalfEven(s_.throwX);
  std::int32_t y = w.top + RoundHalfEven(s_.throwY);
  if (s_.throwX > 0 && x + w.Width() > area.right) {
    x = area.right - w.Width();
    s_.throwX = -s_.throwX;
  } else if (s_.throwX < 0 && x < area.left) {
    x = area.left;
    s_.throwX = -s_.throwX;
  }
  if (s_.throwY > 0 && y + w.Height() > area.bottom) {
    y = area.bottom - w.Height();
    s_.throwY = -s_.throwY;
  } else if (s_.throwY < 0 && y < area.top) {
    y = area.top;
    s_.throwY = -s_.throwY;
  }
  if (x != w.left || y != w.top) Report(x - w.left, y - w.top, x, y);
  s_.throwX *= kFriction;
  s_.throwY *= kFriction;
  if (std::fabs(s_.throwX) < kStillSpeed) s_.throwX = 0;
  if (std::fabs(s_.throwY) < kStillSpeed) s_.throwY = 0;
}

// The window stack is read once per tick: nothing else runs on this thread
// meanwhile, and the toy's own entry follows its move. Every point the tick
// looks up lies in one column, so only the windows across it are kept.
const Movement::StackView& Movement::Snapshot(std::int32_t column) {
  view_.stack.clear();
  system_.TopLevelWindowsAcross(column, view_.stack);
  return view_;
}

void Movement::OnTopOfWindows(const Rect& w) {
  const Point bottom{w.left + w.Width() / 2, w.top + w.Height()};
  const StackView& view = Snapshot(bottom.x);
  if (s_.fallPhase == 2) {
    const WindowId under = view.TopAt(bottom);
    if (under == s_.support && view.OnTopEdge(bottom, 1)) {
      Report(s_.stepX, 0, w.left + s_.stepX, w.top);
    } else {
      // The support moved away or ended under the toy: fall from here.
      s_.highestFallSpeed = 0;
      s_.fallPhase = 1;
      s_.stepY = 1;
      s_.support = under;
    }
    return;
  }

  const Rect desktop = system_.VirtualDesktop();
  WindowId start = 0;
  const std::int32_t rows = view.Search(&start, bottom, desktop.Height(), true);
  if (rows > s_.stepY) s_.stepY += 1;  // gravity
  else s_.stepY = rows;                // land exactly
  if (s_.fallPhase == 0) {
    s_.bounceFactor = settings_.paramB ? *settings_.paramB : 0;
    s_.highestFallSpeed = 0;
    s_.fallPhase = 1;
    s_.support = start;
  }
  s_.highestFallSpeed = std::max(s_.highestFallSpeed, s_.stepY);
  std::int32_t left = w.left, top = w.top + s_.stepY;
  if (top > desktop.bottom) {
    // Fallen off the desktop: drop in again from above at a random place.
    s_.fallPhase = 0;
    s_.stepY = 1;
    top = desktop.top - w.Height();
    left = desktop.left + random_.Below(desktop.Width() - w.Width());
  }
  Report(left - w.left, top - w.top, left, top);

  // The toy itself has moved since the stack was read; it keeps its width,
  // so it is in the column's snapshot whenever its new place can hold the
  // landing point.
  const Rect moved = window_.Bounds();
  const WindowId self = window_.Id();
  const Point landing{bottom.x, moved.top + moved.Height()};
  WindowId below = 0;
  bool onEdge = false;
  for (const StackEntry& e : view.stack) {
    const Rect& r = e.id == self ? moved : e.bounds;
    if (e.pointTarget && Contains(r, landing)) {
      below = e.id;
      onEdge = landing.y - r.top <= 1;
      break;
    }
  }
  if (below != s_.support && onEdge && landing.y > 10 && s_.stepY >= 0) {
    if (s_.bounceFactor > 0 && s_.stepY > 0) {
      s_.stepY = -(s_.bounceFactor * s_.highestFallSpeed / 10) - 1;
      s_.highestFallSpeed = 0;
    } else {
      s_.bounceFactor = settings_.paramB ? *settings_.paramB : 0;
      s_.highestFallSpeed = 0;
      s_.fallPhase = 2;
      s_.stepX = random_.Below(2) * 2 - 1;
      s_.support = below;
    }
  }
}

// --- the window drag ------------------------------------------------------------

void Movement::StartWindowDrag() {
  if (s_.dragging || !window_.DragCursorShowing()) return;
  window_.CaptureMouse();
  s_.dragOrigin = system_.Cursor();
  s_.dragMoving = false;
  SetWindowDragging(true);
}

void Movement::SetWindowDragging(bool on) {
  if (on) {
    if (!s_.dragging) s_.dragMoving = false;
    s_.dragging = window_.StartWindowTimer();
    return;
  }
  // Only a drag in progress ends: a stray WM_CANCELMODE or WM_ACTIVATEAPP
  // must neither tell the movie of a drag nor stop a throw in flight.
  if (!s_.dragging) return;
  s_.dragging = false;
  s_.dragMoving = false;
  reports_.DragEnd();
  if (Kind() == 5) {
    s_.throwX = s_.lastDragStep.x;
    s_.throwY = s_.lastDragStep.y;
    s_.lastDragStep = {};
  }
}

void Movement::DragStepOnTimer() {
  if (!system_.PrimaryButtonDown()) {
    SetWindowDragging(false);
    return;
  }
  const Point cursor = system_.Cursor();
  Point e{cursor.x - s_.dragOrigin.x, cursor.y - s_.dragOrigin.y};
  if (!s_.dragMoving) {
    if (std::abs(e.x) < kDragThreshold && std::abs(e.y) < kDragThreshold) return;
    if (window_.DockedAsBar()) {
      // A bar leaves its edge at its floating size, under the cursor.
      window_.PopOutUnder(cursor);
      const Rect popped = window_.Bounds();
      s_.dragOrigin = {popped.left + popped.Width() / 2, popped.top + 5};
    }
    const Rect w = window_.Bounds();
    s_.dragStart = {w.left, w.top};
    s_.lastDragStep = {};
    e = {};
  } else {
    const Rect w = window_.Bounds();
    s_.lastDragStep = {s_.dragStart.x + e.x - w.left, s_.dragStart.y + e.y - w.top};
  }
  window_.MoveTo(s_.dragStart.x + e.x, s_.dragStart.y + e.y);
  reports_.DragStep();
  s_.dragMoving = true;
}

}  // namespace kestrun::shell::movement
