#include "src/host/PlayerInputReplacements.h"

#include <map>
#include <vector>

#include "src/desktop/PopupMenuModel.h"
#include "src/host/RealFunctions.h"

namespace kestrun::host {

namespace {

// Set and read on the GUI thread, except by the key-state replacement,
// which only reads the context pointer the GUI thread set before the
// player could ask.
const PlayerInputContext* Context = nullptr;

// The owners whose window procedure the menu-command filter replaced.
std::map<HWND, WNDPROC>& SavedProcedures() {
  static std::map<HWND, WNDPROC> saved;
  return saved;
}

constexpr LRESULT kKeepsItsOwnMenu = -1696;

desktop::UserSettingValues UserValues(const PlayerInputContext& c) {
  desktop::UserSettingValues values{};
  if (c.userSettings) {
    const auto user = c.userSettings();
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = user[i];
  }
  return values;
}

LRESULT CALLBACK MenuCommandFilter(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto found = SavedProcedures().find(window);
  const WNDPROC previous = found == SavedProcedures().end() ? nullptr : found->second;
  if (message == WM_COMMAND && Context) {
    const auto id = static_cast<std::uint32_t>(LOWORD(wParam));
    const HWND main = Context->mainWindow ? Context->mainWindow() : nullptr;
    if (const std::uint32_t command = desktop::MainCommandForPlayerItem(id); command != 0 && main) {
      PostMessageA(main, WM_COMMAND, command, 0);
    } else if (id >= desktop::kFirstMenuLineId && id <= desktop::kLastMenuLineId && Context->menuLineChosen) {
      if (const auto caption = desktop::MenuLineForCommand(Context->settings->MenuLines, id))
        Context->menuLineChosen(*caption);
    }
  }
  if (message == WM_NCDESTROY && found != SavedProcedures().end()) {
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SavedProcedures().erase(found);
  }
  return previous ? CallWindowProcA(previous, window, message, wParam, lParam)
                  : DefWindowProcA(window, message, wParam, lParam);
}

void FilterCommandsOf(HWND owner, const PlayerInputContext& c) {
  if (!owner || !IsWindow(owner)) return;
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(owner, GWLP_WNDPROC)) == &MenuCommandFilter) return;
  if (c.queryMessage != 0 && SendMessageA(owner, c.queryMessage, 5, static_cast<LPARAM>(-5)) == kKeepsItsOwnMenu)
    return;
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuCommandFilter)));
  if (previous) SavedProcedures()[owner] = previous;
}

bool EndsWithSeparator(HMENU menu) {
  const int count = GetMenuItemCount(menu);
  return count > 0 && (GetMenuState(menu, static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR);
}

void TrimPlayerItems(HMENU menu, const settings::ProjectorSettings& s) {
  const int count = GetMenuItemCount(menu);
  if (count <= 0) return;
  std::vector<desktop::PlayerMenuItem> items;
  for (int i = 0; i < count; ++i) {
    desktop::PlayerMenuItem item;
    item.separator = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
    if (!item.separator)
      item.id = GetSubMenu(menu, i) ? -2 : static_cast<std::int32_t>(GetMenuItemID(menu, i));
    items.push_back(item);
  }
  const auto deleted = desktop::PlayerItemsToDelete(items, s);
  for (auto at = deleted.rbegin(); at != deleted.rend(); ++at) DeleteMenu(menu, static_cast<UINT>(*at), MF_BYPOSITION);
}

void ExtendPlayerMenu(HMENU menu, const PlayerInputContext& c) {
  const auto& s = *c.settings;
  const bool hadItems = GetMenuItemCount(menu) > 0;
  const bool endedWithSeparator = EndsWithSeparator(menu);
  const int linesStart = GetMenuItemCount(menu);
  const auto lines = desktop::PlayerMenuLines(s.MenuLines);
  for (const auto& line : lines) AppendMenuA(menu, MF_STRING, line.id, line.caption.c_str());
  // Nothing above the lines: no separator at the top of the menu.
  if (!lines.empty() && hadItems && !endedWithSeparator)
    InsertMenuA(menu, static_cast<UINT>(linesStart), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);

  const bool maximized = c.maximizedOrFullScreen && c.maximizedOrFullScreen();
  const auto additions = desktop::PlayerMenuAdditions(s, UserValues(c), maximized);
  if (additions.empty()) return;
  if (GetMenuItemCount(menu) > 0 && !EndsWithSeparator(menu)) AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  for (const auto& item : additions)
    AppendMenuA(menu, MF_STRING | (item.checked ? MF_CHECKED : MF_UNCHECKED), item.id, item.caption.c_str());
}

}  // namespace

void SetPlayerInputContext(const PlayerInputContext* context) { Context = context; }

BOOL WINAPI PlayerTrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect) {
  const PlayerInputContext* c = Context;
  if (c && c->settings && menu) {
    FilterCommandsOf(owner, *c);
    if (c->settings->LockDisplayRight != 0) {
      TrimPlayerItems(menu, *c->settings);
    } else {
      while (GetMenuItemCount(menu) > 0) DeleteMenu(menu, 0, MF_BYPOSITION);
    }
    ExtendPlayerMenu(menu, *c);
  }
  const auto real = Real().TrackPopupMenu ? Real().TrackPopupMenu : &::TrackPopupMenu;
  return real(menu, flags, x, y, reserved, owner, rect);
}

HCURSOR WINAPI PlayerSetCursor(HCURSOR cursor) {
  const PlayerInputContext* c = Context;
  if (c && c->customCursor && c->customCursor()) return nullptr;
  const auto real = Real().SetCursor ? Real().SetCursor : &::SetCursor;
  return real(cursor);
}

SHORT WINAPI PlayerGetKeyState(int virtualKey) {
  const PlayerInputContext* c = Context;
  const HWND main = c && c->mainWindow ? c->mainWindow() : nullptr;
  if (main && virtualKey >= 0 && virtualKey <= 255 && c->keyDown && c->keyDown(virtualKey))
    return static_cast<SHORT>(0x8000);
  const auto real = Real().GetKeyState ? Real().GetKeyState : &::GetKeyState;
  const SHORT state = real(virtualKey);
  // A key held down that the window never saw go down.
  if (state & 0x8000) MessageBeep(MB_OK);
  return state;
}

}  // namespace kestrun::host
