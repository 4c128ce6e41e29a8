// Win32 side of the shaped window: the window region built from the drawing
// buffer's alpha, the per-pixel-alpha update through UpdateLayeredWindow
// (looked up by name, so the program still starts where it does not exist).
#pragma once

#include <windows.h>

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

}  // namespace kestrun::shell
