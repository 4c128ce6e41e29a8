// Win32 side of the shaped window: the window region built from the drawing
// buffer's alpha, the per-pixel-alpha update through UpdateLayeredWindow
// (looked up by name, so the program still starts where it does not exist),
// and the main window's creation styles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "shell/MainWindowContract.h"
#include "shell/ShapeGeometry.h"

namespace kestrun::shell {

// The region of the buffer's opaque pixels in one ExtCreateRegion request,
// relative to `scan`'s top-left when given. nullptr when the buffer is wider
// than kMaxRegionWidth (the window then stays unclipped) or the region cannot
// be made; an empty region when nothing is opaque. The caller owns it.
HRGN CreateRegionFromAlpha(const PixelView& pixels, const std::optional<Rect>& scan);

// UpdateLayeredWindow from "USER32.DLL", looked up once; null where missing.
using UpdateLayeredWindowFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
UpdateLayeredWindowFn LookUpUpdateLayeredWindow();

// One per-pixel-alpha frame: `source` (a memory context holding the 32-bit
// drawing buffer) from `sourcePoint`, shown at `destination` with `size`.
// False when the function is missing or fails (the caller beeps).
bool PushLayeredFrame(HWND window, HDC source, POINT sourcePoint, POINT destination, SIZE size);

// The builder's choices that shape the main window.
struct WindowShapeSettings {
  bool layeredWindowsAvailable = false;  // the system supports them (start-up's process-wide flag)
  std::int32_t useLayeredWindow = 1;
  std::int32_t opaqueWindow = 0;
  std::int32_t noSystemFrame = 1;
  std::int32_t noTitleBar = 1;
  std::int32_t sizableFrame = 0;
  bool anyDockAllowed = false;
};

struct WindowCreationStyles {
  DWORD style = 0;
  DWORD exStyle = 0;
  bool layered = false;  // LayeredWindowsAvailable after the creation step
};

// The creation-parameters step: from the inherited styles and the settings.
WindowCreationStyles MainWindowStyles(DWORD inheritedStyle, DWORD inheritedExStyle, const WindowShapeSettings& s);

}  // namespace kestrun::shell
