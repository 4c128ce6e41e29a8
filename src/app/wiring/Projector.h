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
#include "src/forms/Application.h"

namespace kestrun::shell {
class NeverDocked;
class WindowedOnly;
class TaskbarMinimize;
class StationaryWindow;
namespace title {
class SkinnedWindow;
}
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
  std::unique_ptr<shell::WindowedOnly> windowedOnly_;
  std::unique_ptr<shell::TaskbarMinimize> taskbarMinimize_;
  std::unique_ptr<shell::StationaryWindow> stationary_;
  // The skins: read at show, then the painter and the window handling ask
  // them for the frame and the title elements.
  std::unique_ptr<shell::title::SkinnedWindow> skins_;

  std::unique_ptr<MovieHostWin32> movieHost_;
  NoInstallationRemedy installation_;
  NoPlugins plugins_;
  LockDownLibraryOnly lockDown_;
  SilentBackground audio_;
  NoJoystick joystick_;
  PrimaryScreenPlacement placement_;
  NoDocking docking_;
  BuilderUserSettings userSettings_;
  NoTrayIcon tray_;
  CloseInsteadOfSetup setup_;
  UninstallUnavailable uninstall_;
};

// Key presses and releases without a virtual key are dropped for the whole
// application before any window sees them.
void InstallApplicationMessageFilter(forms::TApplication& application);

}  // namespace kestrun::app::wiring
