// Input of the player control: mouse, keys, focus and capture, the context
// menu, and the messages of its own window while it runs windowed.
#include "player/control/FlashControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/contract/ControlContract.h"
#include "player/control/Composite.h"
#include "player/control/ControlFiles.h"
#include "player/control/DeviceTextLayout.h"
#include "player/control/DispatchTable.h"
#include "player/control/FlashControlInternal.h"
#include "player/control/FlashTypeInfo.h"
#include "player/control/MovieStream.h"
#include "player/control/MovieUrl.h"

namespace kestrun::control {

// ---------------------------------------------------------------------------
// Input

POINT FlashControl::ToControlPoint(LPARAM lParam, bool containerCoordinates) const {
  // The casts to short keep the sign, since a captured mouse can be left of or above the window: a
  // low word of 0xFFF6 becomes -10, not 65526. With container coordinates, (120, 50) and a control
  // at (100, 20) give (20, 30).
  POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (containerCoordinates) {
    point.x -= position_.left;
    point.y -= position_.top;
  }
  return point;
}

void FlashControl::SetMouseCapture(bool on) {
  // Tracks capture in both modes, so that button-up and deactivation know whether there is
  // something to give back.
  captured_ = on;
  if (windowless_) {
    if (windowlessSite_) windowlessSite_->SetCapture(on ? TRUE : FALSE);
  } else if (ownWindow_) {
    // The capture is released only while our window holds it; otherwise the call would take it
    // from another window of the thread.
    if (on) {
      ::SetCapture(ownWindow_);
    } else if (::GetCapture() == ownWindow_) {
      ReleaseCapture();
    }
  }
}

void FlashControl::TakeFocus() {
  if (windowless_) {
    if (windowlessSite_) windowlessSite_->SetFocus(TRUE);
  } else if (ownWindow_) {
    ::SetFocus(ownWindow_);
  }
  // Needed although WM_SETFOCUS also syncs: a window that already has the focus gets no such
  // message. A second sync finds no differences and sends nothing.
  SyncModifierKeys();
}

// Modifier keys that went down while another window had the focus still
// count as down for the movie (Key.isDown); ask the system for them.
void FlashControl::SyncModifierKeys() {
  if (!player_->IsLoaded()) return;
  for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
    // The top bit of GetKeyState means down, the lowest bit means toggled. A return of -128 tests
    // as down, while 1, a toggled key that is up, does not.
    const bool down = (GetKeyState(kModifierKeys[i]) & 0x8000) != 0;
    // modifiersDown_ holds what the movie was last told, and HandleInput updates it too. Only
    // differences are sent, so the movie gets no repeated key events from here.
    if (down == modifiersDown_[i]) continue;
    modifiersDown_[i] = down;
    if (down) {
      player_->KeyDown(kModifierKeys[i]);
    } else {
      player_->KeyUp(kModifierKeys[i]);
    }
  }
}

namespace {

// The edit commands the projector turns Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+A into.
enum EditCommand : unsigned { kEditCopy = 0xE122, kEditCut = 0xE123, kEditPaste = 0xE125, kEditSelectAll = 0xE12A };

// A clipboard larger than this is not pasted whole: a text field is no place for it.
constexpr int kMaxPastedCharacters = 1 << 20;

// Returns true only once the text is on the clipboard, which the cut command relies on. An empty
// string returns false and leaves the clipboard as it was.
bool CopyToClipboard(const std::string& utf8) {
  if (utf8.empty() || !OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // One extra unit is reserved for the terminator, because a conversion with an explicit length
  // does not write one.
  HGLOBAL memory = count > 0 ? GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(count) + 1) * sizeof(wchar_t)) : nullptr;
  bool done = false;
  if (memory) {
    if (auto* wide = static_cast<wchar_t*>(GlobalLock(memory))) {
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide, count);
      wide[count] = L'\0';
      GlobalUnlock(memory);
      done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    // After a successful SetClipboardData the system owns the memory, and freeing it here would
    // corrupt the clipboard. On failure it is still ours to free.
    if (!done) GlobalFree(memory);
  }
  CloseClipboard();
  return done;
}

std::string ClipboardText() {
  std::string utf8;
  if (!OpenClipboard(nullptr)) return utf8;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      // The block size bounds the scan in case the text has no terminator: 10 bytes allow at most
      // 5 units. The scan ends at the first of block end, paste limit or null.
      const SIZE_T capacity = GlobalSize(data) / sizeof(wchar_t);
      int length = 0;
      while (static_cast<SIZE_T>(length) < capacity && length < kMaxPastedCharacters && wide[length]) ++length;
      // The first call measures and the second converts, as the UTF-8 length differs from the
      // number of units: "é" is one unit but two bytes.
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
      if (bytes > 0) {
        utf8.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), bytes, nullptr, nullptr);
      }
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return utf8;
}

// Carries out an edit command on the movie's focused text field; false for other commands.
bool RunEditCommand(player::Player& player, unsigned id) {
  switch (id) {
    case kEditCopy: CopyToClipboard(player.SelectedText()); return true;
    case kEditCut:
      // The selection is deleted only after the copy succeeded; otherwise a clipboard held open by
      // another program would cost the user the text.
      if (CopyToClipboard(player.SelectedText())) player.CutSelection();
      return true;
    case kEditPaste: player.Paste(ClipboardText()); return true;
    case kEditSelectAll: player.SelectAll(); return true;
    default: return false;
  }
}

}  // namespace

void FlashControl::UpdateCursor() {
  // Hiding takes precedence over the hand, and a null cursor removes the pointer from the screen.
  SetCursor(mouseHidden_ ? nullptr : LoadCursor(nullptr, overButton_ ? IDC_HAND : IDC_ARROW));
}

// Shared by OnWindowMessage and HandleOwnWindowMessage, with the point already in control
// coordinates. Cases that break go on to AfterPlayerCall; those that return skip it. A false
// result leaves the message to the container or DefWindowProc.
bool FlashControl::HandleInput(UINT message, WPARAM wParam, LPARAM lParam, POINT point, LRESULT* result) {
  const bool loaded = player_->IsLoaded();
  switch (message) {
    case WM_COMMAND:
      // Accepts menu-style commands only: wParam 0x0000E122 copies, while 0x0001E122 has the
      // accelerator mark in its high word and is refused. Our own window handles WM_COMMAND before
      // it gets here, so this serves the windowless mode.
      if (!loaded || lParam != 0 || HIWORD(wParam) != 0 || !RunEditCommand(*player_, LOWORD(wParam))) return false;
      break;
    case WM_MOUSEMOVE:
      if (loaded) player_->MouseMove(point.x, point.y);
      UpdateCursor();
      break;
    case WM_LBUTTONDOWN:
    // A double click arrives in place of the second button-down, so it is treated as one;
    // otherwise the movie would miss every second press of quick clicking.
    case WM_LBUTTONDBLCLK:
      // Capture makes the matching button-up arrive even when the mouse is released outside the
      // control.
      SetMouseCapture(true);
      TakeFocus();
      if (loaded) player_->MouseDown(point.x, point.y);
      break;
    case WM_LBUTTONUP:
      if (loaded) player_->MouseUp(point.x, point.y);
      if (captured_) SetMouseCapture(false);
      break;
    case WM_RBUTTONDOWN:
      break;
    case WM_RBUTTONUP:
      ShowContextMenu(point);
      break;
    case WM_SETCURSOR:
      UpdateCursor();
      *result = TRUE;
      // Returns directly, as the movie was not called. The TRUE result stops further processing
      // that would replace the cursor just set.
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (!loaded) return false;
      for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
        // Recorded here so that the next SyncModifierKeys does not report the same press again.
        if (static_cast<int>(wParam) == kModifierKeys[i]) modifiersDown_[i] = true;
      }
      player_->KeyDown(static_cast<int>(wParam));
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (!loaded) return false;
      for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
        if (static_cast<int>(wParam) == kModifierKeys[i]) modifiersDown_[i] = false;
      }
      player_->KeyUp(static_cast<int>(wParam));
      break;
    case WM_CHAR:
      if (!loaded) return false;
      player_->Char(static_cast<int>(wParam));
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      SyncModifierKeys();
      // Reported as unhandled so that the default focus processing still takes place.
      return false;
    default:
      return false;
  }
  AfterPlayerCall();
  // The movie sees system keys too, but they stay the window's: reporting
  // them handled would keep Alt+F4 and the window menu from the container.
  if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Context menu

void FlashControl::ShowContextMenu(POINT controlPoint) {
  MenuState state;
  state.fullMenu = menu_;
  state.hasMovie = player_->IsLoaded();
  state.multiFrame = state.hasMovie && player_->TotalFrames() > 1;
  state.playing = state.hasMovie && player_->IsPlaying();
  state.loop = loop_;
  state.zoomed = magnification_ != 1.0 || zoomRect_.has_value();
  state.quality = quality_;

  // The menu lives only for this call. Every path after its creation ends in DestroyMenu, also
  // when there is no owner to show it.
  HMENU root = CreatePopupMenu();
  if (!root) return;
  HMENU current = root;
  HMENU submenu = nullptr;
  std::wstring submenuText;
  for (const MenuEntry& entry : BuildContextMenu(state)) {
    const std::wstring text = Ascii(entry.text);
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        AppendMenuW(current, MF_SEPARATOR, 0, nullptr);
        break;
      case MenuEntry::Kind::SubmenuBegin:
        submenu = CreatePopupMenu();
        submenuText = text;
        // If the submenu cannot be created, its entries land in the root menu and stay reachable.
        current = submenu ? submenu : root;
        break;
      case MenuEntry::Kind::SubmenuEnd:
        // The submenu is attached when it ends, and from then on root owns it and destroys it. One
        // level is supported: a second SubmenuBegin before the end would lose the first handle.
        if (submenu) AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), submenuText.c_str());
        submenu = nullptr;
        current = root;
        break;
      case MenuEntry::Kind::Item:
        AppendMenuW(current,
                    MF_STRING | (entry.checked ? MF_CHECKED : MF_UNCHECKED) | (entry.enabled ? MF_ENABLED : MF_GRAYED),
                    entry.id, text.c_str());
        break;
    }
  }

  // The choice comes back as WM_COMMAND to the owner (our window, or the
  // clock window when windowless), where a host may have added its own items.
  HWND owner = ownWindow_ ? ownWindow_ : ClockWindow();
  POINT screen = controlPoint;
  if (ownWindow_) {
    ClientToScreen(ownWindow_, &screen);
  } else if (containerWindow_) {
    // Reverses ToControlPoint for the windowless mode: control point (20, 30) with the control at
    // (100, 20) is (120, 50) in the container window, which is then mapped to the screen.
    screen.x += position_.left;
    screen.y += position_.top;
    ClientToScreen(containerWindow_, &screen);
  }
  if (owner) {
    // TrackPopupMenu runs its own message loop, in which the host may release the control.
    AddRef();
    TrackPopupMenu(root, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, owner, nullptr);
    PostMessageA(owner, WM_NULL, 0, 0);
    Release();
  }
  DestroyMenu(root);
}

void FlashControl::OnMenuCommand(unsigned id) {
  // Edit commands are tried first. For other ids RunEditCommand returns false without touching the
  // player, and the switch below decides.
  if (player_->IsLoaded() && RunEditCommand(*player_, id)) {
    AfterPlayerCall();
    return;
  }
  switch (id) {
    case menu_id::ZoomIn: Zoom(kZoomInPercent); break;
    case menu_id::ZoomOut: Zoom(kZoomOutPercent); break;
    case menu_id::ShowAll: Zoom(0); break;
    case menu_id::QualityLow: quality_ = Quality::Low; Invalidate(); break;
    case menu_id::QualityMedium: quality_ = Quality::Medium; Invalidate(); break;
    case menu_id::QualityHigh: quality_ = Quality::High; Invalidate(); break;
    case menu_id::Play:
      // One entry serves as a toggle: it stops a running movie and otherwise plays.
      if (player_->IsLoaded() && player_->IsPlaying()) {
        Stop();
      } else {
        Play();
      }
      break;
    case menu_id::Loop: put_Loop(ToVariantBool(!loop_)); break;
    case menu_id::Rewind: Rewind(); break;
    case menu_id::Forward: Forward(); break;
    case menu_id::Back: Back(); break;
    default: break;  // Print and About have nothing to show in this player
  }
}

// ---------------------------------------------------------------------------
// Own window (windowed activation)

LRESULT FlashControl::HandleOwnWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      // Renders the whole client area; the paint DC itself clips the output to the part that needs
      // repainting.
      RenderInto(dc, client);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased, so nothing is filled in before WM_PAINT draws and the
      // picture does not flicker.
      return 1;
    case WM_COMMAND:
      if (HIWORD(wParam) == 0) OnMenuCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      return 0;
    case WM_CAPTURECHANGED:
      // Windows sends this when the capture goes elsewhere. Without the reset, the next button-up
      // would try to give back a capture we no longer have.
      captured_ = false;
      return 0;
    case WM_DESTROY:
      // The container may destroy our window itself; the next activation then
      // starts afresh (and may be windowless).
      if (window == ownWindow_) ownWindow_ = nullptr;
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      return 0;
    default:
      break;
  }
  if (IsMouseMessage(message) || message == WM_SETCURSOR || (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
      message == WM_SETFOCUS || message == WM_KILLFOCUS) {
    POINT point = {};
    if (IsMouseMessage(message)) point = ToControlPoint(lParam, false);
    // Outside the client area the cursor belongs to the system, not to the movie.
    if (message == WM_SETCURSOR && LOWORD(lParam) != HTCLIENT) return DefWindowProcA(window, message, wParam, lParam);
    LRESULT result = 0;
    AddRef();
    const bool handled = HandleInput(message, wParam, lParam, point, &result);
    // This may drop the last reference, so the lines after it use only locals and parameters, no
    // members.
    Release();
    if (handled) return result;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void FlashControl::Invalidate() {
  // While active, the repaint request goes to the windowless site or to our own window. While
  // inactive, the container draws the control, so it is told through the view sink. The null
  // rectangle means the whole area, and FALSE leaves the background unerased.
  if (inPlaceActive_) {
    if (windowless_) {
      if (windowlessSite_) windowlessSite_->InvalidateRect(nullptr, FALSE);
    } else if (ownWindow_) {
      ::InvalidateRect(ownWindow_, nullptr, FALSE);
    }
    return;
  }
  if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
}

}  // namespace kestrun::control
