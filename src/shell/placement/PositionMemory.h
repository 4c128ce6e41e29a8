// The window's position remembered per executable: the values written at
// close and read back at show.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell::placement {

// The key under the current user, for an executable's file name.
std::string PositionKeyFor(const std::string& executableFileName);

// 32-bit values of one opened key.
class PositionStore {
 public:
  virtual ~PositionStore() = default;
  virtual std::optional<std::int32_t> Read(const char* name) = 0;
  virtual void Write(const char* name, std::int32_t value) = 0;
};

struct WindowPosition {
  bool maximized = false;
  Rect bounds;                 // left, top, right, bottom
  std::int32_t edge = 4;       // the dock code to store
  Rect floating;               // the bar's floating rectangle
};

// The dock code stored: a pending edge wins over the current one.
std::int32_t EdgeToStore(std::int32_t pendingEdge, std::int32_t currentEdge);

// A maximized window stores only that, keeping the bounds stored before.
void SavePosition(PositionStore& store, const WindowPosition& position);

struct LoadedPosition {
  std::optional<bool> maximized;  // "FormMaximized", when present
  bool boundsPresent = false;     // all four bounds were there
  Rect bounds;
  std::int32_t edge = 4;
  // The "Float_" values present, over the floating rectangle given.
  Rect floating;
};
LoadedPosition LoadPosition(PositionStore& store, const Rect& floating);

// Whether a loaded edge docks the window again.
struct DockPermissions {
  bool top = false, left = false, bottom = false, right = false;
};
bool DocksAgain(std::int32_t edge, const DockPermissions& allowed);

}  // namespace kestrun::shell::placement
