// Timed harness (not a test): the cost of one shaped paint of an 800 x 600
// movie under Wine, per display mode; in region mode both with a shape that
// stays and with one that moves every frame, each against a bare loop. The
// movie's own drawing is a copy of a prepared picture (a disc on a
// transparent stage), so the figure is the painter's share: buffer
// preparation, UpdateLayeredWindow or region build, SetWindowRgn and the
// copy to the window.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "shell/ShapeGeometry.h"
#include "shell/window/MoviePainter.h"
#include "shell/window/ShapedWindow.h"

namespace window = kestrun::shell::window;
using kestrun::shell::DisplayMode;

namespace {

constexpr int kWidth = 800, kHeight = 600;
std::vector<std::uint32_t> picture;  // top row first, BGRA
// When set, each paint draws the picture one pixel further right (wrapping
// after kShifts), so the shape changes on every frame.
bool movingShape = false;
int frame = 0;
constexpr int kShifts = 50;

// The picture as drawn at `shift` pixels to the right.
void CopyShifted(std::uint8_t* bits, std::ptrdiff_t rowBytes, bool bottomUp, int shift) {
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(bits + (bottomUp ? kHeight - 1 - y : y) * rowBytes);
    std::memset(row, 0, static_cast<std::size_t>(shift) * 4);
    std::memcpy(row + shift, &picture[static_cast<std::size_t>(y) * kWidth], static_cast<std::size_t>(kWidth - shift) * 4);
  }
}

class TimingState : public window::MainWindowState {
 public:
  HWND window = nullptr;
  HWND Window() const override { return window; }
  bool FullScreen() const override { return false; }
  kestrun::shell::Rect MonitorRect() const override { return {0, 0, 1280, 1024}; }
  kestrun::shell::Rect InnerRect() const override { return {0, 0, kWidth, kHeight}; }
  SIZE MovieControlSize() const override { return SIZE{kWidth, kHeight}; }
  bool SkinActive() const override { return false; }
  void PaintGraphicChildren(HDC) override {}
  bool DrawMovieContent(HDC dc, const RECT&) override {
    DIBSECTION dib{};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof dib, &dib);
    if (!dib.dsBm.bmBits) return false;
    GdiFlush();
    CopyShifted(static_cast<std::uint8_t*>(dib.dsBm.bmBits), dib.dsBm.bmWidthBytes, true,
                movingShape ? frame++ % kShifts : 0);
    return true;
  }
  std::optional<kestrun::shell::Rect> SpriteBoundsOnScreen() override { return std::nullopt; }
};

window::MoviePainter* current = nullptr;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT && current) {
    current->OnPaint();
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(w, m, wp, lp);
}

double TimePaints(DisplayMode mode, const char* name, int paints) {
  TimingState state;
  state.window = CreateWindowExW(mode == DisplayMode::PerPixelAlpha ? WS_EX_LAYERED : 0, L"KestrunPaintTiming",
                                 L"timing", WS_POPUP, 10, 10, kWidth, kHeight, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  window::MoviePainter painter(state, mode, window::LookUpLayeredWindowFunctions().updateLayeredWindow);
  current = &painter;
  ShowWindow(state.window, SW_SHOWNOACTIVATE);
  painter.EnablePainting();
  UpdateWindow(state.window);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < paints; ++i) {
    InvalidateRect(state.window, nullptr, FALSE);
    UpdateWindow(state.window);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / paints;
  std::printf("%-16s %8.2f ms per paint (%d paints, %dx%d)\n", name, ms, paints, kWidth, kHeight);
  current = nullptr;
  DestroyWindow(state.window);
  return ms;
}

// The baseline: a constant 800 x 600 picture pushed through
// UpdateLayeredWindow, nothing else.
void TimeBareLayeredUpdates(int updates) {
  HWND w = CreateWindowExW(WS_EX_LAYERED, L"KestrunPaintTiming", L"baseline", WS_POPUP, 10, 10, kWidth, kHeight,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::memcpy(bits, picture.data(), picture.size() * 4);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const auto update = window::LookUpLayeredWindowFunctions().updateLayeredWindow;
  POINT destination{10, 10}, source{0, 0};
  SIZE size{kWidth, kHeight};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < updates; ++i) update(w, nullptr, &destination, &size, dc, &source, 0, &blend, ULW_ALPHA);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / updates;
  std::printf("%-16s %8.2f ms per update (%d updates, %dx%d)\n", "bare ULW", ms, updates, kWidth, kHeight);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  DestroyWindow(w);
}

// The region baseline: the same shapes as a moving region paint, their runs
// found beforehand; each update only builds the region and sets it.
void TimeBareRegionUpdates(int updates) {
  HWND w = CreateWindowExW(0, L"KestrunPaintTiming", L"baseline", WS_POPUP, 10, 10, kWidth, kHeight, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  std::vector<std::optional<std::vector<kestrun::shell::Rect>>> shapes;
  std::vector<std::uint32_t> shifted(picture.size());
  for (int shift = 0; shift < kShifts; ++shift) {
    CopyShifted(reinterpret_cast<std::uint8_t*>(shifted.data()), kWidth * 4, false, shift);
    shapes.push_back(kestrun::shell::RegionFromAlpha(kestrun::shell::PixelView::TopDown(shifted.data(), kWidth, kHeight),
                                                     std::nullopt));
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < updates; ++i) {
    HRGN region = window::CreateRegionFromRuns(shapes[static_cast<std::size_t>(i % kShifts)]);
    if (!SetWindowRgn(w, region, TRUE) && region) DeleteObject(region);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / updates;
  std::printf("%-16s %8.2f ms per update (%d updates, %dx%d, %zu rectangles)\n", "bare region", ms, updates, kWidth,
              kHeight, shapes[0] ? shapes[0]->size() : 0);
  DestroyWindow(w);
}

}  // namespace

int main() {
  picture.resize(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
      if (std::sqrt(dx * dx + dy * dy) < 250) picture[y * kWidth + x] = 0xFF2080E0u;
    }
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestrunPaintTiming";
  RegisterClassW(&wc);
  TimeBareLayeredUpdates(200);
  TimePaints(DisplayMode::PerPixelAlpha, "per-pixel alpha", 200);
  TimePaints(DisplayMode::Region, "region", 100);
  TimeBareRegionUpdates(100);
  movingShape = true;
  TimePaints(DisplayMode::Region, "region, moving", 100);
  return 0;
}
