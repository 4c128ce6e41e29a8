/*
 * Replaces the player's GDI calls so that text and thin lines end up opaque in a 32-bit DIB
 * section. The ExtTextOut replacements wrap the real call in a lambda; FixedUpText draws it
 * straight through when the target is something else, and otherwise runs it on temporary bitmaps
 * from which the text is merged into the target's pixels. LineTo writes its pixels directly.
 * CreateDIBSection records the row order that the temporaries, the merge rectangle and the line
 * plotting depend on. That flag, the text mode and the cached bitmaps are shared state.
 */
#include "host/DrawingFixups.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "host/DrawingRules.h"
#include "host/RealFunctions.h"

namespace kestrun::host {
namespace {

int (*g_screenBits)() = nullptr;
// The player draws on the GUI thread only; these need no lock.
int g_rowOrder = 1;
TextFixupMode g_textMode = TextFixupMode::BoundingRect;

// The 32-bit DIB section selected into a context, if any.
struct TargetDib {
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;  // absolute
};

bool SelectedDib32(HDC dc, TargetDib& out) {
  auto* bitmap = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
  if (!bitmap) return false;
  DIBSECTION ds{};
  // GetObjectA fills a whole DIBSECTION only for a DIB section; for an ordinary bitmap it returns
  // the smaller size of a BITMAP.
  if (GetObjectA(bitmap, sizeof ds, &ds) != sizeof ds) return false;
  if (ds.dsBm.bmBitsPixel != 32 || ds.dsBmih.biBitCount != 32 || !ds.dsBm.bmBits) return false;
  out.bitmap = bitmap;
  out.bits = static_cast<std::uint32_t*>(ds.dsBm.bmBits);
  out.width = ds.dsBm.bmWidth;
  out.height = std::abs(ds.dsBmih.biHeight);
  return out.width > 0 && out.height > 0;
}

HBITMAP CreateTemporary(HDC dc, int width, int height, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // The target's assumed row order, so that one index names the same pixel in the target and in
  // both temporaries.
  bi.bmiHeader.biHeight = height * g_rowOrder;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  // Our own module's imports are not redirected: this does not move the flag.
  return ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

void FillPixels(void* bits, std::size_t count, std::uint32_t value) {
  std::fill_n(static_cast<std::uint32_t*>(bits), count, value);
}

// Draws the text into the white-filled and then the black-filled temporary
// bitmap, with the context's current position as it was for the first draw
// each time (TA_UPDATECP moves it), and selects the target again. Returns
// the real function's result.
template <typename Draw>
BOOL DrawOverWhiteAndBlack(HDC dc, const TargetDib& target, HBITMAP onWhite, HBITMAP onBlack, Draw&& draw) {
  const bool movesPosition = (GetTextAlign(dc) & TA_UPDATECP) != 0;
  POINT start{};
  if (movesPosition) GetCurrentPositionEx(dc, &start);
  HGDIOBJ previous = SelectObject(dc, onWhite);
  draw();
  if (movesPosition) MoveToEx(dc, start.x, start.y, nullptr);
  SelectObject(dc, onBlack);
  // The position this draw leaves behind stays, so under TA_UPDATECP the caller sees one advance,
  // not two.
  const BOOL result = draw();
  // GDI batches its output; the merge reads the pixels through memory and must find them written.
  GdiFlush();
  SelectObject(dc, previous ? previous : target.bitmap);
  return result;
}

template <typename Draw>
BOOL FullBitmapText(HDC dc, const TargetDib& target, Draw&& draw) {
  const std::size_t count = static_cast<std::size_t>(target.width) * static_cast<std::size_t>(target.height);
  void* whiteBits = nullptr;
  void* blackBits = nullptr;
  HBITMAP onWhite = CreateTemporary(dc, target.width, target.height, &whiteBits);
  HBITMAP onBlack = onWhite ? CreateTemporary(dc, target.width, target.height, &blackBits) : nullptr;
  BOOL result;
  // Without both temporaries the text goes directly to the target: drawn, but with its alpha not
  // repaired.
  if (!onWhite || !onBlack || !whiteBits || !blackBits) {
    result = draw();
  } else {
    FillPixels(whiteBits, count, kUntouchedOnWhite);
    FillPixels(blackBits, count, kUntouchedOnBlack);
    result = DrawOverWhiteAndBlack(dc, target, onWhite, onBlack, draw);
    MergeTextPixels(static_cast<const std::uint32_t*>(whiteBits), static_cast<const std::uint32_t*>(blackBits),
                    target.bits, count);
  }
  if (onWhite) DeleteObject(onWhite);
  if (onBlack) DeleteObject(onBlack);
  return result;
}

// A reusable temporary bitmap, kept at its fill value between calls.
struct CachedTemporary {
  HBITMAP bitmap = nullptr;
  std::uint32_t* bits = nullptr;
  int width = 0, height = 0, rowOrder = 0;

  // Fills only a newly made bitmap. On a hit it relies on the merge functions having put the
  // pixels they used back to the fill value. After a failure the entry is empty and the next call
  // tries again.
  bool Ensure(HDC dc, int w, int h, std::uint32_t fill) {
    if (bitmap && width == w && height == h && rowOrder == g_rowOrder) return true;
    if (bitmap) DeleteObject(bitmap);
    *this = {};
    void* pixels = nullptr;
    HBITMAP created = CreateTemporary(dc, w, h, &pixels);
    if (!created || !pixels) {
      if (created) DeleteObject(created);
      return false;
    }
    FillPixels(pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill);
    *this = {created, static_cast<std::uint32_t*>(pixels), w, h, g_rowOrder};
    return true;
  }
};
CachedTemporary g_cachedWhite, g_cachedBlack;

// Black or white text with nothing drawn behind it (the player's device
// text): its pixel value, as it needs one draw only.
std::optional<std::uint32_t> OneDrawTextPixel(HDC dc, UINT options) {
  // A transparent background is needed because an opaque one is painted in a colour of its own.
  // Black and white have equal channels, so COLORREF's reversed byte order doesn't matter, as it
  // would for red: 0x0000FF there, 0xFF0000 in a pixel.
  if ((options & ETO_OPAQUE) || GetBkMode(dc) != TRANSPARENT) return std::nullopt;
  const COLORREF colour = GetTextColor(dc);
  if (colour == RGB(0, 0, 0)) return 0x000000u;
  if (colour == RGB(255, 255, 255)) return 0xFFFFFFu;
  return std::nullopt;
}

template <typename Draw>
BOOL BoundedText(HDC dc, UINT options, const TargetDib& target, Draw&& draw) {
  if (!g_cachedWhite.Ensure(dc, target.width, target.height, kUntouchedOnWhite) ||
      !g_cachedBlack.Ensure(dc, target.width, target.height, kUntouchedOnBlack))
    return FullBitmapText(dc, target, draw);
  const std::optional<std::uint32_t> oneDraw = OneDrawTextPixel(dc, options);
  // Black text is drawn over white, white text over black.
  CachedTemporary& single = oneDraw && *oneDraw == 0 ? g_cachedWhite : g_cachedBlack;
  // Makes GDI collect the bounds of what is drawn from here on, starting empty; the old state
  // tells whether collecting must be turned off again.
  const UINT previousBounds = SetBoundsRect(dc, nullptr, DCB_ENABLE | DCB_RESET);
  BOOL result;
  if (oneDraw) {
    HGDIOBJ previous = SelectObject(dc, single.bitmap);
    result = draw();
    GdiFlush();
    SelectObject(dc, previous ? previous : target.bitmap);
  } else {
    result = DrawOverWhiteAndBlack(dc, target, g_cachedWhite.bitmap, g_cachedBlack.bitmap, draw);
  }
  RECT drawn{};
  const UINT state = GetBoundsRect(dc, &drawn, DCB_RESET);
  if (previousBounds & DCB_DISABLE) SetBoundsRect(dc, nullptr, DCB_DISABLE);
  // Unset when nothing was drawn, for example for empty text: the temporaries are then still at
  // their fill values.
  if (state & DCB_SET) {
    // Bounds come back in logical units; the merge works on device pixels.
    POINT corners[2] = {{drawn.left, drawn.top}, {drawn.right, drawn.bottom}};
    LPtoDP(dc, corners, 2);
    // A mapping mode can flip an axis, so the corners are sorted. One pixel is added on each side
    // and the result clipped to the bitmap: x from 10 to 50 gives 9 to 51. A touched pixel left
    // outside would stay in the kept bitmap and could show up in a later call.
    const int left = std::max(0, static_cast<int>(std::min(corners[0].x, corners[1].x)) - 1);
    const int right = std::min(target.width, static_cast<int>(std::max(corners[0].x, corners[1].x)) + 1);
    const int top = std::max(0, static_cast<int>(std::min(corners[0].y, corners[1].y)) - 1);
    const int bottom = std::min(target.height, static_cast<int>(std::max(corners[0].y, corners[1].y)) + 1);
    if (left < right && top < bottom) {
      // Device rows to memory rows.
      const int firstRow = g_rowOrder < 0 ? top : target.height - bottom;
      const int endRow = g_rowOrder < 0 ? bottom : target.height - top;
      if (oneDraw)
        MergeOneDrawTextPixelsInRect(single.bits, *oneDraw, target.bits, target.width, left, firstRow, right, endRow);
      else
        MergeTextPixelsInRect(g_cachedWhite.bits, g_cachedBlack.bits, target.bits, target.width, left, firstRow,
                              right, endRow);
    }
  }
  return result;
}

template <typename Draw>
BOOL FixedUpText(HDC dc, UINT options, Draw&& draw) {
  TargetDib target;
  if (!dc || !SelectedDib32(dc, target)) return draw();
  // Under a world transform the reported bounds may not hold every pixel the
  // text touched; the full-size merge never misses one.
  if (g_textMode == TextFixupMode::FullBitmap || GetGraphicsMode(dc) == GM_ADVANCED)
    return FullBitmapText(dc, target, draw);
  return BoundedText(dc, options, target, draw);
}

struct LinePlot {
  TargetDib target;
  std::uint32_t pixel;
  int rowOrder;
};

void CALLBACK PlotLinePoint(int x, int y, LPARAM data) {
  auto* plot = reinterpret_cast<LinePlot*>(data);
  // Points off the bitmap have no index and are dropped, so a line may run past the edges.
  if (const auto i = DibPixelIndex(x, y, plot->target.width, plot->target.height, plot->rowOrder))
    plot->target.bits[*i] = plot->pixel;
}

}  // namespace

void SetPlayerScreenBitsProvider(int (*provider)()) { g_screenBits = provider; }
int RowOrderFlag() { return g_rowOrder; }
void SetTextFixupMode(TextFixupMode mode) { g_textMode = mode; }
TextFixupMode CurrentTextFixupMode() { return g_textMode; }

namespace replacement {

int WINAPI GetDeviceCaps(HDC dc, int index) {
  if (index == BITSPIXEL && Real().GetDeviceCaps(dc, TECHNOLOGY) == DT_RASDISPLAY)
    return g_screenBits ? g_screenBits() : 32;
  return Real().GetDeviceCaps(dc, index);
}

int WINAPI SetBkMode(HDC dc, int mode) { return Real().SetBkMode(dc, mode); }
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour) { return Real().SetTextColor(dc, colour); }
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int w, int h) { return Real().CreateCompatibleBitmap(dc, w, h); }
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) { return Real().FillRect(dc, rect, brush); }
BOOL WINAPI Rectangle(HDC dc, int l, int t, int r, int b) { return Real().Rectangle(dc, l, t, r, b); }

BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  return FixedUpText(dc, options, [&] { return Real().ExtTextOutA(dc, x, y, options, rect, text, count, dx); });
}

BOOL WINAPI ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  return FixedUpText(dc, options, [&] { return Real().ExtTextOutW(dc, x, y, options, rect, text, count, dx); });
}

BOOL WINAPI LineTo(HDC dc, int x, int y) {
  auto* pen = static_cast<HPEN>(GetCurrentObject(dc, OBJ_PEN));
  LOGPEN lp{};
  // Only pens of width 1 are plotted by hand; the rest, and pens GetObjectA doesn't describe as a
  // LOGPEN, go to the real LineTo.
  if (!pen || GetObjectA(pen, sizeof lp, &lp) != sizeof lp || lp.lopnWidth.x != 1) return Real().LineTo(dc, x, y);
  POINT from{};
  // Moving away returns the old position; the second call puts it back, as the real LineTo below
  // may still start from it.
  MoveToEx(dc, 0, 0, &from);
  MoveToEx(dc, from.x, from.y, nullptr);
  LinePlot plot{};
  if (!SelectedDib32(dc, plot.target)) return Real().LineTo(dc, x, y);
  plot.pixel = OpaquePixelFromColour(lp.lopnColor);
  plot.rowOrder = g_rowOrder;
  GdiFlush();  // earlier GDI output must land before the pixels are written directly
  // LineDDA leaves out the end point, as LineTo does; a segment that continues the line draws it
  // as its start.
  LineDDA(from.x, from.y, x, y, PlotLinePoint, reinterpret_cast<LPARAM>(&plot));
  // Plotting doesn't move the current position, which callers of LineTo expect at the end point.
  return MoveToEx(dc, x, y, nullptr);
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  HBITMAP bitmap = Real().CreateDIBSection(dc, info, usage, bits, section, offset);
  // A failed call leaves the flag alone. A height of -480 means top-down and gives -1, 480 gives
  // 1.
  if (bitmap && info) g_rowOrder = info->bmiHeader.biHeight <= 0 ? -1 : 1;
  return bitmap;
}

}  // namespace replacement
}  // namespace kestrun::host
