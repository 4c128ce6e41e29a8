#include "src/desktop/PopupMenuModel.h"

#include <algorithm>
#include <cctype>

#include "src/shell/MainWindowContract.h"

namespace kestrun::desktop {

namespace {

namespace command = shell::menu_command;

bool Removed(const settings::ProjectorSettings& s, std::int32_t id) {
  const auto count = static_cast<std::size_t>(std::clamp<std::int32_t>(
      s.RemovedMenuIdCount, 0, static_cast<std::int32_t>(s.RemovedMenuIds.size())));
  return std::find(s.RemovedMenuIds.begin(), s.RemovedMenuIds.begin() + static_cast<std::ptrdiff_t>(count), id) !=
         s.RemovedMenuIds.begin() + static_cast<std::ptrdiff_t>(count);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

MenuEntry Item(MenuAction action, std::string caption, bool checked = false, bool enabled = true) {
  return MenuEntry{action, std::move(caption), checked, enabled, {}};
}

// Appends groups: a separator goes in front of a group that adds something
// when the menu already holds items and does not already end in one.
class GroupedMenu {
 public:
  void Group(std::vector<MenuEntry> group) {
    if (group.empty()) return;
    SeparateIfNeeded();
    for (auto& entry : group) entries_.push_back(std::move(entry));
  }
  bool SeparateIfNeeded() {
    if (entries_.empty() || entries_.back().action == MenuAction::Separator) return false;
    entries_.push_back(Item(MenuAction::Separator, "-"));
    return true;
  }
  std::vector<MenuEntry>& Entries() { return entries_; }

 private:
  std::vector<MenuEntry> entries_;
};

}  // namespace

std::string MenuCaption(const std::string& caption) { return caption.substr(0, std::min<std::size_t>(caption.size(), 127)); }

std::vector<std::string> SplitMenuLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return lines;
}

std::vector<MenuEntry> BuildPopupMenu(const settings::ProjectorSettings& s, const PopupMenuState& state) {
  GroupedMenu menu;
  bool earlierItems = false;

  if (state.user[kDisplayRight] == 1) {
    std::vector<MenuEntry> zoom;
    if (!Removed(s, player_item::ZoomIn)) zoom.push_back(Item(MenuAction::ZoomIn, "Zoom In"));
    if (!Removed(s, player_item::ZoomOut))
      zoom.push_back(Item(MenuAction::ZoomOut, "Zoom Out", false, state.zoomDepth > 0));
    if (!Removed(s, player_item::ShowAll)) zoom.push_back(Item(MenuAction::ShowAll, "100%", state.hundredPercentMark));
    menu.Group(std::move(zoom));

    if (!Removed(s, player_item::Quality)) {
      MenuEntry quality = Item(MenuAction::Quality, "Quality");
      quality.submenu = {Item(MenuAction::QualityLow, "Low", SameText(state.quality, "Low")),
                         Item(MenuAction::QualityMedium, "Medium", SameText(state.quality, "Medium")),
                         Item(MenuAction::QualityHigh, "High", SameText(state.quality, "High"))};
      menu.Group({quality});
    }

    std::vector<MenuEntry> playback;
    if (!Removed(s, player_item::Play)) playback.push_back(Item(MenuAction::Play, "Play"));
    if (!Removed(s, player_item::Loop)) playback.push_back(Item(MenuAction::Loop, "Loop", state.loop));
    menu.Group(std::move(playback));

    std::vector<MenuEntry> moves;
    if (!Removed(s, player_item::Rewind)) moves.push_back(Item(MenuAction::Rewind, "Rewind"));
    if (!Removed(s, player_item::Forward)) moves.push_back(Item(MenuAction::Forward, "Forward"));
    if (!Removed(s, player_item::Back)) moves.push_back(Item(MenuAction::Back, "Back"));
    menu.Group(std::move(moves));
    earlierItems = !menu.Entries().empty();
  }

  if (!state.customItems.empty()) {
    std::vector<MenuEntry> custom;
    for (const auto& item : state.customItems) custom.push_back(Item(MenuAction::CustomItem, item.caption, item.checked));
    menu.Group(std::move(custom));
    earlierItems = true;
  }

  const auto lines = SplitMenuLines(s.MenuLines);
  if (!lines.empty()) {
    std::string last;
    if (earlierItems && menu.SeparateIfNeeded()) last = "-";
    else if (!menu.Entries().empty() && menu.Entries().back().action == MenuAction::Separator) last = "-";
    bool added = false;
    for (const auto& line : lines) {
      const std::string caption = line.empty() ? "-" : line;
      if (caption == last) continue;
      menu.Entries().push_back(caption == "-" ? Item(MenuAction::Separator, "-") : Item(MenuAction::MenuLine, caption));
      last = caption;
      added = true;
    }
    earlierItems = earlierItems || added;
  }

  std::vector<MenuEntry> window;
  const auto& user = state.user;
  if (s.MenuShowSetup == 1) window.push_back(Item(MenuAction::Setup, MenuCaption(s.MenuCaptionSetup), false, !state.setupVisible));
  if (s.MenuShowAlwaysOnTop == 1)
    window.push_back(Item(MenuAction::AlwaysOnTop, MenuCaption(s.MenuCaptionAlwaysOnTop), user[kAlwaysOnTop] == 1));
  if (s.MenuShowSound == 1) window.push_back(Item(MenuAction::Sound, MenuCaption(s.MenuCaptionSound), user[kMute] == 0));
  if (s.MenuShowMidi == 1) window.push_back(Item(MenuAction::Midi, MenuCaption(s.MenuCaptionMidi), user[kAudioMute] == 0));
  if (s.MenuShowWindowsStartup == 1)
    window.push_back(
        Item(MenuAction::WindowsStartup, MenuCaption(s.MenuCaptionWindowsStartup), user[kWindowsStartup] == 1));
  if (s.MenuShowMinimize == 1) window.push_back(Item(MenuAction::Minimize, MenuCaption(s.MenuCaptionMinimize)));
  if (s.MenuShowMaximize == 1)
    window.push_back(Item(MenuAction::MaximizeOrRestore,
                          MenuCaption(state.maximizedOrFullScreen ? s.MenuCaptionRestore : s.MenuCaptionMaximize)));
  if (s.MenuShowClose == 1) window.push_back(Item(MenuAction::Close, MenuCaption(s.MenuCaptionClose)));
  if (!window.empty()) {
    if (earlierItems) menu.SeparateIfNeeded();
    for (auto& entry : window) menu.Entries().push_back(std::move(entry));
  }
  return std::move(menu.Entries());
}

std::vector<TrayMenuEntry> BuildTrayMenu(const settings::ProjectorSettings& s, const UserSettingValues& user,
                                         bool windowVisible, bool windowMaximized) {
  std::vector<TrayMenuEntry> menu;
  if (s.MenuShowSetup == 1) menu.push_back({command::Setup, MenuCaption(s.MenuCaptionSetup), false});
  if (s.MenuShowAlwaysOnTop == 1)
    menu.push_back({command::AlwaysOnTop, MenuCaption(s.MenuCaptionAlwaysOnTop), user[kAlwaysOnTop] == 1});
  if (s.MenuShowSound == 1) menu.push_back({command::Sound, MenuCaption(s.MenuCaptionSound), user[kMute] == 0});
  if (s.MenuShowMidi == 1) menu.push_back({command::Midi, MenuCaption(s.MenuCaptionMidi), user[kAudioMute] == 0});
  if (s.MenuShowWindowsStartup == 1)
    menu.push_back(
        {command::WindowsStartup, MenuCaption(s.MenuCaptionWindowsStartup), user[kWindowsStartup] == 1});
  if (windowVisible) {
    menu.push_back({command::Minimize, MenuCaption(s.MenuCaptionMinimize), false});
    if (s.MenuShowMaximize == 1) {
      if (windowMaximized) menu.push_back({command::RestoreFromTray, MenuCaption(s.MenuCaptionRestore), false});
      else menu.push_back({command::Maximize, MenuCaption(s.MenuCaptionMaximize), false});
    }
  } else {
    menu.push_back({command::RestoreFromTray, MenuCaption(s.MenuCaptionRestore), false});
  }
  menu.push_back({command::Close, MenuCaption(s.MenuCaptionClose), false});
  return menu;
}

std::vector<std::size_t> PlayerItemsToDelete(std::span<const PlayerMenuItem> items,
                                             const settings::ProjectorSettings& s) {
  std::vector<std::size_t> deleted;
  if (s.LockDisplayRight == 0) {
    for (std::size_t i = 0; i < items.size(); ++i) deleted.push_back(i);
    return deleted;
  }
  bool keptSinceSeparator = false;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].separator) {
      if (!keptSinceSeparator) {
        deleted.push_back(i);
        continue;
      }
      keptSinceSeparator = false;
      kept.push_back(i);
      continue;
    }
    if (Removed(s, items[i].id)) {
      deleted.push_back(i);
      continue;
    }
    keptSinceSeparator = true;
    kept.push_back(i);
  }
  if (kept.size() == 1 && items[kept.front()].separator) deleted.push_back(kept.front());
  std::sort(deleted.begin(), deleted.end());
  return deleted;
}

std::vector<PlayerMenuLine> PlayerMenuLines(const std::string& menuLines) {
  std::vector<PlayerMenuLine> appended;
  const auto lines = SplitMenuLines(menuLines);
  std::string last;
  bool any = false;
  for (std::size_t i = 0; i < lines.size() && kFirstMenuLineId + i <= kLastMenuLineId; ++i) {
    const std::string caption = lines[i].empty() ? "-" : lines[i];
    if (any && caption == last) continue;
    appended.push_back({static_cast<std::uint32_t>(kFirstMenuLineId + i), caption});
    last = caption;
    any = true;
  }
  return appended;
}

std::optional<std::string> MenuLineForCommand(const std::string& menuLines, std::uint32_t id) {
  for (const auto& line : PlayerMenuLines(menuLines))
    if (line.id == id) return line.caption;
  return std::nullopt;
}

namespace {

struct AdditionRow {
  std::uint32_t id;
  std::uint32_t mainCommand;
};
constexpr AdditionRow kAdditions[] = {
    {40007, command::Setup},  {40012, command::AlwaysOnTop}, {40013, command::Sound},    {40015, command::Midi},
    {40014, command::WindowsStartup}, {40008, command::Minimize}, {40009, command::Maximize}, {40006, command::Close},
};

}  // namespace

std::vector<PlayerMenuAddition> PlayerMenuAdditions(const settings::ProjectorSettings& s, const UserSettingValues& user,
                                                    bool maximizedOrFullScreen) {
  std::vector<PlayerMenuAddition> added;
  auto add = [&](std::size_t row, std::int32_t shown, const std::string& caption, bool checked) {
    if (shown) added.push_back({kAdditions[row].id, kAdditions[row].mainCommand, MenuCaption(caption), checked});
  };
  add(0, s.MenuShowSetup, s.MenuCaptionSetup, false);
  add(1, s.MenuShowAlwaysOnTop, s.MenuCaptionAlwaysOnTop, user[kAlwaysOnTop] == 1);
  add(2, s.MenuShowSound, s.MenuCaptionSound, user[kMute] == 0);
  add(3, s.MenuShowMidi, s.MenuCaptionMidi, user[kAudioMute] == 0);
  add(4, s.MenuShowWindowsStartup, s.MenuCaptionWindowsStartup, user[kWindowsStartup] == 1);
  add(5, s.MenuShowMinimize, s.MenuCaptionMinimize, false);
  add(6, s.MenuShowMaximize, maximizedOrFullScreen ? s.MenuCaptionRestore : s.MenuCaptionMaximize, false);
  add(7, s.MenuShowClose, s.MenuCaptionClose, false);
  return added;
}

std::uint32_t MainCommandForPlayerItem(std::uint32_t id) {
  for (const auto& row : kAdditions)
    if (row.id == id) return row.mainCommand;
  return 0;
}

}  // namespace kestrun::desktop
