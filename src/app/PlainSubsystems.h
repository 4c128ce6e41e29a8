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

}  // namespace kestrun::app
