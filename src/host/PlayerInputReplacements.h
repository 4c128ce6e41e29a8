// The player module's menu, cursor and key-state calls as the projector
// answers them: its context menu trimmed by the author's choices and
// extended with the projector's MenuLines and window items (their commands
// reach the main window through a filter on the menu's owner), its cursor
// changes ignored while the projector shows its own cursor, and its
// key-state queries answered from the keys the main window saw go down.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "src/settings/SettingsRecord.h"

namespace kestrun::host {

// What the replacements consult; set once the main window exists.
struct PlayerInputContext {
  const settings::ProjectorSettings* settings = nullptr;  // required
  std::function<std::array<int, 9>()> userSettings;        // required
  std::function<HWND()> mainWindow;                        // required
  std::function<bool()> maximizedOrFullScreen;
  // The main window saw the key go down (safe from any thread).
  std::function<bool(int virtualKey)> keyDown;
  // A MenuLines item of the player's menu was chosen.
  std::function<void(const std::string& caption)> menuLineChosen;
  // The payload carried a cursor file.
  std::function<bool()> customCursor;
  UINT queryMessage = 0;  // "OrvaneSRunnerSvrMessage"
};

// nullptr: every call goes to the real function.
void SetPlayerInputContext(const PlayerInputContext* context);

BOOL WINAPI PlayerTrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
HCURSOR WINAPI PlayerSetCursor(HCURSOR cursor);
SHORT WINAPI PlayerGetKeyState(int virtualKey);

}  // namespace kestrun::host
