// The drawing fix-ups against real GDI: text drawn through the patched probe
// leaves visible pixels in 32-bit DIBs (opaque where the glyphs cover, its
// own colour with a coverage alpha at anti-aliased edges), other targets are
// untouched, width-1 lines are plotted in the DIB's row order, and the
// screen depth answer.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ProbeModule.h"
#include "host/DrawingFixups.h"
#include "host/DrawingRules.h"
#include "host/ImportRedirection.h"

using namespace kestrun::host;
using kestrun::testing::ProbeModule;

namespace {

// A translucent premultiplied "background" value no text pixel can have.
constexpr std::uint32_t kMarker = 0x30102030;

std::uint32_t Channel(std::uint32_t pixel, int shift) { return (pixel >> shift) & 0xFFu; }

bool ValidPremultiplied(std::uint32_t p) {
  const std::uint32_t a = p >> 24;
  return Channel(p, 0) <= a && Channel(p, 8) <= a && Channel(p, 16) <= a;
}

// Arial at 20 pixels with grey anti-aliasing, as the player asks for device
// fonts; the edges are partly covered pixels whatever the desktop's font
// smoothing setting.
struct SmoothFont {
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Arial");
  ~SmoothFont() { DeleteObject(font); }
};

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
  void Fill(std::uint32_t pixel = kMarker) {
    if (bpp == 32) {
      auto* p = static_cast<std::uint32_t*>(bits);
      for (int i = 0; i < width * height; ++i) p[i] = pixel;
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

// Every pixel is either untouched or a valid premultiplied pixel at least as
// opaque as the background; returns how many carry exactly the text colour.
int CountExactOthersValid(const Dib& d, std::uint32_t textPixel) {
  GdiFlush();
  int exact = 0;
  for (int i = 0; i < d.width * d.height; ++i) {
    const std::uint32_t p = d.Pixels()[i];
    if (p == kMarker) continue;
    if (!ValidPremultiplied(p) || (p >> 24) < (kMarker >> 24)) {
      ADD_FAILURE() << "pixel " << i << " written as " << std::hex << p;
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
  SmoothFont smooth;
  for (bool topDown : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.colour);
      Dib target(120, 40, 32, topDown, CreateDibThroughPlayer());  // the player made it: the row order is known
      SetBkMode(target.dc, TRANSPARENT);
      SetTextColor(target.dc, c.colour);
      for (HFONT font : {static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), smooth.font}) {
        target.Fill();
        SelectObject(target.dc, font);
        EXPECT_TRUE(TextA(target.dc, 4, 4, "Kestrun"));
        EXPECT_GT(CountExactOthersValid(target, c.pixel), 20);
      }
    }
  }
}

// Anti-aliased text in a colour over what the movie drew. Over an opaque
// background the pixels are exactly what GDI draws over that colour by
// itself; over a transparent one the edges keep the text's hue with an alpha
// of their coverage, instead of coming out as opaque blends with white.
TEST_F(DrawingFixups, AntiAliasedEdgesKeepTheTextColour) {
  SmoothFont smooth;
  const char* text = "Kestrun AVW";
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0x33, 0x99, 0xCC), RGB(0, 0, 0),
                              RGB(255, 255, 255)};
  // Opaque backgrounds as 32-bit pixels; their channels are all 0 or 255.
  const std::uint32_t opaque[] = {0xFFFFFFFF, 0xFF0000FF, 0xFF000000};
  for (const COLORREF colour : colours) {
    SCOPED_TRACE(colour);
    const std::uint32_t textRgb = OpaquePixelFromColour(colour) & 0x00FFFFFF;
    int edges = 0;
    for (const std::uint32_t background : opaque) {
      SCOPED_TRACE(background);
      // GDI writes alpha 0, so the opaque fill tells which pixels it drew.
      Dib plain(220, 40, 32, true);
      plain.Fill(background);
      Dib fixed(220, 40, 32, true, CreateDibThroughPlayer());
      fixed.Fill(background);
      for (Dib* d : {&plain, &fixed}) {
        SelectObject(d->dc, smooth.font);
        SetBkMode(d->dc, TRANSPARENT);
        SetTextColor(d->dc, colour);
      }
      ::ExtTextOutA(plain.dc, 6, 8, 0, nullptr, text, static_cast<UINT>(std::strlen(text)), nullptr);
      TextA(fixed.dc, 6, 8, text);
      GdiFlush();
      for (int i = 0; i < plain.width * plain.height; ++i) {
        const std::uint32_t gdi = plain.Pixels()[i];
        const bool drawn = (gdi >> 24) == 0;
        ASSERT_EQ(fixed.Pixels()[i], drawn ? (gdi | 0xFF000000u) : background) << i;
        edges += drawn && gdi != textRgb && gdi != (background & 0x00FFFFFF);
      }
    }
    EXPECT_GT(edges, 30) << "the font must give anti-aliased edges";
  }
  // Over a transparent stage: where the text's colour has 255 the pixel's
  // channel is near its alpha, where it has 0 near nothing.
  for (const COLORREF colour : {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 0), RGB(255, 255, 255)}) {
    SCOPED_TRACE(colour);
    const std::uint32_t textRgb = OpaquePixelFromColour(colour) & 0x00FFFFFF;
    Dib fixed(220, 40, 32, false, CreateDibThroughPlayer());
    fixed.Fill(0);
    SelectObject(fixed.dc, smooth.font);
    SetBkMode(fixed.dc, TRANSPARENT);
    SetTextColor(fixed.dc, colour);
    TextA(fixed.dc, 6, 8, text);
    GdiFlush();
    int edges = 0, solid = 0;
    for (int i = 0; i < fixed.width * fixed.height; ++i) {
      const std::uint32_t p = fixed.Pixels()[i];
      const std::uint32_t a = p >> 24;
      ASSERT_TRUE(ValidPremultiplied(p)) << i << ": " << std::hex << p;
      if (a == 0) {
        ASSERT_EQ(p, 0u) << i;
        continue;
      }
      solid += a == 255;
      edges += a < 255;
      for (int shift : {0, 8, 16}) {
        if (Channel(textRgb, shift) == 255)
          EXPECT_GE(Channel(p, shift) * 2, a) << i << ": " << std::hex << p;
        else
          EXPECT_LE(Channel(p, shift) * 8, a) << i << ": " << std::hex << p;
      }
    }
    EXPECT_GT(edges, 30);
    EXPECT_GT(solid, 30);
  }
}

// Text that moves the current position moves it once, as GDI's own call
// does, though the fix-up draws it twice.
TEST_F(DrawingFixups, TextAtTheCurrentPositionMovesItOnce) {
  SmoothFont smooth;
  Dib plain(200, 40, 32, false);
  Dib fixed(200, 40, 32, false, CreateDibThroughPlayer());
  POINT after[2] = {};
  Dib* dibs[2] = {&plain, &fixed};
  for (int i = 0; i < 2; ++i) {
    SelectObject(dibs[i]->dc, smooth.font);
    SetTextAlign(dibs[i]->dc, TA_UPDATECP);
    MoveToEx(dibs[i]->dc, 10, 5, nullptr);
    if (i == 0)
      ::ExtTextOutA(plain.dc, 0, 0, 0, nullptr, "moves", 5, nullptr);
    else
      TextA(fixed.dc, 0, 0, "moves");
    GetCurrentPositionEx(dibs[i]->dc, &after[i]);
  }
  EXPECT_GT(after[0].x, 30);
  EXPECT_EQ(after[1].x, after[0].x);
  EXPECT_EQ(after[1].y, after[0].y);
  EXPECT_GT(CountExactOthersValid(fixed, 0xFF000000), 20) << "drawn where GDI drew it";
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
    SmoothFont smooth;  // outlives the target it is selected into
    Dib target(800, 600, 32, false, CreateDibThroughPlayer());
    SelectObject(target.dc, smooth.font);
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
