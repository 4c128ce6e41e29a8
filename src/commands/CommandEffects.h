// What the command tables act on. The channel (CommandChannel.h) parses a
// request, picks its table row and calls these interfaces; it never touches
// the platform itself.
//
//   CommandWindow   the player's main window and the desktop around it
//                   (Win32CommandWindow over an HWND, WindowCommandsWin32.h)
//   CommandEffects  everything else: the sender, programs, the main form and
//                   the seams of later subsystems (fullscreen, setup dialog,
//                   tray, shaped-window buffer, plug-ins). Every seam does
//                   nothing by default, so a host fills only what it has.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/CommandGrammar.h"
#include "commands/RectArithmetic.h"

namespace kestrun::commands {

struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return SaturatingSubtract(right, left); }
  int32_t Height() const { return SaturatingSubtract(bottom, top); }
  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct MouseButtonState {
  bool leftDown = false;
  bool rightDown = false;
};

// Z-order requests of "setplayerbehavior".
enum class ZOrderPlacement { Topmost, NotTopmost, Bottom };

class CommandWindow {
 public:
  virtual ~CommandWindow() = default;

  // Screen rectangle of the window.
  virtual WindowRect Bounds() = 0;
  // New screen rectangle (no activation, Z order kept).
  virtual void SetBounds(const WindowRect& bounds) = 0;
  virtual void Show(bool visible) = 0;

  // The form's recorded stay-on-top style.
  virtual bool IsStayOnTop() = 0;
  // Topmost or not (no move, no size, no activation); records the style when
  // the system accepted it. Returns whether it did.
  virtual bool SetStayOnTop(bool onTop) = 0;
  // A Z-order change without move or size; `noSendChanging` skips the
  // window's own WM_WINDOWPOSCHANGING filter.
  virtual void PlaceInZOrder(ZOrderPlacement placement, bool noSendChanging) = 0;

  // The main window's caption text.
  virtual void SetCaption(const std::string& caption) = 0;
  // WM_COMMAND with this command number and no lParam, posted.
  virtual void PostCommand(int32_t command) = 0;

  virtual ScreenPoint CursorPosition() = 0;
  virtual MouseButtonState MouseButtons() = 0;
  // Every visible top-level window whose rectangle can be read, from the top
  // of the Z order down. False when the enumeration failed.
  virtual bool ListVisibleTopLevelWindows(std::vector<WindowRect>& windows) = 0;

  // Rectangle and work area of the monitor the player uses.
  virtual WindowRect MonitorRect() = 0;
  virtual WindowRect WorkArea() = 0;
};

// A tray balloon as "balloon" asks for it.
struct BalloonRequest {
  std::string text;           // at most 255 characters
  std::string title;          // at most 63 characters
  uint32_t infoFlags = 1;     // NIIF_NONE 0, INFO 1, WARNING 2, ERROR 3, plus NIIF_NOSOUND 16
  uint32_t timeoutMs = 10000;
};

class CommandEffects {
 public:
  virtual ~CommandEffects() = default;

  // --- the channel ---
  // The control's player version is 6 or later: "exec" arguments may be
  // underscore-escaped.
  virtual bool Flash6OrLater() { return false; }
  // Releases a sender blocked in a cross-thread send of the current message
  // (ReplyMessage(1)); not called for the wait forms.
  virtual void ReleaseSender() {}
  // Offers a prefixed command to the plug-ins in slot order; a plug-in may
  // rewrite `text`. True when one of them handled it.
  virtual bool OfferToPlugins(std::string& text) { return false; }
  // Runs an "exec" command line, shown normally. Failure is silent.
  virtual void RunCommandLine(const std::string& commandLine) {}
  // DDE names of the shared control block; nullopt without a control block.
  virtual std::optional<DdeNames> SharedDdeNames() { return std::nullopt; }
  // A request in the DDE form. The host swallows it; the parsed request is
  // offered here.
  virtual void OnDdeRequest(const DdeRequest& request) {}

  // --- the main form ---
  virtual void CloseMainForm() {}
  virtual void OpenSetupDialog() {}
  // The application restore after a minimize to the tray.
  virtual void RestoreApplication() {}
  // Application title and the caption label of the title bar (the window's
  // own caption goes through CommandWindow::SetCaption).
  virtual void OnCaptionChanged(const std::string& caption) {}
  // The control's Scale property: "showAll" or "noScale".
  virtual void SetScaleMode(const std::string& scale) {}

  // --- window shell ---
  // The window got a new size or place: rebuild the shaped window's drawing
  // buffer.
  virtual void RebuildDrawingBuffer() {}
  // A pending move was stored (CommandState::pendingMove): the shell carries
  // it out on its next update and clears the flag.
  virtual void RequestShellUpdate() {}
  virtual bool IsFullScreen() { return false; }
  // Enters or leaves fullscreen; the requested display mode and
  // FullScreenDisplayMode say which mode to use.
  virtual void SetFullScreen(bool on) {}

  // --- tray ---
  // Shell_NotifyIcon(NIM_MODIFY) with NIF_INFO on the tray icon record.
  virtual void ShowBalloon(const BalloonRequest& balloon) {}
};

}  // namespace kestrun::commands
