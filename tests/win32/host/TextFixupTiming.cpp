// Timed harness (not a test): what the text fix-up costs a frame of an
// 800 x 600 per-pixel-alpha movie with 50 text items, for both fix-up modes,
// against plain GDI text: white text in the context's default font, and
// white and orange text in the anti-aliased Arial the player asks for (black
// or white text takes one draw, other colours two). Prints milliseconds per
// frame and the share of a 30 fps frame (33.3 ms).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ProbeModule.h"
#include "host/DrawingFixups.h"
#include "host/ImportRedirection.h"

using namespace kestrun::host;

namespace {

constexpr int kWidth = 800, kHeight = 600, kItems = 50;

using TextFn = BOOL(WINAPI*)(HDC, int, int, UINT, const RECT*, LPCSTR, UINT);

double RunMs(HDC dc, TextFn text, int frames) {
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  char label[32];
  for (int f = 0; f < frames; ++f) {
    for (int i = 0; i < kItems; ++i) {
      const int n = std::snprintf(label, sizeof label, "Score %d item %d", f, i);
      text(dc, 10 + (i % 5) * 150, 10 + (i / 5) * 55, 0, nullptr, label, static_cast<UINT>(n));
    }
    GdiFlush();
  }
  QueryPerformanceCounter(&end);
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart) / frames;
}

// The best of several runs: on a shared machine the other runs mostly
// measure the neighbours.
double FrameMs(HDC dc, TextFn text, int runs, int frames) {
  double best = RunMs(dc, text, frames);
  for (int r = 1; r < runs; ++r) best = std::min(best, RunMs(dc, text, frames));
  return best;
}

BOOL WINAPI PlainText(HDC d, int x, int y, UINT o, const RECT* r, LPCSTR s, UINT n) {
  return ::ExtTextOutA(d, x, y, o, r, s, n, nullptr);
}

}  // namespace

int main() {
  kestrun::testing::ProbeModule probe("ImportProbe.dll");
  if (!probe.Handle() || ScanAndPatchImports(RedirectionListKind::Drawing, probe.Handle(), false) != 10) {
    std::fprintf(stderr, "could not patch the probe\n");
    return 1;
  }
  auto fixedText = probe.Get<TextFn>("ProbeExtTextOutA");
  auto createDib = probe.Get<HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, void**)>("ProbeCreateDIBSection");

  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kWidth;
  bi.bmiHeader.biHeight = kHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP dib = createDib(dc, &bi, &bits);
  HGDIOBJ old = SelectObject(dc, dib);
  SetBkMode(dc, TRANSPARENT);
  HFONT smooth = CreateFontA(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");
  const struct {
    const char* name;
    HGDIOBJ font;
    COLORREF colour;
  } configurations[] = {{"default font, white", GetStockObject(SYSTEM_FONT), RGB(255, 255, 255)},
                        {"Arial 20 px anti-aliased, white", smooth, RGB(255, 255, 255)},
                        {"Arial 20 px anti-aliased, orange", smooth, RGB(255, 128, 0)}};

  const double frame = 1000.0 / 30.0;
  std::printf("800x600, %d text items per frame; best of 7 runs of 20 frames (full bitmap: 2 of 5)\n", kItems);
  for (const auto& c : configurations) {
    HGDIOBJ previousFont = SelectObject(dc, c.font);
    SetTextColor(dc, c.colour);
    const double gdi = FrameMs(dc, PlainText, 7, 20);
    SetTextFixupMode(TextFixupMode::FullBitmap);
    const double full = FrameMs(dc, fixedText, 2, 5);
    SetTextFixupMode(TextFixupMode::BoundingRect);
    const double bounded = FrameMs(dc, fixedText, 7, 20);
    SelectObject(dc, previousFont);
    std::printf("%s\n", c.name);
    std::printf("  plain GDI text:         %8.3f ms/frame (%5.1f%% of a 33.3 ms frame)\n", gdi, 100 * gdi / frame);
    std::printf("  fix-up, full bitmap:    %8.3f ms/frame (%5.1f%%), %.3f ms over GDI\n", full, 100 * full / frame,
                full - gdi);
    std::printf("  fix-up, bounding rect:  %8.3f ms/frame (%5.1f%%), %.3f ms over GDI\n", bounded,
                100 * bounded / frame, bounded - gdi);
  }
  DeleteObject(smooth);
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  return 0;
}
