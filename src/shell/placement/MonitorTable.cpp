#include "shell/placement/MonitorTable.h"

#include <algorithm>

namespace kestrun::shell::placement {

namespace {

Rect Union(const std::vector<MonitorEntry>& entries, Rect MonitorEntry::*which) {
  if (entries.empty()) return {};
  Rect bounds = entries.front().*which;
  for (const MonitorEntry& entry : entries) {
    const Rect& r = entry.*which;
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return bounds;
}

}  // namespace

bool MonitorTable::Add(const MonitorEntry& entry) {
  if (entries_.size() >= kCapacity) return false;
  entries_.push_back(entry);
  return true;
}

Rect MonitorTable::DesktopBounds() const { return Union(entries_, &MonitorEntry::monitor); }
Rect MonitorTable::DesktopWorkBounds() const { return Union(entries_, &MonitorEntry::work); }

std::string MonitorNotFoundText(std::int32_t number) {
  return "Monitor No. " + std::to_string(number) + " not found!";
}

MonitorSelection SelectMonitor(const MonitorTable& table, std::int32_t number) {
  MonitorSelection selection;
  if (number < 0) return selection;
  // With nothing enumerated (no monitor functions) "all monitors" would be
  // an empty rectangle: the caller's primary-screen defaults serve better.
  if (number == 0) {
    if (table.Count() == 0) return selection;
    selection.selected = true;
    selection.area = MonitorEntry{table.DesktopBounds(), table.DesktopWorkBounds()};
    return selection;
  }
  if (static_cast<std::size_t>(number) > table.Count()) {
    selection.notFoundText = MonitorNotFoundText(number);
    return selection;
  }
  selection.selected = true;
  selection.area = table.Entries()[static_cast<std::size_t>(number) - 1];
  return selection;
}

}  // namespace kestrun::shell::placement
