// The player's GDI text and line drawing, made to leave opaque pixels in the
// 32-bit drawing buffer of a per-pixel-alpha window (GDI itself writes alpha
// 0, which would make them invisible), and the screen depth it is told.
#pragma once

#include <windows.h>

namespace kestrun::host {

// Bits per pixel the player is told the screen has (GetDeviceCaps BITSPIXEL
// on a raster display). Unset: 32, as before the main window exists.
void SetPlayerScreenBitsProvider(int (*provider)());

// +1 bottom-up, -1 top-down: the row order of the DIB section the player
// created last. A DIB section does not tell its row order afterwards (its
// header reads back with a positive height either way), so the text and line
// fix-ups assume every 32-bit target has this order: a player that draws
// into a bottom-up buffer must not create top-down DIB sections in between.
int RowOrderFlag();

// How a text call is fixed up. The text is drawn over white and over black
// and put over the target with the coverage the two show (anti-aliased edges
// keep the text colour). FullBitmap creates, fills and merges the two
// temporary bitmaps at the size of the target on every call. BoundingRect
// keeps the pair for the target size, merges and refills only the rectangle
// GDI reports it drew into, and draws black or white text on no background
// of its own only once (over the opposite colour); the resulting pixels are
// the same.
enum class TextFixupMode { FullBitmap, BoundingRect };
void SetTextFixupMode(TextFixupMode mode);
TextFixupMode CurrentTextFixupMode();

namespace replacement {
int WINAPI GetDeviceCaps(HDC, int);
int WINAPI SetBkMode(HDC, int);
COLORREF WINAPI SetTextColor(HDC, COLORREF);
BOOL WINAPI ExtTextOutA(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const INT*);
BOOL WINAPI ExtTextOutW(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*);
HBITMAP WINAPI CreateCompatibleBitmap(HDC, int, int);
int WINAPI FillRect(HDC, const RECT*, HBRUSH);
BOOL WINAPI Rectangle(HDC, int, int, int, int);
BOOL WINAPI LineTo(HDC, int, int);
HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);
}  // namespace replacement

}  // namespace kestrun::host
