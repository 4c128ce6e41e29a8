// The window and desktop behind the command tables: CommandWindow over the
// main window's HWND.
#pragma once

#include <windows.h>

#include <optional>

#include "commands/CommandEffects.h"

namespace kestrun::commands {

class Win32CommandWindow : public CommandWindow {
 public:
  // The stay-on-top style starts as the window's WS_EX_TOPMOST.
  explicit Win32CommandWindow(HWND window);

  HWND Handle() const { return window_; }

  // The monitor the player uses, as window placement chose it at start-up.
  // Until this is called, the monitor nearest to the window is used.
  void SetMonitor(const WindowRect& monitorRect, const WindowRect& workArea);

  WindowRect Bounds() override;
  void SetBounds(const WindowRect& bounds) override;
  void Show(bool visible) override;
  bool IsStayOnTop() override { return stayOnTop_; }
  bool SetStayOnTop(bool onTop) override;
  void PlaceInZOrder(ZOrderPlacement placement, bool noSendChanging) override;
  void SetCaption(const std::string& caption) override;
  void PostCommand(int32_t command) override;
  ScreenPoint CursorPosition() override;
  MouseButtonState MouseButtons() override;
  bool ListVisibleTopLevelWindows(std::vector<WindowRect>& windows) override;
  WindowRect MonitorRect() override;
  WindowRect WorkArea() override;

 private:
  HWND window_;
  bool stayOnTop_;
  std::optional<WindowRect> monitorRect_;
  std::optional<WindowRect> workArea_;
};

}  // namespace kestrun::commands
