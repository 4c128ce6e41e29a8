// The plain forms of the main window's collaborators: what the window does
// when the projector has no docking, tray or movement of its own.
// Each is a named object, so the composition says which behaviour it chose.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "shell/MainWindowMessages.h"

namespace kestrun::shell {

// The window never docks: no desktop bar, nothing to decide after a drag.
class NeverDocked final : public DockingSeam {};

// No notification-area icon: a minimize request minimizes to the taskbar.
class TaskbarMinimize final : public TraySeam {
 public:
  explicit TaskbarMinimize(std::function<HWND()> mainWindow) : mainWindow_(std::move(mainWindow)) {}
  void Minimize() override {
    if (HWND window = mainWindow_ ? mainWindow_() : nullptr) ShowWindow(window, SW_MINIMIZE);
  }
  void RestoreFromTray() override {
    if (HWND window = mainWindow_ ? mainWindow_() : nullptr) ShowWindow(window, SW_RESTORE);
  }

 private:
  std::function<HWND()> mainWindow_;
};

// The window stays where it is put: no movement steps, no window drag.
class StationaryWindow final : public MovementSeam {};

}  // namespace kestrun::shell
