// The movie painter in real windows under Wine and Xvfb: the centred movie
// with its black bars, opaque painting, per-pixel alpha through
// UpdateLayeredWindow (what the screen shows, where the window goes, what
// the call was given), and region mode (the window region against the
// movie's opaque pixels), with the flags around each paint.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Win32Wait.h"
#include "e2e/Screenshot.h"
#include "shell/DisplayMode.h"
#include "shell/MainWindowContract.h"
#include "shell/window/MoviePainter.h"

using namespace std::chrono_literals;
using kestrun::shell::Rect;
using kestrun::testing::PumpMessages;
using kestrun::testing::WaitForPumping;
namespace window = kestrun::shell::window;
using kestrun::shell::DisplayMode;
using window::MoviePainter;

namespace {

// A movie pixel: BGRA as the drawing fix-ups leave it (alpha 0: untouched).
struct MoviePixel {
  // The zero defaults make MoviePixel{} an untouched pixel, which the patterns return wherever the
  // movie draws nothing.
  std::uint8_t b = 0, g = 0, r = 0, a = 0;
};
using MoviePattern = std::function<MoviePixel(int x, int y)>;

// The order is blue, green, red, alpha, so this is fully opaque red.
constexpr MoviePixel kRed{0, 0, 255, 255};
// A green that no movie pattern here uses, so a screenshot can tell the window below from the
// movie.
constexpr COLORREF kBelowColour = RGB(0, 200, 0);

// The movie draws straight into a 32-bit DIB (as the player does into the
// drawing buffer); into any other context it fills the target with its
// colour at (0, 0) of the pattern.
bool DrawPattern(HDC dc, const RECT& target, const MoviePattern& pattern) {
  // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns the
  // smaller size of a BITMAP. The comparison with sizeof dib thus picks the bitmaps whose pixels
  // can be written directly.
  DIBSECTION dib{};
  HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
  if (bitmap && GetObjectW(bitmap, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmBitsPixel == 32 && dib.dsBm.bmBits) {
    // GDI may still hold batched drawing for this bitmap. It has to be finished before the memory
    // is touched, or it could land on top of the movie pixels.
    GdiFlush();
    const int width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight;
    auto* bits = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
    // The loops are clipped to both the target and the bitmap, so a target that is partly outside,
    // or larger than the bitmap, does not write past the pixel memory.
    for (int y = std::max<int>(target.top, 0); y < std::min<int>(target.bottom, height); ++y)
      for (int x = std::max<int>(target.left, 0); x < std::min<int>(target.right, width); ++x) {
        // Pattern coordinates count from the target's corner: with target.left at 30, bitmap
        // column 50 asks for pattern column 20.
        const MoviePixel p = pattern(x - target.left, y - target.top);
        // Untouched pixels keep what the buffer held before, including its alpha.
        if (p.a == 0) continue;
        // Rows are addressed bottom-up, with the top row last in memory: in a bitmap 50 high, y =
        // 0 is row 49 and y = 49 is row 0.
        std::uint8_t* px = bits + static_cast<std::size_t>(height - 1 - y) * dib.dsBm.bmWidthBytes + x * 4;
        px[0] = p.b, px[1] = p.g, px[2] = p.r, px[3] = p.a;
      }
    return true;
  }
  // Alpha is not looked at on this path, so a pattern that is transparent at (0, 0) fills the
  // target with black.
  const MoviePixel p = pattern(0, 0);
  HBRUSH brush = CreateSolidBrush(RGB(p.r, p.g, p.b));
  FillRect(dc, &target, brush);
  DeleteObject(brush);
  return true;
}

// The form as the painter sees it. Tests set the public fields, the overrides hand them to the
// painter, and the counters and the reshaping list record what it called in return.
class TestWindowState : public window::MainWindowState {
 public:
  HWND window = nullptr;
  bool fullScreen = false;
  Rect monitor{0, 0, 1280, 1024};
  std::optional<Rect> inner;  // defaults to the client area
  // MakeWindow sets this to the window's size; tests that want bars or a resized buffer change it
  // afterwards.
  SIZE control{0, 0};
  bool skin = false;
  int childPaints = 0;
  int draws = 0;
  bool controlExists = true;
  MoviePattern pattern = [](int, int) { return kRed; };
  // Runs inside the draw call, before any pixel is written, so a test can act while a paint is in
  // progress.
  std::function<void()> duringDraw;
  // Empty means that no bounds are known and the painter has to find the visible box from the
  // pixels.
  std::optional<Rect> spriteBounds;

  HWND Window() const override { return window; }
  bool FullScreen() const override { return fullScreen; }
  Rect MonitorRect() const override { return monitor; }
  Rect InnerRect() const override {
    if (inner) return *inner;
    RECT client{};
    GetClientRect(window, &client);
    return Rect{client.left, client.top, client.right, client.bottom};
  }
  SIZE MovieControlSize() const override { return control; }
  bool SkinActive() const override { return skin; }
  void PaintGraphicChildren(HDC) override { ++childPaints; }
  bool DrawMovieContent(HDC dc, const RECT& target) override {
    // Without a control the call reports failure and is not counted, so draws holds just the calls
    // that reached the movie.
    if (!controlExists) return false;
    // Counted before the hook runs, so a nested draw started by the hook would show up as a second
    // draw.
    ++draws;
    if (duringDraw) duringDraw();
    return DrawPattern(dc, target, pattern);
  }
  std::optional<Rect> SpriteBoundsOnScreen() override { return spriteBounds; }
  // Each reshaping call, with whether the window had a region of its own then.
  struct Reshaping {
    bool on;
    bool windowHadRegion;
  };
  std::vector<Reshaping> reshaping;
  void SetReshaping(bool on) override {
    // GetWindowRgn copies into a region that must already exist, hence the scratch region. It
    // returns ERROR when the window has no region, which is different from having an empty one.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    reshaping.push_back({on, GetWindowRgn(window, probe) != ERROR});
    DeleteObject(probe);
  }
};

// What UpdateLayeredWindow was asked to do; the call itself goes through.
struct LayeredCall {
  POINT destination;
  SIZE size;
  POINT source;
  DWORD flags;
  BLENDFUNCTION blend;
};
// These are globals because the painter takes a plain function pointer, which cannot carry a test
// object. SetUp resets both before each test.
std::vector<LayeredCall> layeredCalls;
bool failLayeredUpdates = false;

BOOL WINAPI RecordingUpdateLayeredWindow(HWND window, HDC screen, POINT* destination, SIZE* size, HDC source,
                                         POINT* sourcePoint, COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  // The values are copied because the pointers need not outlive the call. A null point or size is
  // recorded as -1, -1, which no test expects, so an omitted argument makes the comparison fail.
  layeredCalls.push_back({destination ? *destination : POINT{-1, -1}, size ? *size : SIZE{-1, -1},
                          sourcePoint ? *sourcePoint : POINT{-1, -1}, flags, blend ? *blend : BLENDFUNCTION{}});
  // The call is already recorded at this point, so failed attempts count as well and a retry shows
  // up as a second entry.
  if (failLayeredUpdates) return FALSE;
  // Looked up once, on the first call that is let through.
  static const window::UpdateLayeredWindowFn real = window::LookUpLayeredWindowFunctions().updateLayeredWindow;
  return real(window, screen, destination, size, source, sourcePoint, key, blend, flags);
}

// What the window procedure saw during a test. Its address is stored in the window's user data, so
// it has to stay in place while the window can receive messages.
struct PaintWindowRecord {
  MoviePainter* painter = nullptr;
  int pendingMoveMessages = 0;
  int priorityDuringMove = THREAD_PRIORITY_NORMAL;
  bool regionFlagDuringMove = false;
  int moves = 0;
};

LRESULT CALLBACK PaintWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until MakeWindow stores the record, so messages sent during window creation get default
  // handling.
  auto* record = reinterpret_cast<PaintWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (record && record->painter) {
    switch (message) {
      // DefWindowProcW is not called here, so OnPaint must validate the update region itself;
      // otherwise Windows would keep sending WM_PAINT.
      case WM_PAINT: record->painter->OnPaint(); return 0;
      // Claims the background as erased, so nothing but the painter puts pixels into the window.
      case WM_ERASEBKGND: return 1;
      case WM_MOVE: ++record->moves; return 0;
      case kestrun::shell::message::PendingMove:
        ++record->pendingMoveMessages;
        // Priority and flag are sampled before the move is carried out, while the paint that sent
        // the message is still under way. A test looking after the paint would find both restored.
        record->priorityDuringMove = GetThreadPriority(GetCurrentThread());
        record->regionFlagDuringMove = window::RegionPaintInProgress();
        record->painter->CarryOutPendingMove();
        return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK BelowWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBRUSH brush = CreateSolidBrush(kBelowColour);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses() {
  // A window class stays registered for the life of the process and registering the name again
  // fails, so the fixtures of later tests skip this.
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSW paint{};
  paint.lpfnWndProc = PaintWindowProc;
  paint.hInstance = GetModuleHandleW(nullptr);
  paint.lpszClassName = L"KestrunPaintTestWindow";
  paint.hCursor = LoadCursor(nullptr, IDC_ARROW);
  RegisterClassW(&paint);
  WNDCLASSW below{};
  below.lpfnWndProc = BelowWindowProc;
  below.hInstance = GetModuleHandleW(nullptr);
  below.lpszClassName = L"KestrunPaintTestBelow";
  RegisterClassW(&below);
}

kestrun::e2e::Rgb ToRgb(COLORREF c) {
  return {static_cast<std::uint8_t>(GetRValue(c)), static_cast<std::uint8_t>(GetGValue(c)),
          static_cast<std::uint8_t>(GetBValue(c))};
}

// Owns the window, its painter and the state they share. A test calls MakeWindow, adjusts state_,
// then calls ShowAndPaint and looks at the recorded calls, the window or the screen.
class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses();
    layeredCalls.clear();
    failLayeredUpdates = false;
  }
  void TearDown() override {
    painter_.reset();
    for (HWND w : windows_) DestroyWindow(w);
    PumpMessages();
  }

  // The painted window at `bounds` (screen), its movie control the same size.
  HWND MakeWindow(DisplayMode mode, const RECT& bounds, DWORD exStyle = 0) {
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (mode == DisplayMode::PerPixelAlpha) exStyle |= WS_EX_LAYERED;
    // Topmost keeps the test window above the one from MakeBelow, whichever was created first. It
    // is created hidden, so tests can still change the state before the first paint.
    HWND w = CreateWindowExW(exStyle | WS_EX_TOPMOST, L"KestrunPaintTestWindow", L"paint test", WS_POPUP,
                             bounds.left, bounds.top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    EXPECT_NE(w, nullptr);
    windows_.push_back(w);
    state_.window = w;
    state_.control = SIZE{width, height};
    // Only per-pixel alpha gets the recording function; the other modes receive null.
    painter_ = std::make_unique<MoviePainter>(
        state_, mode, mode == DisplayMode::PerPixelAlpha ? &RecordingUpdateLayeredWindow : nullptr);
    // The painter is entered before the record is attached, so the first message that finds the
    // record can already be handled.
    record_.painter = painter_.get();
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record_));
    return w;
  }

  // An ordinary window in the painter's colour-for-below behind the test window.
  HWND MakeBelow(const RECT& bounds) {
    // Not topmost, so it stays under the painted window, and visible from the start.
    HWND w = CreateWindowExW(0, L"KestrunPaintTestBelow", L"below", WS_POPUP | WS_VISIBLE, bounds.left, bounds.top,
                             bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    windows_.push_back(w);
    // Paints the colour now, so it is there before the window above is shown.
    UpdateWindow(w);
    return w;
  }

  void ShowAndPaint(HWND w) {
    // Shown without activation, so a test does not take the focus.
    ShowWindow(w, SW_SHOWNOACTIVATE);
    // Must come before UpdateWindow: a paint request that arrives while painting is disabled is
    // validated without drawing.
    painter_->EnablePainting();
    UpdateWindow(w);
    PumpMessages();
  }

  // Waits until the screen shows `expected` at each point (screen coordinates).
  ::testing::AssertionResult ScreenShows(const std::vector<std::pair<POINT, COLORREF>>& points, const char* shot) {
    std::optional<kestrun::e2e::Screenshot> last;
    // What is drawn reaches the screen with some delay, so a new screenshot is taken every 100 ms
    // for up to 10 seconds, until all points match in the same one.
    const bool ok = WaitForPumping(
        [&] {
          // The latest screenshot is kept outside the lambda, so the failure message can report
          // the colours that were really seen.
          last = kestrun::e2e::CaptureScreen(kestrun::e2e::BuildUnixPath(std::string("paint_") + shot));
          if (!last) return false;
          for (const auto& [p, colour] : points)
            if (!(last->At(p.x, p.y) == ToRgb(colour))) return false;
          return true;
        },
        10s, 100ms);
    if (ok) return ::testing::AssertionSuccess();
    if (!last) return ::testing::AssertionFailure() << "no screenshot";
    auto failure = ::testing::AssertionFailure();
    // Lists all points, the matching ones too, which helps to tell a shifted picture from one that
    // was not drawn.
    for (const auto& [p, colour] : points) {
      const auto seen = last->At(p.x, p.y);
      failure << "(" << p.x << "," << p.y << ") shows " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b)
              << " expected " << int(GetRValue(colour)) << "," << int(GetGValue(colour)) << ","
              << int(GetBValue(colour)) << "; ";
    }
    return failure;
  }

  TestWindowState state_;
  PaintWindowRecord record_;
  std::unique_ptr<MoviePainter> painter_;
  std::vector<HWND> windows_;
};

// --- DrawMovie -----------------------------------------------------------------

struct DrawCase {
  const char* name;
  Rect inner;
  Rect area;  // x, y, x + width, y + height given to DrawMovie
  SIZE movie;
  bool centred;
  Rect expectedMovie;
  bool bars;
};

class DrawMovieTest : public PaintTest, public ::testing::WithParamInterface<DrawCase> {};

// Draws into a memory bitmap instead of the window, so the pixels can be read back without waiting
// for the screen.
TEST_P(DrawMovieTest, PlacesTheMovieAndFillsTheBars) {
  const DrawCase& c = GetParam();
  HWND w = MakeWindow(DisplayMode::Opaque, RECT{0, 0, 320, 240});
  ASSERT_NE(w, nullptr);
  // The bars fill the inner rectangle, which is set apart from the drawing area so that a case can
  // make the two differ.
  state_.inner = c.inner;
  state_.control = c.movie;
  state_.pattern = [](int, int) { return MoviePixel{0, 0, 255, 255}; };

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 320, 240);  // not 32-bit DIB: the movie fills its target
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 320, 240};
  // White is neither movie nor bar, so any pixel still white was left alone by DrawMovie.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  painter_->DrawMovie(dc, c.area.left, c.area.top, c.area.Width(), c.area.Height(), c.centred);

  const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  // Every third pixel is sampled to keep the test quick, so an edge is located to within three
  // pixels: for a movie starting at 50, column 48 must be a bar and column 51 movie.
  for (int y = 0; y < 240; y += 3) {
    for (int x = 0; x < 320; x += 3) {
      const bool inMovie = x >= c.expectedMovie.left && x < c.expectedMovie.right && y >= c.expectedMovie.top &&
                           y < c.expectedMovie.bottom;
      const bool inInner = x >= c.inner.left && x < c.inner.right && y >= c.inner.top && y < c.inner.bottom;
      // The movie takes precedence over the bars, and outside the inner rectangle the bitmap has
      // to stay white.
      const COLORREF expected = inMovie ? red : (c.bars && inInner ? black : white);
      ASSERT_EQ(GetPixel(dc, x, y), expected) << "at " << x << "," << y;
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// A centred movie starts at half the spare space: 200 x 100 in an area of 300 x 200 leaves 100
// each way, so it covers 50, 50 to 250, 150, and an area at 10, 20 moves that to 60, 70. Where the
// spare space would be negative, the start stays at the area's corner. Without centring, the movie
// gets the area itself as its target and its own size is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawMovieTest,
    ::testing::Values(
        DrawCase{"centred_with_bars", {0, 0, 300, 200}, {0, 0, 300, 200}, {200, 100}, true, {50, 50, 250, 150}, true},
        DrawCase{"centred_in_offset_inner", {10, 20, 310, 220}, {10, 20, 310, 220}, {200, 100}, true,
                 {60, 70, 260, 170}, true},
        DrawCase{"bars_left_and_right_only", {0, 0, 300, 200}, {0, 0, 300, 200}, {100, 200}, true,
                 {100, 0, 200, 200}, true},
        // A movie larger than the area starts at its corner: no bars.
        DrawCase{"larger_than_area", {0, 0, 300, 200}, {0, 0, 300, 200}, {400, 300}, true, {0, 0, 400, 300}, false},
        DrawCase{"exact_fit_no_bars", {0, 0, 300, 200}, {0, 0, 300, 200}, {300, 200}, true, {0, 0, 300, 200}, false},
        DrawCase{"not_centred", {0, 0, 300, 200}, {30, 40, 130, 90}, {200, 100}, false, {30, 40, 130, 90}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaintTest, DrawMovieWithoutControlDrawsNothing) {
  MakeWindow(DisplayMode::Opaque, RECT{0, 0, 100, 100});
  state_.controlExists = false;
  // Centred in 100 x 100 this would leave bars 25 pixels wide, so the pixel at 5, 5 would be black
  // if bars were drawn.
  state_.control = SIZE{50, 50};
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 100, 100);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 100, 100};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  painter_->DrawMovie(dc, 0, 0, 100, 100, true);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 255, 255)) << "no bars without a movie";
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// --- opaque ------------------------------------------------------------------------

TEST_F(PaintTest, OpaqueWindowShowsTheCentredMovieWithBlackBars) {
  HWND w = MakeWindow(DisplayMode::Opaque, RECT{100, 100, 400, 300});
  state_.control = SIZE{200, 100};
  state_.skin = true;
  state_.pattern = [](int, int) { return MoviePixel{255, 0, 0, 255}; };  // blue
  ShowAndPaint(w);
  // The window is 300 x 200 at 100, 100, so the movie of 200 x 100 covers 150, 150 to 350, 250 on
  // the screen. The second point is inside it; the others lie in the bars.
  EXPECT_TRUE(ScreenShows({{{110, 110}, RGB(0, 0, 0)},
                           {{250, 200}, RGB(0, 0, 255)},
                           {{390, 200}, RGB(0, 0, 0)},
                           {{250, 290}, RGB(0, 0, 0)}},
                          "opaque"));
  // A lower bound, because showing the window may cause more than one paint.
  EXPECT_GE(state_.childPaints, 1) << "the skin's graphic controls are painted";
  state_.fullScreen = true;
  const int before = state_.childPaints;
  // Repaints before returning, so the counter can be compared at once.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(state_.childPaints, before) << "not in full screen";
}

TEST_F(PaintTest, NothingIsPaintedBeforePaintingIsEnabled) {
  HWND w = MakeWindow(DisplayMode::Opaque, RECT{0, 0, 50, 50});
  ShowWindow(w, SW_SHOWNOACTIVATE);
  UpdateWindow(w);
  PumpMessages();
  EXPECT_EQ(state_.draws, 0);
  // A request left pending would make Windows send WM_PAINT again and again while painting is
  // disabled.
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << "the request is validated, not left pending";
  painter_->EnablePainting();
  // The earlier request was validated, so this draws only because EnablePainting asks for a new
  // paint.
  UpdateWindow(w);
  EXPECT_EQ(state_.draws, 1);
}

TEST_F(PaintTest, OpaquePendingMoveGoesThroughMessage0x47C) {
  HWND w = MakeWindow(DisplayMode::Opaque, RECT{0, 0, 50, 50});
  painter_->SetPendingTarget(70, 80);
  painter_->SetPendingMove(true);
  painter_->SetPendingTarget(90, 95);  // a second target before the move replaces the first
  // Exactly one message is expected for the two targets; the move is carried out when the pump
  // delivers it, not inside SetPendingMove.
  EXPECT_TRUE(WaitForPumping([&] { return record_.pendingMoveMessages == 1; }, 2s));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 90);
  EXPECT_EQ(r.top, 95);
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_FALSE(painter_->MovePending());
  // The painter's own rectangle has to follow the window: 90 + 50 = 140 and 95 + 50 = 145.
  EXPECT_EQ(painter_->WindowRect(), (Rect{90, 95, 140, 145}));
  EXPECT_GE(record_.moves, 1);
}

// --- per-pixel alpha -----------------------------------------------------------------

TEST_F(PaintTest, PerPixelAlphaShowsPaintedPixelsAndTheWindowBelowElsewhere) {
  const RECT bounds{500, 100, 700, 200};
  MakeBelow(bounds);
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, bounds);
  // Only the left half of the 200 pixels is painted; the right half keeps alpha 0.
  state_.pattern = [](int x, int) { return x < 100 ? kRed : MoviePixel{}; };
  ShowAndPaint(w);
  // One paint makes one update; a second entry would mean that the window was painted twice.
  ASSERT_EQ(layeredCalls.size(), 1u);
  const LayeredCall& call = layeredCalls[0];
  EXPECT_EQ(call.destination.x, 500);
  EXPECT_EQ(call.destination.y, 100);
  EXPECT_EQ(call.size.cx, 200);
  EXPECT_EQ(call.size.cy, 100);
  EXPECT_EQ(call.source.x, 0);
  EXPECT_EQ(call.source.y, 0);
  EXPECT_EQ(call.flags, static_cast<DWORD>(ULW_ALPHA));
  EXPECT_EQ(call.blend.BlendOp, AC_SRC_OVER);
  // A constant alpha of 255 adds no fading of its own, so the alpha of each pixel alone decides
  // what shows.
  EXPECT_EQ(call.blend.SourceConstantAlpha, 255);
  EXPECT_EQ(call.blend.AlphaFormat, AC_SRC_ALPHA);
  // The first point is movie column 50, which is painted, and the second is column 150, where the
  // window below must show through.
  EXPECT_TRUE(ScreenShows({{{550, 150}, RGB(255, 0, 0)}, {{650, 150}, kBelowColour}}, "per_pixel_alpha"));
  EXPECT_FALSE(painter_->Painting());
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(PaintTest, FullScreenWithoutBoundsShowsTheBoxAroundTheVisiblePixels) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{0, 0, 400, 300});
  state_.fullScreen = true;
  state_.monitor = Rect{0, 0, 400, 300};
  // A square of 100 x 100 in a movie of 400 x 300. The window should shrink to it, with the source
  // point moved by the same 50, 60 so that the square stays where it was on the screen.
  state_.pattern = [](int x, int y) { return x >= 50 && x < 150 && y >= 60 && y < 160 ? kRed : MoviePixel{}; };
  ShowAndPaint(w);
  ASSERT_EQ(layeredCalls.size(), 1u);
  EXPECT_EQ(layeredCalls[0].destination.x, 50);
  EXPECT_EQ(layeredCalls[0].destination.y, 60);
  EXPECT_EQ(layeredCalls[0].size.cx, 100);
  EXPECT_EQ(layeredCalls[0].size.cy, 100);
  EXPECT_EQ(layeredCalls[0].source.x, 50);
  EXPECT_EQ(layeredCalls[0].source.y, 60);
  EXPECT_EQ(painter_->WindowRect(), (Rect{50, 60, 150, 160}));
  RECT r;
  // Asks Windows as well as the painter, since the update itself moves and resizes the window.
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right, 150);
  EXPECT_EQ(r.bottom, 160);
  EXPECT_GE(record_.moves, 1);
  EXPECT_TRUE(ScreenShows({{{100, 110}, RGB(255, 0, 0)}}, "full_screen_box"));
}

TEST_F(PaintTest, FullScreenSpriteBoundsChooseTheWindow) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{0, 0, 400, 300});
  state_.fullScreen = true;
  state_.monitor = Rect{0, 0, 400, 300};
  // The default pattern is red everywhere, so the box around the visible pixels would be the whole
  // 400 x 300. Getting 100 x 50 at 20, 30 shows that the given bounds take precedence.
  state_.spriteBounds = Rect{20, 30, 120, 80};
  ShowAndPaint(w);
  ASSERT_EQ(layeredCalls.size(), 1u);
  EXPECT_EQ(layeredCalls[0].destination.x, 20);
  EXPECT_EQ(layeredCalls[0].destination.y, 30);
  EXPECT_EQ(layeredCalls[0].size.cx, 100);
  EXPECT_EQ(layeredCalls[0].size.cy, 50);
  EXPECT_EQ(layeredCalls[0].source.x, 20);
  EXPECT_EQ(layeredCalls[0].source.y, 30);
}

TEST_F(PaintTest, FullyTransparentFullScreenMovieChangesNothing) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{0, 0, 200, 100});
  state_.fullScreen = true;
  state_.monitor = Rect{0, 0, 200, 100};
  // No visible pixel means no box to show, so no update is made; the paint must still end
  // properly, with the flag cleared and the request validated.
  state_.pattern = [](int, int) { return MoviePixel{}; };
  ShowAndPaint(w);
  EXPECT_TRUE(layeredCalls.empty());
  EXPECT_FALSE(painter_->Painting());
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(PaintTest, PerPixelAlphaPendingMoveTakesEffectOnTheNextPaint) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{10, 400, 110, 450});
  ShowAndPaint(w);
  // Forgets the update of the first paint, so the one counted below belongs to the move.
  layeredCalls.clear();
  painter_->SetPendingTarget(200, 420);
  painter_->SetPendingMove(true);
  painter_->SetPendingTarget(220, 430);
  EXPECT_TRUE(WaitForPumping([&] { return !painter_->MovePending(); }, 2s));
  // The second target replaced the first before the paint, so a single update carries the window
  // straight to 220, 430.
  ASSERT_EQ(layeredCalls.size(), 1u);
  EXPECT_EQ(layeredCalls[0].destination.x, 220);
  EXPECT_EQ(layeredCalls[0].destination.y, 430);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 220);
  EXPECT_EQ(r.top, 430);
  EXPECT_EQ(r.right - r.left, 100);
}

TEST_F(PaintTest, FailedLayeredUpdateIsTriedAgainOnTheNextPaint) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{10, 500, 60, 550});
  failLayeredUpdates = true;
  ShowAndPaint(w);
  // A failure is not retried within the same paint, and it must not leave the painter marked as
  // painting, or later paints would be dropped.
  EXPECT_EQ(layeredCalls.size(), 1u);
  EXPECT_FALSE(painter_->Painting());
  failLayeredUpdates = false;
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The next request makes a new attempt, although the movie has not changed since the failed one.
  EXPECT_EQ(layeredCalls.size(), 2u);
}

TEST_F(PaintTest, PaintRequestDuringAPaintIsDropped) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{10, 600, 60, 650});
  bool nested = false;
  state_.duringDraw = [&] {
    // Lets the hook act once; if the inner request were not dropped, its draw would otherwise
    // start another one without end.
    if (nested) return;
    nested = true;
    painter_->PaintPerPixelAlpha();
    // The dropped request must not clear the flag that belongs to the outer paint.
    EXPECT_TRUE(painter_->Painting());
  };
  ShowAndPaint(w);
  EXPECT_TRUE(nested);
  EXPECT_EQ(state_.draws, 1);
  EXPECT_EQ(layeredCalls.size(), 1u);
}

// --- region -----------------------------------------------------------------------

HRGN RegionOf(const std::vector<RECT>& rects) {
  // CombineRgn needs an existing destination, so the union starts from an empty region. The caller
  // owns the result and has to delete it.
  HRGN all = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN one = CreateRectRgnIndirect(&r);
    CombineRgn(all, all, one, RGN_OR);
    DeleteObject(one);
  }
  return all;
}

TEST_F(PaintTest, RegionModeClipsTheWindowToTheMoviesOpaquePixels) {
  const RECT bounds{800, 100, 1000, 200};
  MakeBelow(bounds);
  HWND w = MakeWindow(DisplayMode::Region, bounds);
  painter_->SetKeyColour(RGB(255, 0, 255));
  state_.pattern = [](int x, int y) {
    const bool first = x >= 10 && x < 60 && y >= 10 && y < 40;
    const bool second = x >= 100 && x < 180 && y >= 50 && y < 90;
    // Partly transparent pixels count as covered: with alpha 128 this one must be inside the
    // region.
    const bool dot = x == 150 && y == 20;  // a single pixel, half transparent
    if (dot) return MoviePixel{0, 0, 255, 128};
    return first || second ? kRed : MoviePixel{};
  };
  ShowAndPaint(w);
  HRGN actual = CreateRectRgn(0, 0, 0, 0);
  // COMPLEXREGION means more than one rectangle, as three separate areas require.
  ASSERT_EQ(GetWindowRgn(w, actual), COMPLEXREGION);
  // Right and bottom edges are exclusive, so the single pixel at 150, 20 is the rectangle 150, 20
  // to 151, 21.
  HRGN expected = RegionOf({{10, 10, 60, 40}, {100, 50, 180, 90}, {150, 20, 151, 21}});
  EXPECT_TRUE(EqualRgn(actual, expected));
  DeleteObject(expected);
  DeleteObject(actual);
  // Relative to the window these are 30, 25 in the first area, 100, 20 in none, and 150, 70 in the
  // second.
  EXPECT_TRUE(ScreenShows({{{830, 125}, RGB(255, 0, 0)}, {{900, 120}, kBelowColour}, {{950, 170}, RGB(255, 0, 0)}},
                          "region"));
  EXPECT_FALSE(painter_->Painting());
  EXPECT_FALSE(window::RegionPaintInProgress());
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  const int draws = state_.draws;
  // Gives a wrongly requested repaint the chance to arrive before the draw count is compared.
  PumpMessages();
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE)) << "the new region must not ask for the next paint at once";
  EXPECT_EQ(state_.draws, draws);
}

TEST_F(PaintTest, DrawingBufferFollowsTheMovieControlsSize) {
  HWND w = MakeWindow(DisplayMode::PerPixelAlpha, RECT{10, 950, 110, 1000});
  ShowAndPaint(w);
  EXPECT_EQ(painter_->DrawingBufferPixels().width, 100);
  EXPECT_EQ(painter_->DrawingBufferPixels().height, 50);
  state_.control = SIZE{60, 40};
  // The window is resized together with the control. The redraw is what makes the painter notice
  // the new size and replace its buffer.
  SetWindowPos(w, nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(painter_->DrawingBufferPixels().width, 60);
  EXPECT_EQ(painter_->DrawingBufferPixels().height, 40);
  ASSERT_FALSE(layeredCalls.empty());
  EXPECT_EQ(layeredCalls.back().size.cx, 60);
  EXPECT_EQ(layeredCalls.back().size.cy, 40);
}

TEST_F(PaintTest, RegionPaintRunsTimeCriticalWhileTheRegionChanges) {
  HWND w = MakeWindow(DisplayMode::Region, RECT{10, 700, 110, 750});
  ShowAndPaint(w);
  // Without a change of shape the region would not be set again, and the move would not meet a
  // region replacement in progress.
  state_.pattern = [](int x, int) { return x < 50 ? kRed : MoviePixel{}; };  // the shape changes with the move
  painter_->SetPendingTarget(30, 720);
  painter_->SetPendingMove(true);
  EXPECT_TRUE(WaitForPumping([&] { return record_.pendingMoveMessages == 1; }, 2s));
  // Sampled by the window procedure during the move; the checks after it show that priority and
  // flag are back to normal once the paint has ended.
  EXPECT_EQ(record_.priorityDuringMove, THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_TRUE(record_.regionFlagDuringMove);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_FALSE(window::RegionPaintInProgress());
  EXPECT_FALSE(painter_->MovePending());
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 720);
}

// The form defers taskbar menus while it is told the window is reshaped: from
// before the new region is given until after; only region paints reshape.
struct ReshapingCase {
  const char* name;
  DisplayMode mode;
  bool reshapes;
};

class ReshapingTest : public PaintTest, public ::testing::WithParamInterface<ReshapingCase> {};

TEST_P(ReshapingTest, IsAnnouncedAroundTheRegionReplacementOnly) {
  const ReshapingCase& c = GetParam();
  HWND w = MakeWindow(c.mode, RECT{300, 800, 400, 850});
  ShowAndPaint(w);
  // Without this, a window that was never painted would pass the cases that expect no
  // announcement.
  ASSERT_GE(state_.draws, 1) << "the window was not painted";
  if (!c.reshapes) {
    EXPECT_TRUE(state_.reshaping.empty());
    return;
  }
  ASSERT_GE(state_.reshaping.size(), 2u);
  EXPECT_TRUE(state_.reshaping[0].on);
  // A new window has no region, so finding one at the first announcement would mean that the
  // announcement came too late.
  EXPECT_FALSE(state_.reshaping[0].windowHadRegion) << "announced only after the region was replaced";
  EXPECT_FALSE(state_.reshaping[1].on);
  EXPECT_TRUE(state_.reshaping[1].windowHadRegion) << "withdrawn before the region was replaced";
  // A later paint of another shape announces again; announcements and
  // withdrawals alternate and the last one withdraws.
  const size_t first = state_.reshaping.size();
  // Narrows the shape to 40 columns, because an unchanged shape is not announced again.
  state_.pattern = [](int x, int) { return x < 40 ? kRed : MoviePixel{}; };
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_GT(state_.reshaping.size(), first);
  // Even entries announce and odd ones withdraw: 0 on, 1 off, 2 on, 3 off. Two announcements in a
  // row would break the pattern.
  for (size_t i = 0; i < state_.reshaping.size(); ++i)
    EXPECT_EQ(state_.reshaping[i].on, i % 2 == 0) << "call " << i;
  EXPECT_FALSE(state_.reshaping.back().on);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReshapingTest,
                         ::testing::Values(ReshapingCase{"Region", DisplayMode::Region, true},
                                           ReshapingCase{"PerPixelAlpha", DisplayMode::PerPixelAlpha, false},
                                           ReshapingCase{"Opaque", DisplayMode::Opaque, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaintTest, RegionModeSetsAnUnchangedShapeOnlyOnce) {
  const RECT bounds{600, 300, 700, 360};
  MakeBelow(bounds);
  HWND w = MakeWindow(DisplayMode::Region, bounds);
  painter_->SetKeyColour(RGB(255, 0, 255));
  // Captured by reference, so the test can turn the square from red to yellow without changing
  // which pixels it covers.
  std::uint8_t green = 0;
  state_.pattern = [&green](int x, int y) {
    return x >= 10 && x < 50 && y >= 5 && y < 45 ? MoviePixel{0, green, 255, 255} : MoviePixel{};
  };
  ShowAndPaint(w);
  HRGN expected = RegionOf({{10, 5, 50, 45}});
  auto windowRegionIsTheShape = [&] {
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    // A window without a region gives ERROR, which must count as different even if the scratch
    // region happened to compare equal.
    const bool same = GetWindowRgn(w, actual) != ERROR && EqualRgn(actual, expected);
    DeleteObject(actual);
    return same;
  };
  ASSERT_TRUE(windowRegionIsTheShape());
  const size_t announced = state_.reshaping.size();
  ASSERT_GE(announced, 2u);

  // New colours, the same coverage: the frame is shown, the region left alone.
  ASSERT_TRUE(ScreenShows({{{630, 325}, RGB(255, 0, 0)}, {{680, 340}, kBelowColour}}, "region_first_shape"));
  // The points checked lie at 30, 25 inside the square and at 80, 40 outside it, both before and
  // after this change of colour.
  green = 255;
  const int draws = state_.draws;
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_GT(state_.draws, draws);
  EXPECT_EQ(state_.reshaping.size(), announced) << "an unchanged shape is not set again";
  EXPECT_TRUE(windowRegionIsTheShape());
  EXPECT_TRUE(ScreenShows({{{630, 325}, RGB(255, 255, 0)}, {{680, 340}, kBelowColour}}, "region_same_shape"));

  // Replaced from elsewhere and forgotten: the next paint sets it again.
  SetWindowRgn(w, CreateRectRgn(0, 0, 0, 0), FALSE);
  // The painter compares each shape with the last one it set and does not see the replacement made
  // above. Without this call the same shape would be skipped and the window would stay clipped to
  // nothing.
  painter_->ForgetShape();
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_GT(state_.reshaping.size(), announced);
  EXPECT_TRUE(windowRegionIsTheShape());
  DeleteObject(expected);
}

TEST_F(PaintTest, TransparentMovieGivesAnEmptyRegionAndHidesTheWindow) {
  HWND w = MakeWindow(DisplayMode::Region, RECT{10, 800, 60, 850});
  state_.pattern = [](int, int) { return MoviePixel{}; };
  ShowAndPaint(w);
  // Starts out non-empty, so an empty result must come from the window.
  HRGN actual = CreateRectRgn(0, 0, 1, 1);
  // NULLREGION is a region without area, which hides the window; ERROR would mean no region, with
  // the whole window showing.
  EXPECT_EQ(GetWindowRgn(w, actual), NULLREGION);
  DeleteObject(actual);
}

TEST_F(PaintTest, MovieWiderThan4096PixelsLeavesTheWindowUnclipped) {
  // One pixel wider than the limit of 4096, and just two rows high to keep the drawing small.
  HWND w = MakeWindow(DisplayMode::Region, RECT{0, 900, 4097, 902});
  // Windows owns the region after this call, so it is not deleted here.
  SetWindowRgn(w, CreateRectRgn(0, 0, 0, 0), FALSE);  // start-up's empty region
  // Every second column is transparent, so a region built from these pixels would differ clearly
  // from an unclipped window.
  state_.pattern = [](int x, int) { return x % 2 ? kRed : MoviePixel{}; };
  ShowAndPaint(w);
  EXPECT_GE(state_.draws, 1);
  HRGN actual = CreateRectRgn(0, 0, 1, 1);
  EXPECT_EQ(GetWindowRgn(w, actual), ERROR) << "no window region at all";
  DeleteObject(actual);
}

TEST_F(PaintTest, FullScreenRegionWithSpriteBoundsLocksTheMovieSize) {
  HWND w = MakeWindow(DisplayMode::Region, RECT{0, 0, 400, 300});
  state_.fullScreen = true;
  state_.monitor = Rect{0, 0, 400, 300};
  state_.spriteBounds = Rect{100, 50, 200, 150};
  // The drawn area is given in movie coordinates and lies inside the sprite bounds, but is smaller
  // than they are.
  state_.pattern = [](int x, int y) { return x >= 120 && x < 150 && y >= 60 && y < 70 ? kRed : MoviePixel{}; };
  EXPECT_FALSE(painter_->MovieSizeLocked());
  ShowAndPaint(w);
  // The window shrinks to the sprite bounds while the movie keeps its full size, and the lock
  // reports this state.
  EXPECT_TRUE(painter_->MovieSizeLocked());
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 150);
  HRGN actual = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(w, actual), ERROR);
  // The window's corner is at 100, 50, so the area 120, 60 to 150, 70 becomes 20, 10 to 50, 20.
  HRGN expected = RegionOf({{20, 10, 50, 20}});  // relative to the window
  EXPECT_TRUE(EqualRgn(actual, expected));
  DeleteObject(expected);
  DeleteObject(actual);
}

}  // namespace
