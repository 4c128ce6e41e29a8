// Input state the main window keeps for others: the keys it saw go down
// (read by the player's key-state replacement, possibly on another thread),
// and the pointer feeding of full-screen mode.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/ShapeGeometry.h"

namespace kestrun::shell {

// 256 bits, one per virtual key; keys above 255 are ignored.
class KeyDownSet {
 public:
  void Press(std::uint32_t key);
  void Release(std::uint32_t key);
  bool IsDown(std::uint32_t key) const;

 private:
  std::array<std::atomic<std::uint32_t>, 8> bits_{};
};

// One timer tick of full-screen pointer feeding: given the cursor position,
// whether a menu lies under it, and the last mouse position the window
// received (client coordinates of the cursor are computed by the caller),
// decides whether to send WM_MOUSEMOVE.
class PointerFeed {
 public:
  // True when a WM_MOUSEMOVE at `client` should be sent.
  bool Tick(std::int32_t screenX, std::int32_t screenY, bool menuUnderCursor, std::int32_t clientX,
            std::int32_t clientY, std::int32_t lastMouseX, std::int32_t lastMouseY);

 private:
  std::int32_t previousX_ = -1, previousY_ = -21;
};

// The four members of a sprite-bounds variable as the movie returns them
// (decimal text, "." as separator); nullopt when any is not a number.
std::optional<SpriteBounds> ParseSpriteBounds(std::string_view xMin, std::string_view xMax, std::string_view yMin,
                                              std::string_view yMax);

}  // namespace kestrun::shell
