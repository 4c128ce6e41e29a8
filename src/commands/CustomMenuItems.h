// The movie's own items for the popup menu: an ordered list of captions with
// check marks, maintained by "addmenuitems", "delmenuitems",
// "checkmenuitems", "uncheckmenuitems" and "renmenuitem". The popup menu
// shows them; a click is reported through the menu notification.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrun::commands {

struct CustomMenuItem {
  std::string caption;
  bool checked = false;
};

class CustomMenuItems {
 public:
  // Captions compare without regard to (ASCII) letter case; the first equal
  // item wins.
  int Find(std::string_view caption) const;  // -1 when absent

  // The five commands, each with its argument text as received: fields split
  // with CommandField, trimmed of blanks, empty fields skipped.
  void AddItems(std::string_view args);
  void DeleteItems(std::string_view args);
  void CheckItems(std::string_view args);
  void UncheckItems(std::string_view args);
  void RenameItem(std::string_view args);

  // The list is emptied when the window is created and whenever the start-up
  // or closing splash tool runs.
  void Clear() { items_.clear(); }

  const std::vector<CustomMenuItem>& Items() const { return items_; }

 private:
  template <typename Action>
  void ForEachCaption(std::string_view args, Action action);

  std::vector<CustomMenuItem> items_;
};

}  // namespace kestrun::commands
