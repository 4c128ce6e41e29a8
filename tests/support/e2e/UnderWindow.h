// A plain window of the test in a known colour (green, 0,200,0), counting the
// clicks it gets: what shows, and what is clicked through, where a shaped
// projector above it is clear.
#pragma once

#include <windows.h>

namespace kestrun::e2e {

class UnderWindow {
 public:
  static constexpr COLORREF kColour = RGB(0, 200, 0);

  // A 400 × 400 window centred on the screen.
  UnderWindow();
  // A window over `area` (screen coordinates).
  explicit UnderWindow(const RECT& area);
  ~UnderWindow();
  UnderWindow(const UnderWindow&) = delete;
  UnderWindow& operator=(const UnderWindow&) = delete;

  HWND Window() const { return window_; }
  // Left-button presses it received since it was made (or since reset).
  static inline int clicks = 0;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

}  // namespace kestrun::e2e
