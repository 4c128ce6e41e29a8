/*
 * Keeps the movie's menu items as an ordered list that text commands edit. The add, delete, check
 * and uncheck commands hand their argument text to ForEachCaption, which cuts it into trimmed
 * captions and runs the command's own action on one after the other, so a later field sees what an
 * earlier one changed. Find ties captions to list positions, and renaming reads its two fields
 * directly.
 */
#include "commands/CustomMenuItems.h"

#include "commands/CommandGrammar.h"

namespace kestrun::commands {

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Just A to Z are folded; other bytes must match exactly, so the result does not depend on the
  // locale.
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

int CustomMenuItems::Find(std::string_view caption) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (EqualNoCase(items_[i].caption, caption)) return static_cast<int>(i);
  }
  return -1;
}

template <typename Action>
void CustomMenuItems::ForEachCaption(std::string_view args, Action action) {
  const int count = CommandFieldCount(args);
  for (int n = 1; n <= count; ++n) {
    // The caption is a view into this local string and ends with the loop pass; an action that
    // keeps it must copy it, as AddItems does.
    const std::string field = CommandField(args, n);
    const std::string_view caption = TrimSpaces(field);
    if (!caption.empty()) action(caption);
  }
}

void CustomMenuItems::AddItems(std::string_view args) {
  ForEachCaption(args, [this](std::string_view caption) {
    // Fields "Open" and "OPEN" in one command add a single item spelled "Open", since the first is
    // stored before the second is looked up.
    if (Find(caption) < 0) items_.push_back({std::string(caption), false});
  });
}

void CustomMenuItems::DeleteItems(std::string_view args) {
  ForEachCaption(args, [this](std::string_view caption) {
    // Erasing shifts the later items down, so an index must not be kept from one field to the
    // next.
    if (const int index = Find(caption); index >= 0) items_.erase(items_.begin() + index);
  });
}

void CustomMenuItems::CheckItems(std::string_view args) {
  ForEachCaption(args, [this](std::string_view caption) {
    if (const int index = Find(caption); index >= 0) items_[index].checked = true;
  });
}

void CustomMenuItems::UncheckItems(std::string_view args) {
  ForEachCaption(args, [this](std::string_view caption) {
    if (const int index = Find(caption); index >= 0) items_[index].checked = false;
  });
}

void CustomMenuItems::RenameItem(std::string_view args) {
  // One field gives the same caption twice (the last field repeats): the
  // item keeps its text except for letter case.
  const std::string oldField = CommandField(args, 1);
  const std::string newField = CommandField(args, 2);
  const std::string_view oldCaption = TrimSpaces(oldField);
  const std::string_view newCaption = TrimSpaces(newField);
  if (oldCaption.empty() || newCaption.empty()) return;
  // Just the text is replaced; the item's position and check mark stay.
  if (const int index = Find(oldCaption); index >= 0) items_[index].caption = std::string(newCaption);
}

}  // namespace kestrun::commands
