// A desktop of windows in memory for the movement behaviours: a work area, a
// virtual desktop, a cursor, a Z-ordered stack of top-level windows (the toy
// among them), scripted random draws, and a log of the movie's
// notifications.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/movement/Movement.h"

namespace kestrun::testing {

namespace mv = kestrun::shell::movement;

class SimulatedDesktop final : public mv::WindowSystem, public mv::MovedWindow, public mv::MovementReports {
 public:
  static constexpr mv::WindowId kToy = 1;

  kestrun::shell::Rect workArea{0, 0, 1000, 700};
  kestrun::shell::Rect desktop{0, 0, 1000, 700};
  mv::Point cursor;
  bool buttonDown = false;
  // From the top of the Z order down; the toy is the first entry.
  std::vector<mv::StackEntry> stack{{kToy, {0, 0, 100, 100}, true}};
  bool dragCursor = true;
  bool timerStarts = true;
  std::vector<std::string> log;
  bool record = true;  // off: the notifications are only carried out

  kestrun::shell::Rect& Toy() { return stack.front().bounds; }
  mv::WindowId Add(kestrun::shell::Rect bounds) {
    const mv::WindowId id = stack.size() + 100;
    stack.push_back({id, bounds, true});
    return id;
  }
  mv::StackEntry* Find(mv::WindowId id) {
    for (auto& e : stack)
      if (e.id == id) return &e;
    return nullptr;
  }

  // WindowSystem
  kestrun::shell::Rect WorkArea() override { return workArea; }
  kestrun::shell::Rect VirtualDesktop() override { return desktop; }
  mv::Point Cursor() override { return cursor; }
  void TopLevelWindows(std::vector<mv::StackEntry>& out) override {
    for (const auto& e : stack) out.push_back(e);
  }
  void TopLevelWindowsAcross(std::int32_t x, std::vector<mv::StackEntry>& out) override {
    for (const auto& e : stack)
      if (x >= e.bounds.left && x < e.bounds.right) out.push_back(e);
  }
  bool PrimaryButtonDown() override { return buttonDown; }
  std::optional<std::uint32_t> Counter() override { return 12345u; }

  // MovedWindow
  mv::WindowId Id() const override { return kToy; }
  kestrun::shell::Rect Bounds() const override { return stack.front().bounds; }
  void MoveTo(std::int32_t left, std::int32_t top) override {
    auto& b = Toy();
    b = {left, top, left + b.Width(), top + b.Height()};
  }
  bool DragCursorShowing() const override { return dragCursor; }
  void CaptureMouse() override { log.push_back("capture"); }
  bool StartWindowTimer() override { return timerStarts; }

  // MovementReports
  void Moved(std::int32_t dx, std::int32_t dy, const std::function<void()>& move) override {
    if (record) log.push_back("move " + std::to_string(dx) + "," + std::to_string(dy));
    move();
  }
  void DragStep() override { log.push_back("drag 1"); }
  void DragEnd() override { log.push_back("drag 0"); }
};

// Draws given in order (then 0s); every draw is recorded with its range.
class ScriptedRandom final : public mv::RandomSource {
 public:
  std::deque<std::int32_t> draws;
  std::vector<std::int32_t> ranges;
  std::vector<std::uint32_t> reseeds;
  void Reseed(std::uint32_t seed) override { reseeds.push_back(seed); }
  std::int32_t Below(std::int32_t n) override {
    ranges.push_back(n);
    if (draws.empty()) return 0;
    const std::int32_t v = draws.front();
    draws.pop_front();
    return v;
  }
};

}  // namespace kestrun::testing
