// Movement behaviours of the main window and the window drag by the movie:
// random jumps, standing on and strolling along other windows, bouncing,
// following the mouse cursor, gliding on after a throw. One tick of the
// window timer is one step. Portable: the window system, the window itself
// and the movie's notifications are reached through the interfaces below.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::movement {

struct Point {
  std::int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A top-level window as seen by the landing search; 0 is no window.
using WindowId = std::uintptr_t;

struct StackEntry {
  WindowId id = 0;
  Rect bounds;
  // The window is what WindowFromPoint could answer: visible and enabled,
  // not a menu ("#32768"), not click-through.
  bool pointTarget = true;
};

enum class Kind : std::int32_t { None = 0, Random = 1, OnTopOfWindows = 2, Bouncing = 3, FollowCursor = 4, Throwing = 5 };

// What the behaviours ask of the window system.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual Rect WorkArea() = 0;
  virtual Rect VirtualDesktop() = 0;
  virtual Point Cursor() = 0;
  // The top-level windows from the top of the Z order down.
  virtual void TopLevelWindows(std::vector<StackEntry>& stack) = 0;
  // Those of them whose rectangle spans column `x` (left <= x < right), in
  // the same order: the only ones that can lie under a point of that column.
  // A window system that can pass over the others while it enumerates does
  // so here; this one reads them all and keeps the column's.
  virtual void TopLevelWindowsAcross(std::int32_t x, std::vector<StackEntry>& stack);
  virtual bool PrimaryButtonDown() = 0;
  // The high-resolution counter's low 32 bits, when it can be read.
  virtual std::optional<std::uint32_t> Counter() = 0;
};

// The main window as the behaviours move it.
class MovedWindow {
 public:
  virtual ~MovedWindow() = default;
  virtual WindowId Id() const = 0;
  virtual Rect Bounds() const = 0;
  // Same size, repainted.
  virtual void MoveTo(std::int32_t left, std::int32_t top) = 0;
  // A left press may start a drag: DragAnyCursor, the standard arrow or the
  // projector's own cursor is showing.
  virtual bool DragCursorShowing() const = 0;
  virtual void CaptureMouse() = 0;
  // Creates the window timer (1231, 40 ms); false when it cannot.
  virtual bool StartWindowTimer() = 0;
  // Docked as a desktop bar, and not yet popped out by this drag.
  virtual bool DockedAsBar() const { return false; }
  // Gives a docked bar its floating size under the cursor before a drag
  // carries it.
  virtual void PopOutUnder(Point) {}
};

// The movie's move and drag notifications.
class MovementReports {
 public:
  virtual ~MovementReports() = default;
  // Horizontal and vertical variables, key-down of the move key, `move`,
  // key-up. `dx`, `dy` are what the variables get.
  virtual void Moved(std::int32_t dx, std::int32_t dy, const std::function<void()>& move) = 0;
  // Drag variable "1", key-down of the drag key.
  virtual void DragStep() = 0;
  // Drag variable "0", key-up of the drag key.
  virtual void DragEnd() = 0;
};

// Uniform integers in [0, n): a linear congruential generator the tick can
// reseed from the counter.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::int32_t Below(std::int32_t n);
  virtual void Reseed(std::uint32_t seed) { seed_ = seed; }

 private:
  std::uint32_t seed_ = 0;
};

// The live settings the behaviours read (pointers into the form's settings).
struct MovementSettings {
  const std::int32_t* kind = nullptr;    // MovementKind
  const std::int32_t* paramA = nullptr;  // speed of following the cursor
  const std::int32_t* paramB = nullptr;  // bounce factor of standing on windows
  const std::int32_t* paramC = nullptr;  // speed of bouncing: the first step
  const bool* predefinedDisabled = nullptr;  // "disablepredefinedmovement"
};

// The behaviours' own state, readable for tests and for the commands.
struct MovementState {
  // Bouncing: pixels per tick. On top of windows: x the strolling direction,
  // y the vertical speed.
  std::int32_t stepX = 0, stepY = 0;
  std::int32_t fallPhase = 0;  // 0 about to fall, 1 falling, 2 strolling
  WindowId support = 0;
  std::int32_t bounceFactor = 0, highestFallSpeed = 0;
  double throwX = 0, throwY = 0;
  bool dragging = false, dragMoving = false;
  Point dragOrigin, dragStart, lastDragStep;
};

class Movement {
 public:
  Movement(MovementSettings settings, WindowSystem& system, MovedWindow& window, MovementReports& reports,
           RandomSource& random);

  // The live settings, once the form has them.
  void Bind(const MovementSettings& settings) { settings_ = settings; }

  MovementState& State() { return s_; }
  const MovementState& State() const { return s_; }

  // One step of the window timer: the behaviour, then the drag.
  void TimerStep();
  void Tick();
  void DragStepOnTimer();

  void StartWindowDrag();
  void SetWindowDragging(bool on);

  // Steps of the landing search on a window stack (exposed for tests and
  // the benchmark).
  struct StackView {
    std::vector<StackEntry> stack;
    const StackEntry* EntryAt(Point p) const;
    WindowId TopAt(Point p) const;
    bool OnTopEdge(Point p, std::int32_t tolerance) const;
    // Rows travelled from `p` down to the first window top other than `w0`
    // (at most `rows`).
    std::int32_t RowsToLanding(WindowId w0, Point p, std::int32_t rows) const;
    // The same, finding `w0` (the window under `p`) on the way when asked.
    std::int32_t Search(WindowId* w0, Point p, std::int32_t rows, bool findStart) const;
  };

 private:
  std::int32_t Kind() const { return settings_.kind ? *settings_.kind : 0; }
  void Random(const Rect& area, const Rect& w);
  void Bouncing(const Rect& area, const Rect& w);
  void FollowCursor(const Rect& w);
  void Throwing(const Rect& area, const Rect& w);
  void OnTopOfWindows(const Rect& w);
  void Report(std::int32_t dx, std::int32_t dy, std::int32_t left, std::int32_t top);
  const StackView& Snapshot(std::int32_t column);

  MovementSettings settings_;
  WindowSystem& system_;
  MovedWindow& window_;
  MovementReports& reports_;
  RandomSource& random_;
  MovementState s_;
  bool started_ = false;
  StackView view_;
};

}  // namespace kestrun::shell::movement
