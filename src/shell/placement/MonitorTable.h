// The monitors the window may live on: the table in the order the system
// enumerates them, the desktop bounds around them, and the choice of one
// monitor (or all of them) by number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::placement {

struct MonitorEntry {
  Rect monitor;
  Rect work;
};

class MonitorTable {
 public:
  // More monitors than this are ignored.
  static constexpr std::size_t kCapacity = 21;

  void Clear() { entries_.clear(); }
  // False once the table is full.
  bool Add(const MonitorEntry& entry);
  const std::vector<MonitorEntry>& Entries() const { return entries_; }
  std::size_t Count() const { return entries_.size(); }

  // The union of every monitor rectangle, and of every work rectangle; empty
  // rectangles when the table is.
  Rect DesktopBounds() const;
  Rect DesktopWorkBounds() const;

 private:
  std::vector<MonitorEntry> entries_;
};

// What choosing monitor `number` gives: 0 all monitors, 1.. one of them.
struct MonitorSelection {
  bool selected = false;
  MonitorEntry area;                        // when selected
  std::optional<std::string> notFoundText;  // the message for a number above the count
};
MonitorSelection SelectMonitor(const MonitorTable& table, std::int32_t number);

// The text shown for a monitor number above the count of monitors.
std::string MonitorNotFoundText(std::int32_t number);

}  // namespace kestrun::shell::placement
