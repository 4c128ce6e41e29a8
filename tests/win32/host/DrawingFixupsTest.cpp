// The drawing fix-ups against real GDI: text drawn through the patched probe
// leaves opaque pixels in 32-bit DIBs, other targets are untouched, width-1
// lines are plotted in the DIB's row order, and the screen depth answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "ProbeModule.h"
#include "host/DrawingFixups.h"
#include "host/ImportRedirection.h"

using namespace kestrun::host;
using kestrun::testing::ProbeModule;

namespace {

constexpr std::uint32_t kMarker = 0x00123456;  // transparent "background" value

struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
  int width = 0, height = 0, bpp = 0;

  Dib(int w, int h, int bitsPerPixel, bool topDown,
      HBITMAP(WINAPI* create)(HDC, const BITMAPINFO*, void**) = nullptr)
      : width(w), height(h), bpp(bitsPerPixel) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    dc = CreateCompatibleDC(nullptr);
    bitmap = create ? create(dc, &bi, &bits) : ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    Fill();
  }
  ~Dib() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::size_t Bytes() const { return static_cast<std::size_t>(((width * bpp + 31) / 32) * 4) * height; }
  void Fill() {
    if (bpp == 32) {
      auto* p = static_cast<std::uint32_t*>(bits);
      for (int i = 0; i < width * height; ++i) p[i] = kMarker;
    } else {
      std::memset(bits, 0x34, Bytes());
    }
  }
  std::uint32_t* Pixels() const { return static_cast<std::uint32_t*>(bits); }
  std::vector<std::uint8_t> Copy() const {
    GdiFlush();
    const auto* p = static_cast<const std::uint8_t*>(bits);
    return {p, p + Bytes()};
  }
};

class DrawingFixups : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    probe_ = new ProbeModule("ImportProbe.dll");
    ASSERT_EQ(ScanAndPatchImports(RedirectionListKind::Drawing, probe_->Handle(), false), 10);
  }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }
  void TearDown() override {
    SetTextFixupMode(TextFixupMode::BoundingRect);
    SetPlayerScreenBitsProvider(nullptr);
  }
  template <typename Fn>
  static Fn Probe(const char* name) {
    return probe_->Get<Fn>(name);
  }
  static BOOL TextA(HDC dc, int x, int y, const char* s, UINT options = 0, const RECT* r = nullptr) {
    return Probe<BOOL(WINAPI*)(HDC, int, int, UINT, const RECT*, LPCSTR, UINT)>("ProbeExtTextOutA")(
        dc, x, y, options, r, s, static_cast<UINT>(std::strlen(s)));
  }
  static auto CreateDibThroughPlayer() {
    return Probe<HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, void**)>("ProbeCreateDIBSection");
  }
  static inline ProbeModule* probe_ = nullptr;
};

// Every pixel is either untouched or opaque (anti-aliased edges included);
// returns how many carry exactly the text colour.
int CountOpaqueOthersUntouched(const Dib& d, std::uint32_t textPixel) {
  GdiFlush();
  int exact = 0;
  for (int i = 0; i < d.width * d.height; ++i) {
    const std::uint32_t p = d.Pixels()[i];
    if (p == kMarker) continue;
    if ((p >> 24) != 0xFF) {
      ADD_FAILURE() << "pixel " << i << " written with alpha " << (p >> 24);
      return -1;
    }
    exact += p == textPixel;
  }
  return exact;
}

TEST_F(DrawingFixups, TextOnA32BitTargetBecomesOpaque) {
  struct Case {
    COLORREF colour;
    std::uint32_t pixel;
  } cases[] = {{0xFFFFFF, 0xFFFFFFFF}, {0x0000FF, 0xFFFF0000}, {0x000000, 0xFF000000}};
  for (bool topDown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.colour);
      Dib target(120, 40, 32, topDown, CreateDibThroughPlayer());  // the player made it: the row order is known
      SetBkMode(target.dc, TRANSPARENT);
      SetTextColor(target.dc, c.colour);
      EXPECT_TRUE(TextA(target.dc, 4, 4, "Kestrun"));
      EXPECT_GT(CountOpaqueOthersUntouched(target, c.pixel), 20);
    }
  }
}

TEST_F(DrawingFixups, TextPixelsMatchWhatGdiDrawsByItself) {
  // GDI alone (transparent background, black text) on a white-filled DIB
  // shows which pixels the text covers and with what colour (anti-aliased
  // edges blend with white, as in the fix-up's white-filled temporary
  // bitmap); the fix-up must give the same pixels, now opaque.
  Dib plain(200, 60, 32, false);
  for (int i = 0; i < plain.width * plain.height; ++i) plain.Pixels()[i] = 0x00FFFFFF;
  SetBkMode(plain.dc, TRANSPARENT);
  SetTextColor(plain.dc, 0);
  ::ExtTextOutA(plain.dc, 10, 20, 0, nullptr, "Same pixels", 11, nullptr);
  GdiFlush();

  Dib fixed(200, 60, 32, false, CreateDibThroughPlayer());
  SetBkMode(fixed.dc, TRANSPARENT);
  SetTextColor(fixed.dc, 0);
  TextA(fixed.dc, 10, 20, "Same pixels");
  GdiFlush();
  int drawnCount = 0;
  for (int i = 0; i < plain.width * plain.height; ++i) {
    const bool drawn = plain.Pixels()[i] != 0x00FFFFFF;
    drawnCount += drawn;
    ASSERT_EQ(fixed.Pixels()[i], drawn ? (plain.Pixels()[i] | 0xFF000000u) : kMarker) << i;
  }
  EXPECT_GT(drawnCount, 30);
}

TEST_F(DrawingFixups, TwentyFourBitTargetsAreUntouched) {
  Dib reference(100, 30, 24, false);
  Dib target(100, 30, 24, false);
  for (Dib* d : {&reference, &target}) {
    SetBkMode(d->dc, TRANSPARENT);
    SetTextColor(d->dc, 0xFFFFFF);
  }
  ::ExtTextOutA(reference.dc, 3, 3, 0, nullptr, "24 bit", 6, nullptr);
  TextA(target.dc, 3, 3, "24 bit");
  EXPECT_EQ(target.Copy(), reference.Copy());
  EXPECT_NE(target.Copy(), std::vector<std::uint8_t>(target.Bytes(), 0x34));
}

TEST_F(DrawingFixups, BoundingRectModeGivesTheSamePixelsAsFullBitmap) {
  struct Text {
    int x, y;
    const char* s;
    UINT options;
    RECT rect;
    COLORREF colour;
    POINT viewport = {0, 0};
  } texts[] = {
      {5, 5, "First line", 0, {}, 0xFFFFFF},
      {5, 5, "moved by the viewport origin", 0, {}, 0xFFFF00, {130, 70}},
      {-20, 100, "half outside on the left", 0, {}, 0x00FF00},
      {700, 580, "bottom right corner, cut", 0, {}, 0xFF0000},
      {300, 200, "opaque box", ETO_OPAQUE, {290, 190, 420, 230}, 0x0000FF},
      {400, 300, "clipped clipped clipped", ETO_CLIPPED, {400, 300, 450, 310}, 0xFFFFFF},
      {5, 5, "First line again", 0, {}, 0x808080},
  };
  std::vector<std::uint8_t> results[2];
  for (int m = 0; m < 2; ++m) {
    SetTextFixupMode(m == 0 ? TextFixupMode::FullBitmap : TextFixupMode::BoundingRect);
    Dib target(800, 600, 32, false, CreateDibThroughPlayer());
    for (const Text& t : texts) {
      SetBkMode(target.dc, TRANSPARENT);
      SetTextColor(target.dc, t.colour);
      SetViewportOrgEx(target.dc, t.viewport.x, t.viewport.y, nullptr);
      TextA(target.dc, t.x, t.y, t.s, t.options, t.options ? &t.rect : nullptr);
    }
    SetViewportOrgEx(target.dc, 0, 0, nullptr);
    // Under a world transform the full-size merge is used in both modes.
    SetGraphicsMode(target.dc, GM_ADVANCED);
    XFORM shear{1.0f, 0.4f, 0.3f, 1.0f, 50.0f, 20.0f};
    SetWorldTransform(target.dc, &shear);
    TextA(target.dc, 200, 400, "sheared text");
    ModifyWorldTransform(target.dc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(target.dc, GM_COMPATIBLE);
    results[m] = target.Copy();
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], Dib(800, 600, 32, false).Copy());
}

TEST_F(DrawingFixups, HairlinesArePlottedInTheDibsRowOrder) {
  auto lineTo = Probe<BOOL(WINAPI*)(HDC, int, int)>("ProbeLineTo");
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown);
    Dib target(16, 8, 32, topDown, CreateDibThroughPlayer());
    EXPECT_EQ(RowOrderFlag(), topDown ? -1 : 1);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(target.dc, pen);
    MoveToEx(target.dc, 1, 2, nullptr);
    EXPECT_TRUE(lineTo(target.dc, 6, 2));
    POINT at{};
    GetCurrentPositionEx(target.dc, &at);
    EXPECT_EQ(at.x, 6);
    EXPECT_EQ(at.y, 2);
    // Screen row 2 is memory row 2 top-down, memory row 8 - 2 - 1 bottom-up.
    const int row = topDown ? 2 : 5;
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(target.Pixels()[row * 16 + x], (x >= 1 && x < 6) ? 0xFFFF0000u : kMarker) << x;
    int changed = 0;
    for (int i = 0; i < 16 * 8; ++i) changed += target.Pixels()[i] != kMarker;
    EXPECT_EQ(changed, 5);
    SelectObject(target.dc, oldPen);
    DeleteObject(pen);
  }
}

TEST_F(DrawingFixups, WidePensGoToGdi) {
  auto lineTo = Probe<BOOL(WINAPI*)(HDC, int, int)>("ProbeLineTo");
  Dib target(16, 16, 32, false, CreateDibThroughPlayer());
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
  HGDIOBJ oldPen = SelectObject(target.dc, pen);
  MoveToEx(target.dc, 2, 8, nullptr);
  lineTo(target.dc, 12, 8);
  GdiFlush();
  int gdiPixels = 0;
  for (int i = 0; i < 256; ++i)
    if (target.Pixels()[i] != kMarker) {
      EXPECT_EQ(target.Pixels()[i], 0x000000FFu);  // GDI's own pixel, alpha 0
      ++gdiPixels;
    }
  EXPECT_GT(gdiPixels, 10);
  SelectObject(target.dc, oldPen);
  DeleteObject(pen);
}

int SixteenBits() { return 16; }

TEST_F(DrawingFixups, ScreenDepthAnswer) {
  auto caps = Probe<int(WINAPI*)(HDC, int)>("ProbeGetDeviceCaps");
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(caps(screen, BITSPIXEL), 32);
  SetPlayerScreenBitsProvider(&SixteenBits);
  EXPECT_EQ(caps(screen, BITSPIXEL), 16);
  EXPECT_EQ(caps(screen, PLANES), ::GetDeviceCaps(screen, PLANES));
  ReleaseDC(nullptr, screen);
}

}  // namespace
