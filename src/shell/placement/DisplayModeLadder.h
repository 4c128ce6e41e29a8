// The display mode fullscreen asks for and the order in which it falls back
// when the screen refuses a mode: the other depth of the same family first,
// then a smaller or neighbouring resolution.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrun::shell::placement {

struct ScreenMode {
  std::int32_t width = 0, height = 0;
  std::int32_t depth = 0;  // 0: the desktop's current depth
  friend bool operator==(const ScreenMode&, const ScreenMode&) = default;
};

// What FullScreenDisplayMode asks for: nothing for 0 (without its sign bit);
// -1 the requested mode (nothing while none has a size); otherwise a size
// from the table, 16-bit when negative.
struct ModeRequest {
  ScreenMode mode;
  bool twoAttempts = false;  // a positive value allows one resolution fallback
};
std::optional<ModeRequest> ModeForSetting(std::int32_t fullScreenDisplayMode, const ScreenMode& requested);

// The screen as the ladder sees it.
class DisplayModeDevice {
 public:
  virtual ~DisplayModeDevice() = default;
  virtual std::int32_t CurrentDepth() = 0;
  virtual bool SetMode(const ScreenMode& mode) = 0;
};

// The depth tried after `depth` fails, or nothing: 24 and 32, 16 and 15.
std::optional<std::int32_t> OtherDepth(std::int32_t depth);
// The resolution of the second attempt.
ScreenMode FallbackResolution(const ScreenMode& mode);

// Tries the ladder on `device`; the mode that was set (with its real depth),
// or nothing when every attempt failed.
std::optional<ScreenMode> SwitchDisplayMode(DisplayModeDevice& device, const ModeRequest& request);

}  // namespace kestrun::shell::placement
