// The plain forms of the main window's collaborators: what the window does
// when the projector has no docking, fullscreen, tray or movement of its own.
// Each is a named object, so the composition says which behaviour it chose.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "shell/MainWindowMessages.h"

namespace kestrun::shell {

// The window never docks: no desktop bar, nothing to decide after a drag.
class NeverDocked final : public DockingSeam {};

// The window is never fullscreen; the default maximize rules apply.
class WindowedOnly final : public FullScreenSeam {};

// The window stays where it is put: no movement steps, no window drag.
class StationaryWindow final : public MovementSeam {};

}  // namespace kestrun::shell
