// The plain forms of the projector's subsystems: each does the least that
// keeps the projector sound and says what that is. The projector composes
// one of these wherever it has no fuller subsystem.
#pragma once

#include "src/app/Subsystems.h"

namespace kestrun::app {

// No joystick is polled.
class NoJoystick final : public Joystick {
 public:
  void Start(TfrmMain&) override {}
  void Stop(TfrmMain&) override {}
};

// Always the primary screen and its work area (set by the form); no monitor
// can be chosen, no position is remembered, the display mode never changes.
class PrimaryScreenPlacement final : public Placement {
 public:
  bool SelectMonitor(TfrmMain&, int) override { return false; }
  void LeaveFullScreen(TfrmMain&) override {}
  void SaveWindowPosition(TfrmMain&) override {}
  void RestoreDisplayMode(TfrmMain&) override {}
};

}  // namespace kestrun::app
