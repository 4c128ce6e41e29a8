// The movement behaviours on the real desktop: the window system over Win32
// and the main window's movement collaborator (the window timer's step, the
// drag by the movie).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/MainWindowMessages.h"
#include "shell/movement/Movement.h"

namespace kestrun::shell {

class WindowMovement final : public MovementSeam {
 public:
  struct Hooks {
    std::function<HWND()> window;
    // The projector shows its own cursor.
    std::function<bool()> ownCursor;
    // Docked as a desktop bar and not popped out yet; pop out under a point.
    std::function<bool()> dockedAsBar;
    std::function<void(POINT)> popOut;
  };

  WindowMovement(Hooks hooks, movement::MovementReports& reports);
  ~WindowMovement() override;

  // The live settings; `dragAnyCursor` is DragAnyCursor.
  void Bind(const movement::MovementSettings& settings, const std::uint8_t* dragAnyCursor);
  movement::MovementState& State();

  bool WindowTimerExists() const override { return timerStarted_; }
  void TimerStep() override;
  bool Dragging() const override;
  void StartDrag() override;
  void EndDrag() override;

 private:
  class System;
  class Window;
  Hooks hooks_;
  const std::uint8_t* dragAnyCursor_ = nullptr;
  bool timerStarted_ = false;
  movement::RandomSource random_;
  std::unique_ptr<System> system_;
  std::unique_ptr<Window> windowView_;
  std::unique_ptr<movement::Movement> movement_;
};

}  // namespace kestrun::shell
