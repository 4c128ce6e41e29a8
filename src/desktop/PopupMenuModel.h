// What the projector's menus hold, decided without a window: the popup
// menu rebuilt before every opening, the tray menu, and what the projector
// adds to (and takes from) the player's own context menu. Each builder
// returns a plain list that the Win32 side turns into a menu.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/desktop/UserSettingsRules.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::desktop {

enum class MenuAction {
  Separator,
  ZoomIn, ZoomOut, ShowAll, Quality, QualityLow, QualityMedium, QualityHigh,
  Play, Loop, Rewind, Forward, Back,
  CustomItem, MenuLine,
  Setup, AlwaysOnTop, Sound, Midi, WindowsStartup, Minimize, MaximizeOrRestore, Close,
};

struct MenuEntry {
  MenuAction action = MenuAction::Separator;
  std::string caption;  // "-" for a separator
  bool checked = false;
  bool enabled = true;
  std::vector<MenuEntry> submenu;  // Quality's three items
  bool operator==(const MenuEntry&) const = default;
};

// The identifiers by which the author removes player items from the popup
// menu (RemovedMenuIds); Quality and its submenu go together.
namespace player_item {
inline constexpr std::int32_t ZoomIn = 20042, ZoomOut = 20030, ShowAll = 20046, Quality = -2, Play = 20039,
                              Loop = 20043, Rewind = 20025, Forward = 20040, Back = 20041;
}

struct CustomMenuEntry {
  std::string caption;
  bool checked = false;
};

// What the popup menu shows besides the settings record.
struct PopupMenuState {
  UserSettingValues user{};
  // Zoom In adds one, Zoom Out takes one, 100% sets 0 and the mark.
  std::int32_t zoomDepth = 0;
  bool hundredPercentMark = false;
  std::string quality;  // the control's Quality2
  bool loop = false;
  std::vector<CustomMenuEntry> customItems;
  bool setupVisible = false;
  bool maximizedOrFullScreen = false;
};

// The popup menu in its order of groups: zoom, quality, play and loop,
// rewind/forward/back (only with "DisplayRight" 1), the movie's custom
// items, the MenuLines items, then the window and settings items; one
// separator between groups, never at the top, never two in a row.
std::vector<MenuEntry> BuildPopupMenu(const settings::ProjectorSettings& settings, const PopupMenuState& state);

// MenuLines split into lines at CR, LF or CR LF; a final line break adds no
// empty line.
std::vector<std::string> SplitMenuLines(std::string_view text);

// A text slot caption as the menus use it: at most 127 characters.
std::string MenuCaption(const std::string& caption);

// --- the tray menu ----------------------------------------------------------------

struct TrayMenuEntry {
  std::uint32_t command = 0;  // WM_COMMAND number for the main window
  std::string caption;
  bool checked = false;
  bool operator==(const TrayMenuEntry&) const = default;
};

std::vector<TrayMenuEntry> BuildTrayMenu(const settings::ProjectorSettings& settings, const UserSettingValues& user,
                                         bool windowVisible, bool windowMaximized);

// --- the player's own context menu ---------------------------------------------------

// One item of the player's menu as the trimming sees it: its command id (-2
// for an item with a submenu) or a separator.
struct PlayerMenuItem {
  bool separator = false;
  std::int32_t id = 0;
};

// Positions (ascending) of the player's items to delete: with
// LockDisplayRight 0 every item; otherwise the removed ids, separators
// with nothing kept since the start or the last kept separator, and a
// separator left alone as the only item.
std::vector<std::size_t> PlayerItemsToDelete(std::span<const PlayerMenuItem> items,
                                             const settings::ProjectorSettings& settings);

// The MenuLines items appended to the player's menu: id 41000 + the line's
// index; a line equal to the previous appended one is skipped, an empty one
// is "-".
struct PlayerMenuLine {
  std::uint32_t id = 0;
  std::string caption;
  bool operator==(const PlayerMenuLine&) const = default;
};
inline constexpr std::uint32_t kFirstMenuLineId = 41000, kLastMenuLineId = 41999;
std::vector<PlayerMenuLine> PlayerMenuLines(const std::string& menuLines);
// The caption of the MenuLines item with command id `id`, if there is one.
std::optional<std::string> MenuLineForCommand(const std::string& menuLines, std::uint32_t id);

// The window items appended to the player's menu, with the main-window
// command each one posts.
struct PlayerMenuAddition {
  std::uint32_t id = 0;           // in the player's menu
  std::uint32_t mainCommand = 0;  // WM_COMMAND to the main window
  std::string caption;
  bool checked = false;
  bool operator==(const PlayerMenuAddition&) const = default;
};
std::vector<PlayerMenuAddition> PlayerMenuAdditions(const settings::ProjectorSettings& settings,
                                                    const UserSettingValues& user, bool maximizedOrFullScreen);
// The main-window command of an added id, or 0.
std::uint32_t MainCommandForPlayerItem(std::uint32_t id);

}  // namespace kestrun::desktop
