// Portable arithmetic of the shaped window: which pixels of the 32-bit
// drawing buffer the movie covers, and where a sprite's bounds put the
// window in full screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kestrun::shell {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A 32-bit BGRA pixel buffer seen from its top row: `topRow` is the first
// byte of the row shown at y = 0 and `stride` the signed byte distance to the
// next row down (negative for the usual bottom-up DIB).
struct PixelView {
  const std::uint8_t* topRow = nullptr;
  std::ptrdiff_t stride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // View of a bottom-up DIB whose bits start at `bits` (last row first).
  static PixelView BottomUp(const void* bits, std::int32_t width, std::int32_t height);
  static PixelView TopDown(const void* bits, std::int32_t width, std::int32_t height);
};

// Widest buffer a region is built for; wider ones leave the window unclipped.
inline constexpr std::int32_t kMaxRegionWidth = 4096;

// One rectangle per maximal run of opaque (alpha != 0) pixels per row, rows
// top to bottom, runs left to right, within `scan` clipped to the buffer (or
// the whole buffer), moved by minus the scan area's left and top when `scan`
// is given. nullopt when the buffer is wider than kMaxRegionWidth. An empty
// list means the empty region, which hides the window.
std::optional<std::vector<Rect>> RegionFromAlpha(const PixelView& pixels, const std::optional<Rect>& scan);

// The shape a window was last given: the runs its region was made from
// (nullopt: no region, the window unclipped). A movie whose shape stays the
// same from frame to frame then costs no region rebuild: runs are compared,
// not pixels, and an unchanged shape is not set again.
class ShapeMemory {
 public:
  // True when `runs` differ from the shape last remembered (always before
  // the first one, and after Forget()).
  bool Differs(const std::optional<std::vector<Rect>>& runs) const { return !known_ || runs != runs_; }
  void Remember(std::optional<std::vector<Rect>> runs) {
    runs_ = std::move(runs);
    known_ = true;
  }
  // The window's region was replaced by someone else, or not set at all.
  void Forget() {
    known_ = false;
    runs_.reset();
  }

 private:
  bool known_ = false;
  std::optional<std::vector<Rect>> runs_;
};

// Smallest rectangle holding every opaque pixel (right/bottom exclusive);
// all zero when there is none.
Rect OpaqueBounds(const PixelView& pixels);

// Bounds of a sprite as the movie reports them (stage pixels, floats).
struct SpriteBounds {
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct SpriteLayout {
  std::int32_t scaleMode = 0;            // the player's ScaleMode property
  Rect monitor;                          // monitor rectangle (screen)
  std::int32_t controlWidth = 0;         // movie control size, pixels
  std::int32_t controlHeight = 0;
  std::int32_t stageWidthTwips = 0;      // from the movie header
  std::int32_t stageHeightTwips = 0;
};

// Window rectangle (screen) of the sprite in full screen, or nullopt when the
// scale mode gives no bounds (no border, unknown modes, degenerate sizes).
std::optional<Rect> SpriteWindowRect(const SpriteLayout& layout, const SpriteBounds& bounds);

// Where the centred movie lands inside (x, y, width, height), and the black
// bars that fill the inner rectangle around it (empty ones left out).
Rect CentredMovieRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      std::int32_t movieWidth, std::int32_t movieHeight);
std::vector<Rect> BlackBars(const Rect& inner, const Rect& movie);

}  // namespace kestrun::shell
