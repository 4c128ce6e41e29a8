#include "shell/MainWindowMessages.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "shell/MessageRules.h"
#include "shell/SizingRules.h"

namespace kestrun::shell {
namespace {

using forms::TMessage;

constexpr UINT kMouseFirst = 0x0200, kMouseLast = 0x020A;
constexpr UINT kKeyFirst = 0x0100, kKeyLast = 0x0108;

POINT ClientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

LPARAM MakePointParam(int x, int y) {
  return static_cast<LPARAM>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}

// Keys sent by other programs with 0x47F: a virtual key code, nothing else.
bool IsVirtualKey(WPARAM key) { return key >= 1 && key <= 254; }

}  // namespace

MainWindowMessages::MainWindowMessages(Parts parts, forms::WindowProcFn defaultHandling)
    : p_(std::move(parts)), defaultHandling_(std::move(defaultHandling)) {
  // Every collaborator is an object of its own: a forgotten one fails
  // here, not silently later.
  if (!p_.settings || !p_.user || !p_.form || !p_.movie || !p_.paint || !p_.docking || !p_.fullScreen || !p_.tray ||
      !p_.popupMenu || !p_.movement || !p_.notifications)
    throw std::invalid_argument("MainWindowMessages: every part needs an object");
}

void MainWindowMessages::SetMovieGeometry(std::int32_t movieWidth, std::int32_t movieHeight, std::int32_t extraWidth,
                                          std::int32_t extraHeight) {
  movieWidth_ = movieWidth;
  movieHeight_ = movieHeight;
  extraWidth_ = extraWidth;
  extraHeight_ = extraHeight;
}

void MainWindowMessages::SetMaximumWindowSize(std::int32_t width, std::int32_t height) {
  maxWidth_ = width;
  maxHeight_ = height;
}

bool MainWindowMessages::ApplicationFilter(const MSG& message) {
  return DropsKeyWithoutCode(message.message, message.wParam);
}

bool MainWindowMessages::KeyboardOn() const { return forcedKeyboard_ > 0 || p_.user->KeyboardInteraction(); }

bool MainWindowMessages::Held(int virtualKey) const {
  return p_.keyHeld ? p_.keyHeld(virtualKey) : GetKeyState(virtualKey) < 0;
}

bool MainWindowMessages::AnyDockAllowed() const {
  const auto& s = *p_.settings;
  return s.DockAllowedTop == 1 || s.DockAllowedLeft == 1 || s.DockAllowedBottom == 1 || s.DockAllowedRight == 1;
}

void MainWindowMessages::PostClose() {
  if (!p_.form->Closing()) PostMessageA(p_.form->Window(), WM_CLOSE, 0, 0);
}

void MainWindowMessages::SendMovieKey(bool down, WPARAM key, LPARAM lParam) {
  ++forcedKeyboard_;
  SendMessageA(p_.form->Window(), down ? WM_KEYDOWN : WM_KEYUP, key, lParam);
  --forcedKeyboard_;
}

// The form sees keys before anything else: Escape, Alt+F4 and the Ctrl
// shortcuts. True when the key is consumed.
bool MainWindowMessages::Shortcut(TMessage& m) {
  const auto& s = *p_.settings;
  if (m.msg == WM_KEYDOWN && m.wParam == VK_ESCAPE && s.CloseOnEscape == 1) {
    p_.form->Close();
    m.result = 0;
    return true;
  }
  if (m.msg == WM_SYSKEYDOWN && m.wParam == VK_F4 && s.BlockAltF4 == 1 && ((m.lParam & (1 << 29)) || Held(VK_MENU))) {
    m.result = 0;
    return true;
  }
  if (m.msg == WM_KEYDOWN && Held(VK_CONTROL) && !Held(VK_SHIFT) && !Held(VK_MENU)) CtrlShortcut(m.wParam);
  return false;
}

void MainWindowMessages::CtrlShortcut(WPARAM key) {
  std::int32_t id = 0;
  switch (key) {
    case VK_RETURN: id = shortcut::PlayStop; break;
    case VK_LEFT: id = shortcut::Back; break;
    case VK_RIGHT: id = shortcut::Forward; break;
    case 'A': id = shortcut::ShowAll; break;
    case 'F': id = shortcut::FullScreen; break;
    case 'H': id = shortcut::HighQuality; break;
    case 'Q': id = shortcut::Quit; break;
    case 'R': id = shortcut::Rewind; break;
    default: return;
  }
  const auto& s = *p_.settings;
  if (!ShortcutAllowed(id, s.AllowedShortcutIds.data(), s.AllowedShortcutCount,
                       static_cast<std::int32_t>(s.AllowedShortcutIds.size())))
    return;
  auto& movie = *p_.movie;
  switch (id) {
    case shortcut::PlayStop:
      if (movie.IsPlaying()) movie.Stop();
      else movie.Play();
      break;
    case shortcut::Back: movie.Back(); break;
    case shortcut::Forward: movie.Forward(); break;
    case shortcut::ShowAll: movie.ZoomToWholeStage(); break;
    case shortcut::FullScreen: p_.fullScreen->SetFullScreen(!p_.fullScreen->IsFullScreen()); break;
    case shortcut::HighQuality: movie.SetHighQuality(); break;
    case shortcut::Quit: PostClose(); break;
    case shortcut::Rewind: movie.Rewind(); break;
  }
}

void MainWindowMessages::WindowProc(TMessage& m) {
  const HWND window = p_.form->Window();
  const auto& s = *p_.settings;

  // 1. The identification query of other programs.
  if (queryMessage_ != 0 && m.msg == queryMessage_) {
    Rect inner = p_.form->InnerRect();
    POINT corners[2] = {{inner.left, inner.top}, {inner.right, inner.bottom}};
    if (window) MapWindowPoints(window, nullptr, corners, 2);
    const Rect onScreen{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    m.result = AnswerIdentificationQuery(m.wParam, m.lParam, onScreen);
    return;
  }

  if ((m.msg == WM_KEYDOWN || m.msg == WM_SYSKEYDOWN) && Shortcut(m)) return;
  if (m.msg == WM_ACTIVATEAPP && m.wParam == FALSE) ApplicationDeactivated();

  const bool wasDragging = p_.movement->Dragging();

  // 2. Sizing rules.
  if (m.msg == WM_SIZING && m.lParam != 0) {
    auto* proposed = reinterpret_cast<RECT*>(m.lParam);
    Rect r{proposed->left, proposed->top, proposed->right, proposed->bottom};
    SizingContext c;
    c.docked = p_.docking->DockedAsBar() && AnyDockAllowed();
    const SIZE bar = p_.docking->BarSize();
    c.barWidth = bar.cx;
    c.barHeight = bar.cy;
    c.keepAspectRatio = s.KeepAspectRatio != 0;
    c.movieWidth = movieWidth_;
    c.movieHeight = movieHeight_;
    c.extraWidth = extraWidth_;
    c.extraHeight = extraHeight_;
    c.maxWidth = maxWidth_;
    c.maxHeight = maxHeight_;
    RECT current{};
    if (window) GetWindowRect(window, &current);
    c.current = {current.left, current.top, current.right, current.bottom};
    POINT cursor{};
    GetCursorPos(&cursor);
    c.cursorX = cursor.x;
    c.cursorY = cursor.y;
    ApplySizingRules(static_cast<std::int32_t>(m.wParam), r, c);
    *proposed = {r.left, r.top, r.right, r.bottom};
  }

  // 3. Docking hooks and the maximize button's picture.
  if (m.msg == WM_DESTROY) p_.docking->EndDocking();
  if (m.msg == message::DockingCallback && p_.docking->Active()) p_.docking->Callback(m.wParam, m.lParam);
  if (m.msg == message::MaximizeButtonPicture) p_.form->ShowMaximizeButtonNormal();
  if (m.msg == WM_ACTIVATE) p_.docking->Activation(m.wParam, m.lParam);

  // 4. Window-menu commands.
  if (m.msg == WM_COMMAND && m.lParam == 0) {
    switch (m.wParam) {
      case menu_command::RestoreFromTray: p_.tray->RestoreFromTray(); break;
      case menu_command::Minimize: p_.tray->Minimize(); break;
      case menu_command::Maximize: p_.form->MaximizeOrRestore(); break;
      case menu_command::Close: PostClose(); break;
      case menu_command::Setup: p_.popupMenu->Setup(); break;
      case menu_command::AlwaysOnTop: p_.popupMenu->ToggleAlwaysOnTop(); break;
      case menu_command::Sound: p_.popupMenu->ToggleSound(); break;
      case menu_command::WindowsStartup: p_.popupMenu->ToggleWindowsStartup(); break;
      case menu_command::Midi: p_.popupMenu->ToggleMidi(); break;
      default: break;
    }
  }
  // The close request of other programs, handled here once.
  if (m.msg == message::CloseRequest) {
    if (m.wParam == 0 && !p_.form->Closing()) SendMessageA(window, WM_CLOSE, 0, 0);
    m.result = 0;
    return;
  }

  // 5.
  if (m.msg == WM_CONTEXTMENU) menuActive_ = true;

  // 6. System keys without Alt reach the movie as ordinary keys. The key
  // state is asked only for them: it is a round trip to the system.
  if (KeyboardOn() && IsSystemKeyMessage(m.msg)) {
    std::uint32_t msg = m.msg;
    std::intptr_t lParam = m.lParam;
    if (TranslateSystemKey(msg, lParam, Held(VK_MENU))) {
      m.msg = msg;
      m.lParam = lParam;
    }
  }

  // 7-9.
  if (m.msg == WM_ERASEBKGND) {
    m.result = 1;
    return;
  }
  if (m.msg == WM_NCPAINT) {
    if (p_.paint->OpaqueMode()) Pass(m);
    else m.result = 0;
    return;
  }
  if (m.msg == WM_PAINT) {
    if (p_.paint->PaintingEnabled()) {
      if (!afterShowPosted_) {
        afterShowPosted_ = true;
        PostMessageA(window, message::AfterShow, 0, 0);
      }
      if (p_.movement->WindowTimerExists() && s.MovementKind == 0) {
        SetTimer(window, kWindowTimerId, kWindowTimerMs, nullptr);
        WindowTimerStep();
      }
      painted_ = true;
      p_.paint->Paint();
    } else {
      // Nothing is painted yet; validate so the request does not repeat.
      ValidateRect(window, nullptr);
    }
    m.result = 0;
    return;
  }

  // 10. Messages that bypass the movie.
  const bool rightButton = m.msg == WM_RBUTTONDOWN || m.msg == WM_RBUTTONUP;
  if ((m.msg == WM_TIMER && m.wParam == kWindowTimerId) || (rightButton && !p_.user->DisplayRight()) ||
      !p_.movie->WindowlessReady() || m.msg == WM_NCHITTEST ||
      (m.msg == WM_SETCURSOR && (p_.form->OwnCursor() || LOWORD(m.lParam) != HTCLIENT))) {
    Pass(m);
    AfterHandling(m, wasDragging);
    return;
  }

  // 11. Mouse input.
  bool forMovie = true;
  if (m.msg >= kMouseFirst && m.msg <= kMouseLast) {
    const HWND capture = GetCapture();
    const POINT point = ClientPoint(m.lParam);
    // Wheel messages carry screen coordinates; the child test uses client ones.
    POINT clientPoint = point;
    if (m.msg == WM_MOUSEWHEEL) ScreenToClient(window, &clientPoint);
    forMovie = (capture == nullptr && !p_.form->GraphicChildAt(clientPoint)) || capture == window;
    if (!p_.user->MouseInteraction()) {
      m.result = 0;
      return;
    }
    // The wheel's point is already on screen: neither remembered nor moved.
    if (m.msg != WM_MOUSEWHEEL) lastMouse_ = point;
    if (m.msg != WM_MOUSEWHEEL && p_.fullScreen->IsFullScreen() && !p_.paint->OpaqueMode()) {
      RECT bounds{};
      GetWindowRect(window, &bounds);
      const Rect monitor = p_.fullScreen->MonitorRect();
      m.lParam = MakePointParam(point.x + bounds.left - monitor.left, point.y + bounds.top - monitor.top);
    }
  }

  // 12.
  if (m.msg == WM_RBUTTONDOWN) p_.movie->SetMenu(true);
  if (m.msg == WM_ACTIVATE && LOWORD(m.wParam) != WA_INACTIVE) PostMessageA(window, message::ReactivateMovie, 0, 0);

  // 13. Keyboard input and the key-down set.
  if (m.msg >= kKeyFirst && m.msg <= kKeyLast) {
    if (!KeyboardOn()) {
      m.result = 1;
      return;
    }
    if (m.msg == WM_KEYDOWN && m.wParam <= 255) keysDown_.Press(static_cast<std::uint32_t>(m.wParam));
    if (m.msg == WM_KEYUP && m.wParam <= 255) keysDown_.Release(static_cast<std::uint32_t>(m.wParam));
    if ((m.wParam == VK_TAB && s.BlockTabKey == 1) || m.wParam == 0) {
      m.result = 1;
      return;
    }
  }

  // 14. Edit keys become edit commands for the movie's text fields.
  if (m.msg == WM_CHAR) {
    if (const auto command = EditCommandForChar(m.wParam)) {
      m.msg = WM_COMMAND;
      m.wParam = *command;
      m.lParam = 0;
    }
  }

  // 15-16. Non-client input.
  if (m.msg == WM_NCMOUSEMOVE) p_.form->TitleButtonHoverReset();
  if (m.msg == WM_NCRBUTTONUP) {
    POINT cursor{};
    GetCursorPos(&cursor);
    p_.popupMenu->OpenAt(cursor);
  }
  if (m.msg == WM_NCLBUTTONDBLCLK && p_.form->SkinActive()) {
    POINT point = ClientPoint(m.lParam);
    ScreenToClient(window, &point);
    if (point.y < p_.form->InnerRect().top) p_.form->MaximizeOrRestore();
    m.result = 0;
    return;
  }

  // 17. To the movie, or on.
  if (m.msg == WM_SYSCOMMAND || m.msg == WM_MOVE || m.msg == WM_SIZE || !forMovie) {
    Pass(m);
  } else {
    LRESULT answer = 0;
    if (p_.movie->ForwardMessage(m.msg, m.wParam, m.lParam, answer)) {
      m.result = (m.msg == WM_SETCURSOR && !p_.form->OwnCursor()) ? -1 : answer;
    } else {
      Pass(m);
    }
  }
  AfterHandling(m, wasDragging);
}

// Steps 18-20: menu flag, drag end, drag start by the movie, docking after a drag.
void MainWindowMessages::AfterHandling(TMessage& m, bool wasDragging) {
  const auto& s = *p_.settings;
  const HWND window = p_.form->Window();
  if (m.msg == WM_CONTEXTMENU) menuActive_ = false;
  if (m.msg == WM_CANCELMODE || m.msg == WM_ACTIVATEAPP) p_.movement->EndDrag();
  if (m.msg == WM_LBUTTONDOWN) dragEndedBeforeRelease_ = false;
  if (m.msg == WM_LBUTTONDOWN && s.DragByMovie != 0) {
    const bool maximizedOrFull = p_.fullScreen->IsFullScreen() || IsZoomed(window);
    if ((!maximizedOrFull || s.DragWhenMaximized == 1) && (s.DragAnyCursor == 1 || GetCapture() == nullptr)) {
      POINT cursor{};
      GetCursorPos(&cursor);
      ScreenToClient(window, &cursor);
      if (!p_.form->EnabledChildAt(cursor)) {
        p_.movement->StartDrag();
        p_.docking->DragBegan();
      }
    }
  }
  if (m.msg == WM_LBUTTONUP) {
    ReleaseCapture();
    // The timer reads the button's state as it is now, so it may end the
    // drag before this message comes; the drag still ended with this release.
    const bool dragEnded = wasDragging || std::exchange(dragEndedBeforeRelease_, false);
    if (dragEnded && AnyDockAllowed() && p_.docking->Active()) p_.docking->DecideAfterDrag();
  }
}

// The form's message methods; what they leave goes to the default handling.
void MainWindowMessages::Pass(TMessage& m) {
  const HWND window = p_.form->Window();
  const auto& s = *p_.settings;
  switch (m.msg) {
    case WM_MOVE:
      if (p_.fullScreen->IsFullScreen() && !menuActive_ && GetCapture() == nullptr) {
        POINT cursor{};
        GetCursorPos(&cursor);
        ScreenToClient(window, &cursor);
        PostMessageA(window, WM_MOUSEMOVE, 0, MakePointParam(cursor.x, cursor.y));
      }
      defaultHandling_(m);
      return;
    case WM_SIZE: Size(m); return;
    case WM_GETMINMAXINFO:
      // The system's limits first; the seam narrows them.
      defaultHandling_(m);
      if (m.lParam != 0) p_.fullScreen->GetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(m.lParam), maximizing_);
      return;
    case WM_WINDOWPOSCHANGING:
      if (m.lParam != 0 && s.KeepZOrder == 1 && !p_.user->AlwaysOnTop())
        reinterpret_cast<WINDOWPOS*>(m.lParam)->flags |= SWP_NOZORDER;
      defaultHandling_(m);
      return;
    case WM_WINDOWPOSCHANGED:
      defaultHandling_(m);
      p_.docking->WindowPosChanged();
      return;
    case WM_COPYDATA: m.result = p_.form->CopyData(m.wParam, m.lParam); return;
    case WM_SYSCOMMAND: SystemCommand(m); return;
    case WM_TIMER: Timer(m); return;
    case WM_ENTERMENULOOP:
      menuActive_ = true;
      defaultHandling_(m);
      return;
    case WM_EXITMENULOOP:
      menuActive_ = false;
      defaultHandling_(m);
      return;
    case WM_MOVING:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      if (!p_.docking->SizeMove(m)) defaultHandling_(m);
      return;
    case WM_HOTKEY: {
      keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
      const auto id = static_cast<std::intptr_t>(m.wParam);
      if (KeyboardOn() && (id == -2 || id == -1 || id == 2)) {
        SendMovieKey(true, VK_SNAPSHOT, id == -1 ? (1 << 29) : 0);
        SendMovieKey(false, VK_SNAPSHOT, static_cast<LPARAM>(id == -1 ? 0xE0000000u : 0xC0000000u));
      }
      m.result = 0;
      return;
    }
    case message::InvalidateNotification: p_.movie->InvalidateNotification(window); return;
    case message::TrayNotification: p_.tray->Notification(m.wParam, m.lParam); return;
    case message::WindowHandleQuery: m.result = reinterpret_cast<LRESULT>(window); return;
    case message::ReactivateMovie: p_.movie->ReactivateUi(window); return;
    case message::AliveQuery: m.result = 1; return;
    case message::FullScreen: p_.fullScreen->SetFullScreen(m.wParam == 1); return;
    case message::BackgroundAudioRepeat: p_.form->BackgroundAudioRepeat(m.wParam, m.lParam); return;
    case message::EmptyClipboardRequest:
      if (!p_.windowsNT && OpenClipboard(window)) {
        EmptyClipboard();
        CloseClipboard();
      }
      return;
    case message::RestoreAndActivate:
      ShowWindow(window, SW_RESTORE);
      SetForegroundWindow(window);
      return;
    case message::PendingMove: p_.paint->CarryOutPendingMove(); return;
    case message::AfterShow:
      // Runs once, for the post of the first paint; a copy from elsewhere
      // cannot start the plug-ins' step again.
      if (afterShowPosted_ && !afterShowRun_) {
        afterShowRun_ = true;
        p_.form->RunAfterShow();
      }
      return;
    case message::Maximized: return;
    case message::KeyPress:
      if (KeyboardOn() && IsVirtualKey(m.wParam)) {
        SendMovieKey(true, m.wParam, m.lParam);
        SendMovieKey(false, m.wParam, m.lParam);
      }
      m.result = 0;
      return;
    case message::DialogKey: m.result = 0; return;
    default: defaultHandling_(m); return;
  }
}

void MainWindowMessages::SystemCommand(TMessage& m) {
  const auto& s = *p_.settings;
  const HWND window = p_.form->Window();
  const WPARAM command = m.wParam & 0xFFFF;
  if ((command == SC_SCREENSAVE && s.BlockScreenSaver == 1) || (command == SC_TASKLIST && s.BlockTaskSwitch == 1)) {
    m.result = -1;
    return;
  }
  if (command == SC_MAXIMIZE) {
    if (IsZoomed(window)) {
      m.result = 0;
      return;
    }
    maximizing_ = true;
    struct ClearOnExit {
      bool& flag;
      ~ClearOnExit() { flag = false; }
    } clear{maximizing_};
    defaultHandling_(m);
    if (IsZoomed(window)) PostMessageA(window, message::Maximized, 0, 0);
    return;
  }
  defaultHandling_(m);
}

void MainWindowMessages::Size(TMessage& m) {
  defaultHandling_(m);
  if (p_.form->Creating()) return;
  const auto& s = *p_.settings;
  const HWND window = p_.form->Window();
  if (p_.movie->ControlExists() && p_.movie->WindowlessReady() && (s.KeepAspectRatio == 0 || s.OpaqueWindow == 0) &&
      p_.layeredWindowsAvailable) {
    RECT client{};
    GetClientRect(window, &client);
    p_.movie->SetBounds(client);
  }
  // The activation brings the movie's interface back after the change. A
  // window not shown yet has none to bring back, and under some systems the
  // activation of a hidden window costs as much as showing one; its showing
  // activates it anyway.
  if (IsWindowVisible(window)) SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
  // The form's resize event.
  const Rect inner = p_.form->InnerRect();
  SetMovieSize(inner.Width(), inner.Height(), false);
}

void MainWindowMessages::Timer(TMessage& m) {
  if (m.wParam != kWindowTimerId) {
    defaultHandling_(m);
    return;
  }
  WindowTimerStep();
}

// One tick of the window timer: movement and drag, then in full screen the
// pointer feeding.
void MainWindowMessages::WindowTimerStep() {
  const bool wasDragging = p_.movement->Dragging();
  p_.movement->TimerStep();
  if (wasDragging && !p_.movement->Dragging()) dragEndedBeforeRelease_ = true;
  if (!p_.fullScreen->IsFullScreen()) return;
  // Full-screen pointer feeding.
  const HWND window = p_.form->Window();
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return;
  char className[16] = {};
  const HWND under = WindowFromPoint(cursor);
  if (under) GetClassNameA(under, className, sizeof className);
  const bool menuUnder = lstrcmpA(className, "#32768") == 0;
  POINT client = cursor;
  ScreenToClient(window, &client);
  if (pointerFeed_.Tick(cursor.x, cursor.y, menuUnder, client.x, client.y, lastMouse_.x, lastMouse_.y))
    SendMessageA(window, WM_MOUSEMOVE, 0, MakePointParam(client.x, client.y));
}

void MainWindowMessages::SetMovieSize(std::int32_t width, std::int32_t height, bool force) {
  if (p_.paint->MovieSizeLocked()) return;
  const auto& s = *p_.settings;
  if (s.KeepAspectRatio == 1) FitMovieAspect(width, height, movieWidth_, movieHeight_);
  const RECT bounds = p_.movie->Bounds();
  if (!force && bounds.right - bounds.left == width && bounds.bottom - bounds.top == height) return;
  p_.notifications->Resizing(width, height);
  const Rect inner = p_.form->InnerRect();
  const int left = std::max(inner.left, inner.left + (inner.Width() - width) / 2);
  const int top = std::max(inner.top, inner.top + (inner.Height() - height) / 2);
  p_.movie->SetBounds({left, top, left + width, top + height});
  p_.movie->UiActivate();
  p_.notifications->Resized();
  InvalidateRect(p_.form->Window(), nullptr, FALSE);
}

void MainWindowMessages::ApplicationDeactivated() {
  if (!p_.form->Closing() && p_.settings->CloseOnDeactivate != 0 && painted_)
    PostMessageA(p_.form->Window(), WM_CLOSE, 0, 0);
}

}  // namespace kestrun::shell
