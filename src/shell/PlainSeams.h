// The plain forms of the main window's collaborators: what the window does
// when the projector has no fullscreen or tray of its own.
// Each is a named object, so the composition says which behaviour it chose.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "shell/MainWindowMessages.h"

namespace kestrun::shell {

// The window is never fullscreen; the default maximize rules apply.
class WindowedOnly final : public FullScreenSeam {};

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

}  // namespace kestrun::shell
