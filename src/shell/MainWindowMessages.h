// The main window's message handling: MainWindowProc (the form's own message
// handler, in front of the default handling), the form's message methods
// behind it, the system commands, the keyboard shortcuts, the sizing of the
// movie inside the window and the close on deactivation.
//
// Wiring (the main form does this once its window and settings exist):
//
//   MainWindowMessages::Parts parts;
//   parts.settings = &liveSettings;          // ProjectorSettings, owned by the form
//   parts.user = &userSettings;              // UserSettingsView
//   parts.form = &formState;                 // MainFormState (the form implements it)
//   parts.movie = &flashMovie;               // e.g. FlashMovieControl over FlashControlHost
//   parts.paint = &moviePaint;               // e.g. MoviePainterPaint over window::MoviePainter
//   parts.docking = ...; parts.fullScreen = ...; parts.tray = ...;      // every one required;
//   parts.popupMenu = ...; parts.movement = ...; parts.notifications = ...; // each an object of its own
//   messages_ = std::make_unique<MainWindowMessages>(parts, [this](TMessage& m) { TForm::WndProc(m); });
//   messages_->SetQueryMessage(RegisterWindowMessageA("OrvaneSRunnerSvrMessage"));
//   messages_->SetMovieGeometry(movieW, movieH, extraW, extraH);   // at show
//   messages_->SetMaximumWindowSize(desktopW, desktopH);            // at start-up
//   // the form's WndProc override:  messages_->WindowProc(message);
//   // the application's message loop, before dispatching each MSG:
//   //   if (MainWindowMessages::ApplicationFilter(msg)) continue;
//
// When the skinned edge is attached, its handler runs first and passes on to
// WindowProc. The default handling given to the constructor is what the form
// would do without this class (for a TForm: TForm::WndProc, which ends in
// DefWindowProc and runs the close sequence on WM_CLOSE).
//
// Messages from other programs: the query message, 0x0423 (window handle),
// 0x0477 (alive) and 0x040C (close request, WParam 0) are answered as any
// program may ask; 0x047F presses a key in the movie only for a virtual key
// (1..254) and only with keyboard interaction on; 0x047D, which the first
// paint posts, runs the plug-ins' "AfterShow" once and only after that post.
// Application deactivation (WM_ACTIVATEAPP off) is handled here as well.
//
// The keys, the key-down set, the last mouse position and the menu-active,
// painted and maximize-in-progress flags live here; the rest of the projector
// reads them through the accessors. Everything runs on the GUI thread except
// the key-down set, which the key-state replacement may read from anywhere.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "src/settings/SettingsRecord.h"
#include "src/forms/WinControl.h"
#include "shell/InputState.h"
#include "shell/MainWindowContract.h"
#include "shell/ShapeGeometry.h"

namespace kestrun::shell {


// Ctrl shortcut command ids (checked against AllowedShortcutIds).
namespace shortcut {
inline constexpr std::int32_t PlayStop = 20039, Back = 20041, Forward = 20040, ShowAll = 20034;
inline constexpr std::int32_t FullScreen = 20048, HighQuality = 20037, Quit = 20007, Rewind = 20025;
}  // namespace shortcut

// The user settings the handler reads.
class UserSettingsView {
 public:
  virtual ~UserSettingsView() = default;
  virtual bool MouseInteraction() const = 0;
  virtual bool KeyboardInteraction() const = 0;
  virtual bool DisplayRight() const = 0;
  virtual bool AlwaysOnTop() const = 0;
};

// Plain values, for tests and until the desktop settings exist.
struct FixedUserSettings final : UserSettingsView {
  bool mouse = true, keyboard = true, displayRight = true, alwaysOnTop = false;
  bool MouseInteraction() const override { return mouse; }
  bool KeyboardInteraction() const override { return keyboard; }
  bool DisplayRight() const override { return displayRight; }
  bool AlwaysOnTop() const override { return alwaysOnTop; }
};

// The movie as the handler reaches it.
class MovieControl {
 public:
  virtual ~MovieControl() = default;
  // The control exists / its windowless in-place object exists (before that
  // nothing is forwarded).
  virtual bool ControlExists() const = 0;
  virtual bool WindowlessReady() const = 0;
  // OnWindowMessage of the windowless object: true when the movie handled
  // the message (result set), false for S_FALSE or failure.
  virtual bool ForwardMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  // The player's Menu property.
  virtual void SetMenu(bool on) = 0;
  // Message 0x476: UI-deactivate, WM_ACTIVATE (inactive) to the control, the
  // form takes the focus, UI-activate again.
  virtual void ReactivateUi(HWND form) = 0;
  // In-place UI activation again after a resize.
  virtual void UiActivate() = 0;
  // Message 0x401.
  virtual void InvalidateNotification(HWND form) = 0;
  // The control's bounds inside the window (client coordinates).
  virtual RECT Bounds() const = 0;
  virtual void SetBounds(const RECT& bounds) = 0;
  // Operations for the shortcuts; failures are ignored.
  virtual bool IsPlaying() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Back() = 0;
  virtual void Forward() = 0;
  virtual void Rewind() = 0;
  virtual void ZoomToWholeStage() = 0;  // zoom rectangle := the stage in twips
  virtual void SetHighQuality() = 0;
};

// The painter as the handler reaches it.
class MoviePaint {
 public:
  virtual ~MoviePaint() = default;
  virtual bool OpaqueMode() const = 0;
  virtual bool PaintingEnabled() const = 0;
  virtual void Paint() = 0;  // the paint dispatch of the display mode
  virtual void CarryOutPendingMove() = 0;
  virtual bool MovieSizeLocked() const = 0;
};

// What the form itself knows and does.
class MainFormState {
 public:
  virtual ~MainFormState() = default;
  virtual HWND Window() const = 0;
  // The close sequence's flag: close requests are ignored while it is set.
  virtual bool Closing() const = 0;
  // Still inside the form's creation (WM_SIZE does not align the movie).
  virtual bool Creating() const { return false; }
  // Runs the form's close (Escape with CloseOnEscape).
  virtual void Close() = 0;
  // The skin's inner rectangle (client coordinates; the client area without a skin).
  virtual Rect InnerRect() const = 0;
  virtual bool SkinActive() const { return false; }
  // A graphic child control (title button, caption, icon; disabled ones too)
  // lies under the client point.
  virtual bool GraphicChildAt(POINT) const { return false; }
  // An enabled control other than the form lies under the client point.
  virtual bool EnabledChildAt(POINT) const { return false; }
  // The projector shows its own cursor.
  virtual bool OwnCursor() const { return false; }
  // maximize1Click2: maximize or restore (or leave full screen).
  virtual void MaximizeOrRestore() {}
  // Title buttons: hover reset on WM_NCMOUSEMOVE; the maximize button's
  // normal picture (0x465).
  virtual void TitleButtonHoverReset() {}
  virtual void ShowMaximizeButtonNormal() {}
  // Plug-ins' "AfterShow"; background audio repeat (0x479); WM_COPYDATA.
  virtual void RunAfterShow() {}
  virtual void BackgroundAudioRepeat(WPARAM, LPARAM) {}
  virtual LRESULT CopyData(WPARAM, LPARAM) { return 0; }
};

// --- the window's collaborators -----------------------------------------------

class DockingSeam {
 public:
  virtual ~DockingSeam() = default;
  virtual bool Active() const { return false; }
  // Docked as a bar (neither floating nor undocked) and the bar's size.
  virtual bool DockedAsBar() const { return false; }
  virtual SIZE BarSize() const { return {0, 0}; }
  virtual void EndDocking() {}
  virtual void Callback(WPARAM, LPARAM) {}
  virtual void Activation(WPARAM, LPARAM) {}
  virtual void WindowPosChanged() {}
  // WM_MOVING, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE; true when handled.
  virtual bool SizeMove(forms::TMessage&) { return false; }
  virtual void DragBegan() {}
  virtual void DecideAfterDrag() {}
};

class FullScreenSeam {
 public:
  virtual ~FullScreenSeam() = default;
  virtual bool IsFullScreen() const { return false; }
  virtual void SetFullScreen(bool) {}
  virtual Rect MonitorRect() const { return {}; }
  // WM_GETMINMAXINFO, after the default handling; `maximizing` while the
  // system's maximize command runs. True when the limits were changed.
  virtual bool GetMinMaxInfo(MINMAXINFO&, bool maximizing) { return false; }
};

class TraySeam {
 public:
  virtual ~TraySeam() = default;
  virtual void RestoreFromTray() {}
  virtual void Minimize() {}
  virtual void Notification(WPARAM, LPARAM) {}
};

class PopupMenuSeam {
 public:
  virtual ~PopupMenuSeam() = default;
  virtual void OpenAt(POINT screen) {}
  virtual void Setup() {}
  virtual void ToggleAlwaysOnTop() {}
  virtual void ToggleSound() {}
  virtual void ToggleWindowsStartup() {}
  virtual void ToggleMidi() {}
};

class MovementSeam {
 public:
  virtual ~MovementSeam() = default;
  virtual bool WindowTimerExists() const { return false; }
  // One step of the window timer (movement and drag).
  virtual void TimerStep() {}
  virtual bool Dragging() const { return false; }
  virtual void StartDrag() {}
  virtual void EndDrag() {}
};

class NotificationSeam {
 public:
  virtual ~NotificationSeam() = default;
  // Size notification before the movie is resized (width, height in
  // pixels; the variables take twips) with the resize key's key-down; the
  // key-up after.
  virtual void Resizing(std::int32_t width, std::int32_t height) {}
  virtual void Resized() {}
};

class MainWindowMessages {
 public:
  struct Parts {
    const settings::ProjectorSettings* settings = nullptr;  // required
    const UserSettingsView* user = nullptr;                 // required
    MainFormState* form = nullptr;                          // required
    MovieControl* movie = nullptr;                          // required
    MoviePaint* paint = nullptr;                            // required
    DockingSeam* docking = nullptr;                         // required, as every part below
    FullScreenSeam* fullScreen = nullptr;
    TraySeam* tray = nullptr;
    PopupMenuSeam* popupMenu = nullptr;
    MovementSeam* movement = nullptr;
    NotificationSeam* notifications = nullptr;
    bool layeredWindowsAvailable = false;  // as the creation step left it
    bool windowsNT = true;
    // Whether a virtual key is held (GetKeyState < 0 unless replaced).
    std::function<bool(int virtualKey)> keyHeld;
  };

  MainWindowMessages(Parts parts, forms::WindowProcFn defaultHandling);

  void SetQueryMessage(UINT id) { queryMessage_ = id; }
  void SetMovieGeometry(std::int32_t movieWidth, std::int32_t movieHeight, std::int32_t extraWidth,
                        std::int32_t extraHeight);
  void SetMaximumWindowSize(std::int32_t width, std::int32_t height);

  // MainWindowProc.
  void WindowProc(forms::TMessage& message);

  // The application-wide filter: true for the messages it drops (key
  // messages with virtual key 0).
  static bool ApplicationFilter(const MSG& message);

  // Sizes the movie control inside the window (at show, entering and
  // leaving full screen, and from WM_SIZE).
  void SetMovieSize(std::int32_t width, std::int32_t height, bool force);

  // Application deactivation; WindowProc calls it on WM_ACTIVATEAPP (off).
  void ApplicationDeactivated();

  // The synthetic key press with an LParam: sends WM_KEYDOWN or WM_KEYUP to
  // the window with keyboard interaction treated as on meanwhile.
  void SendMovieKey(bool down, WPARAM key, LPARAM lParam);

  const KeyDownSet& KeysDown() const { return keysDown_; }
  KeyDownSet& KeysDown() { return keysDown_; }
  POINT LastMousePosition() const { return lastMouse_; }
  bool MenuActive() const { return menuActive_; }
  bool Painted() const { return painted_; }
  bool MaximizeInProgress() const { return maximizing_; }

 private:
  bool KeyboardOn() const;
  bool Held(int virtualKey) const;
  bool Shortcut(forms::TMessage& m);
  void CtrlShortcut(WPARAM key);
  void Pass(forms::TMessage& m);  // the message methods, then the default handling
  void SystemCommand(forms::TMessage& m);
  void Size(forms::TMessage& m);
  void Timer(forms::TMessage& m);
  void WindowTimerStep();
  void AfterHandling(forms::TMessage& m, bool wasDragging);
  void PostClose();
  bool AnyDockAllowed() const;

  Parts p_;
  forms::WindowProcFn defaultHandling_;

  UINT queryMessage_ = 0;
  std::int32_t movieWidth_ = 0, movieHeight_ = 0, extraWidth_ = 0, extraHeight_ = 0;
  std::int32_t maxWidth_ = 0, maxHeight_ = 0;

  KeyDownSet keysDown_;
  PointerFeed pointerFeed_;
  POINT lastMouse_{0, 0};
  bool menuActive_ = false;
  // The window timer saw the button go up and ended the drag before the
  // button-up message arrived; the decision that follows a drag waits for it.
  bool dragEndedBeforeRelease_ = false;
  bool painted_ = false;
  bool afterShowPosted_ = false;
  bool afterShowRun_ = false;
  bool maximizing_ = false;
  int forcedKeyboard_ = 0;
};

}  // namespace kestrun::shell
