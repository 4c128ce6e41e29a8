// The projector as one object: it owns the movie host (the player control,
// its painter, the main window's message handling and the command channel)
// and one object for every other subsystem the main form reaches, and hands
// the form their interfaces (Subsystems). Where a subsystem has only its
// plain form (PlainSubsystems.h, shell/PlainSeams.h), that is what it owns.
//
// Build it before the forms and keep it until the process ends: the player
// control lives as long as the process does.
#pragma once

#include <memory>

#include "src/app/PlainSubsystems.h"
#include "src/app/Subsystems.h"
#include "src/app/wiring/PlacementWiring.h"
#include "src/forms/Application.h"

namespace kestrun::shell {
class NeverDocked;
class TaskbarMinimize;
class StationaryWindow;
}  // namespace kestrun::shell

namespace kestrun::app::wiring {

class MovieHostWin32;

class Projector {
 public:
  Projector();
  ~Projector();
  Projector(const Projector&) = delete;
  Projector& operator=(const Projector&) = delete;

  Subsystems Parts();
  Uninstaller& Uninstall() { return uninstall_; }

 private:
  // The window shell's plain collaborators, used by the movie host's window
  // handling.
  std::unique_ptr<shell::NeverDocked> neverDocked_;
  shell::placement::PlainBarPosition bar_;
  std::unique_ptr<shell::placement::ScreenPlacement> screen_;
  std::unique_ptr<shell::TaskbarMinimize> taskbarMinimize_;
  std::unique_ptr<shell::StationaryWindow> stationary_;

  std::unique_ptr<MovieHostWin32> movieHost_;
  NoInstallationRemedy installation_;
  NoPlugins plugins_;
  LockDownLibraryOnly lockDown_;
  SilentBackground audio_;
  NoJoystick joystick_;
  std::unique_ptr<FormPlacement> placement_;
  NoDocking docking_;
  BareWindow skins_;
  BuilderUserSettings userSettings_;
  NoTrayIcon tray_;
  CloseInsteadOfSetup setup_;
  UninstallUnavailable uninstall_;
};

// Key presses and releases without a virtual key are dropped for the whole
// application before any window sees them.
void InstallApplicationMessageFilter(forms::TApplication& application);

}  // namespace kestrun::app::wiring
