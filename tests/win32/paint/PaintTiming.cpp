// Timed harness (not a test): the cost of one shaped paint of an 800 x 600
// movie under Wine, per display mode. The movie's own drawing is a copy of a
// prepared picture (a disc on a transparent stage), so the figure is the
// painter's share: buffer preparation, UpdateLayeredWindow or region build,
// SetWindowRgn and the copy to the window.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "shell/window/MoviePainter.h"

namespace window = kestrun::shell::window;
using kestrun::shell::DisplayMode;

namespace {

constexpr int kWidth = 800, kHeight = 600;
std::vector<std::uint32_t> picture;  // top row first, BGRA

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
    auto* bits = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(bits + static_cast<std::size_t>(kHeight - 1 - y) * dib.dsBm.bmWidthBytes, &picture[y * kWidth],
                  kWidth * 4);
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
  return 0;
}
