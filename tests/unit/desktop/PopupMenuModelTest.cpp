#include "src/desktop/PopupMenuModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/shell/MainWindowContract.h"

namespace kestrun::desktop {
namespace {

namespace command = shell::menu_command;

// The menu's captions in order, "-" for separators, submenus in brackets.
std::string Captions(const std::vector<MenuEntry>& menu) {
  std::string text;
  for (const auto& entry : menu) {
    if (!text.empty()) text += "|";
    text += entry.caption;
    if (!entry.submenu.empty()) text += "[" + Captions(entry.submenu) + "]";
  }
  return text;
}

settings::ProjectorSettings WithWindowItems(bool shown) {
  settings::ProjectorSettings s;
  s.MenuCaptionSetup = "Setup...";
  s.MenuCaptionAlwaysOnTop = "On top";
  s.MenuCaptionSound = "Sound";
  s.MenuCaptionMidi = "MIDI";
  s.MenuCaptionWindowsStartup = "Start with Windows";
  s.MenuCaptionMinimize = "Minimize";
  s.MenuCaptionMaximize = "Maximize";
  s.MenuCaptionRestore = "Restore";
  s.MenuCaptionClose = "Close";
  const std::int32_t flag = shown ? 1 : 0;
  s.MenuShowSetup = s.MenuShowAlwaysOnTop = s.MenuShowSound = s.MenuShowMidi = s.MenuShowWindowsStartup = flag;
  s.MenuShowMinimize = s.MenuShowMaximize = s.MenuShowClose = flag;
  return s;
}

struct MenuCase {
  const char* name;
  bool displayRight;
  std::vector<std::int32_t> removed;
  std::vector<CustomMenuEntry> custom;
  std::string menuLines;
  bool windowItems;
  const char* expected;
};

const char kPlayer[] =
    "Zoom In|Zoom Out|100%|-|Quality[Low|Medium|High]|-|Play|Loop|-|Rewind|Forward|Back";
const char kWindow[] = "Setup...|On top|Sound|MIDI|Start with Windows|Minimize|Maximize|Close";

const MenuCase kMenuCases[] = {
    {"nothing to show: an empty menu", false, {}, {}, "", false, ""},
    {"the player's items in their groups", true, {}, {}, "", false, kPlayer},
    {"no zoom items: no separator above Quality",
     true,
     {player_item::ZoomIn, player_item::ZoomOut, player_item::ShowAll},
     {},
     "",
     false,
     "Quality[Low|Medium|High]|-|Play|Loop|-|Rewind|Forward|Back"},
    {"a removed middle group leaves one separator",
     true,
     {player_item::Play, player_item::Loop, player_item::Quality},
     {},
     "",
     false,
     "Zoom In|Zoom Out|100%|-|Rewind|Forward|Back"},
    {"custom items after the player's", true, {20042, 20030, 20046, -2, 20039, 20043, 20025, 20040},
     {{"One", false}, {"Two", true}}, "", false, "Back|-|One|Two"},
    {"MenuLines A, empty, empty, B give A, one separator, B", false, {}, {}, "A\r\n\r\n\r\nB", false, "A|-|B"},
    {"repeated lines collapse", false, {}, {}, "A\nA\nB\r\n", false, "A|B"},
    {"a leading empty line after a group separator adds nothing", false, {}, {{"C", false}}, "\nA", false,
     "C|-|A"},
    {"a leading empty line with nothing before adds a separator item", false, {}, {}, "\nA", false, "-|A"},
    {"a custom item and a line of the same caption both appear", false, {}, {{"Same", false}}, "Same", false,
     "Same|-|Same"},
    {"window items alone: no separator at the top", false, {}, {}, "", true, kWindow},
    {"lines ending in an empty line: one separator before the window items", false, {}, {}, "A\n\n", true,
     "A|-|Setup...|On top|Sound|MIDI|Start with Windows|Minimize|Maximize|Close"},
};

TEST(PopupMenu, GroupsAndSeparators) {
  for (const auto& c : kMenuCases) {
    SCOPED_TRACE(c.name);
    settings::ProjectorSettings s = WithWindowItems(c.windowItems);
    s.RemovedMenuIdCount = static_cast<std::int32_t>(c.removed.size());
    for (std::size_t i = 0; i < c.removed.size(); ++i) s.RemovedMenuIds[i] = c.removed[i];
    s.MenuLines = c.menuLines;
    PopupMenuState state;
    state.user[kDisplayRight] = c.displayRight ? 1 : 0;
    state.customItems = c.custom;
    EXPECT_EQ(Captions(BuildPopupMenu(s, state)), c.expected);
  }
}

TEST(PopupMenu, RemovedIdsBeyondTheCountStayInTheMenu) {
  settings::ProjectorSettings s;
  s.RemovedMenuIds[0] = player_item::ZoomIn;
  s.RemovedMenuIds[1] = player_item::Back;
  s.RemovedMenuIdCount = 1;
  PopupMenuState state;
  state.user[kDisplayRight] = 1;
  const std::string captions = Captions(BuildPopupMenu(s, state));
  EXPECT_EQ(captions.find("Zoom In"), std::string::npos);
  EXPECT_NE(captions.find("Back"), std::string::npos);
}

TEST(PopupMenu, MarksFollowTheStateOfMovieAndSettings) {
  settings::ProjectorSettings s = WithWindowItems(true);
  PopupMenuState state;
  state.user[kDisplayRight] = 1;
  state.user[kMute] = 1;
  state.user[kAlwaysOnTop] = 1;
  state.quality = "medium";
  state.loop = true;
  state.hundredPercentMark = true;
  state.zoomDepth = 0;
  state.setupVisible = true;
  state.maximizedOrFullScreen = true;
  std::vector<MenuEntry> flat;
  for (const auto& e : BuildPopupMenu(s, state)) {
    flat.push_back(e);
    for (const auto& sub : e.submenu) flat.push_back(sub);
  }
  auto find = [&](MenuAction action) {
    for (const auto& e : flat)
      if (e.action == action) return e;
    ADD_FAILURE() << "missing item";
    return MenuEntry{};
  };
  EXPECT_FALSE(find(MenuAction::ZoomOut).enabled) << "zoom depth 0";
  EXPECT_TRUE(find(MenuAction::ShowAll).checked);
  EXPECT_TRUE(find(MenuAction::QualityMedium).checked);
  EXPECT_FALSE(find(MenuAction::QualityHigh).checked);
  EXPECT_TRUE(find(MenuAction::Loop).checked);
  EXPECT_FALSE(find(MenuAction::Setup).enabled) << "the dialog is open";
  EXPECT_TRUE(find(MenuAction::AlwaysOnTop).checked);
  EXPECT_FALSE(find(MenuAction::Sound).checked) << "muted";
  EXPECT_TRUE(find(MenuAction::Midi).checked);
  EXPECT_EQ(find(MenuAction::MaximizeOrRestore).caption, "Restore");

  state.zoomDepth = 1;
  state.maximizedOrFullScreen = false;
  const auto menu = BuildPopupMenu(s, state);
  EXPECT_TRUE(menu[1].enabled) << "Zoom Out after one Zoom In";
  EXPECT_EQ(menu.back().caption, "Close");
  EXPECT_EQ(menu[menu.size() - 2].caption, "Maximize");
}

TEST(TrayMenu, VisibleAndHiddenPlayer) {
  settings::ProjectorSettings s = WithWindowItems(false);
  s.MenuShowSound = 1;
  s.MenuShowMaximize = 1;
  UserSettingValues user{};
  user[kMute] = 0;
  struct {
    bool visible, maximized;
    std::vector<TrayMenuEntry> expected;
  } const cases[] = {
      {true, false, {{command::Sound, "Sound", true}, {command::Minimize, "Minimize"}, {command::Maximize, "Maximize"},
                     {command::Close, "Close"}}},
      {true, true, {{command::Sound, "Sound", true}, {command::Minimize, "Minimize"},
                    {command::RestoreFromTray, "Restore"}, {command::Close, "Close"}}},
      {false, false, {{command::Sound, "Sound", true}, {command::RestoreFromTray, "Restore"}, {command::Close, "Close"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildTrayMenu(s, user, c.visible, c.maximized), c.expected);
}

std::string Kept(const std::vector<PlayerMenuItem>& items, const std::vector<std::size_t>& deleted) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (std::find(deleted.begin(), deleted.end(), i) != deleted.end()) continue;
    if (!text.empty()) text += "|";
    text += items[i].separator ? "-" : std::to_string(items[i].id);
  }
  return text;
}

TEST(PlayerMenu, Trimming) {
  const PlayerMenuItem sep{true, 0};
  struct {
    const char* name;
    std::int32_t lockDisplayRight;
    std::vector<std::int32_t> removed;
    std::vector<PlayerMenuItem> items;
    const char* expected;
  } const cases[] = {
      {"Zoom In, separator, separator, Print become Zoom In, separator, Print", 2, {},
       {{false, 20042}, sep, sep, {false, 20028}}, "20042|-|20028"},
      {"a leading separator goes", 2, {}, {sep, {false, 20050}}, "20050"},
      {"removed ids go, submenus by -2", 2, {20042, -2}, {{false, 20042}, {false, -2}, sep, {false, 20050}},
       "20050"},
      {"a separator left alone goes", 2, {20050}, {{false, 20028}, sep, {false, 20050}}, "20028|-"},
      {"LockDisplayRight 0 empties the menu", 0, {}, {{false, 20042}, sep, {false, 20050}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::ProjectorSettings s;
    s.LockDisplayRight = c.lockDisplayRight;
    s.RemovedMenuIdCount = static_cast<std::int32_t>(c.removed.size());
    for (std::size_t i = 0; i < c.removed.size(); ++i) s.RemovedMenuIds[i] = c.removed[i];
    EXPECT_EQ(Kept(c.items, PlayerItemsToDelete(c.items, s)), c.expected);
  }
}

TEST(PlayerMenu, MenuLinesAndAdditions) {
  EXPECT_EQ(PlayerMenuLines("A\nA\n\nB"),
            (std::vector<PlayerMenuLine>{{41000, "A"}, {41002, "-"}, {41003, "B"}}));
  EXPECT_EQ(MenuLineForCommand("A\nA\n\nB", 41003), std::optional<std::string>("B"));
  EXPECT_EQ(MenuLineForCommand("A\nA\n\nB", 41001), std::nullopt) << "a skipped line has no item";

  settings::ProjectorSettings s = WithWindowItems(false);
  s.MenuShowClose = 1;
  s.MenuShowSound = 1;
  s.MenuShowMaximize = 1;
  UserSettingValues user{};
  EXPECT_EQ(PlayerMenuAdditions(s, user, true),
            (std::vector<PlayerMenuAddition>{{40013, command::Sound, "Sound", true},
                                             {40009, command::Maximize, "Restore", false},
                                             {40006, command::Close, "Close", false}}));
  EXPECT_EQ(MainCommandForPlayerItem(40006), command::Close);
  EXPECT_EQ(MainCommandForPlayerItem(40007), command::Setup);
  EXPECT_EQ(MainCommandForPlayerItem(20042), 0u);
}

}  // namespace
}  // namespace kestrun::desktop
