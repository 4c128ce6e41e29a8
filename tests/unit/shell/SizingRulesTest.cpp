// WM_SIZING rules: every edge and corner with and without a fixed aspect
// ratio, the 70 x 40 minimum and the desktop maximum, and docked bars.
#include <gtest/gtest.h>

#include "shell/SizingRules.h"

using namespace kestrun::shell;

namespace {

// A 4:3 movie (400 x 300) in a frame that adds 20 x 40 pixels.
SizingContext Aspect(Rect current = {100, 100, 520, 440}, std::int32_t cx = 0, std::int32_t cy = 0) {
  SizingContext c;
  c.keepAspectRatio = true;
  c.movieWidth = 400;
  c.movieHeight = 300;
  // The frame is outside the aspect ratio: rules take 20 and 40 off the window size, scale the
  // rest at 4:3 and add them back. The default window of 420 x 340 therefore holds the movie at
  // its own size.
  c.extraWidth = 20;
  c.extraHeight = 40;
  c.maxWidth = 1280;
  c.maxHeight = 1024;
  c.current = current;
  c.cursorX = cx;
  c.cursorY = cy;
  return c;
}

SizingContext Free() {
  SizingContext c = Aspect();
  c.keepAspectRatio = false;
  return c;
}

SizingContext Docked() {
  // Keeps the aspect ratio switched on, so the docked cases also prove that the bar's thickness
  // goes before the ratio.
  SizingContext c = Aspect();
  c.docked = true;
  c.barWidth = 120;
  c.barHeight = 768;
  return c;
}

struct SizingCase {
  const char* what;
  std::int32_t edge;
  Rect proposed;
  SizingContext context;
  Rect expected;
};

class SizingCases : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizingCases, Adjusts) {
  // The rules change the rectangle in place, and the parameter is const, so a copy is adjusted.
  Rect r = GetParam().proposed;
  ApplySizingRules(GetParam().edge, r, GetParam().context);
  EXPECT_EQ(r, GetParam().expected);
}

// On an aspect corner, the axis the cursor moved further on is recomputed from the other one. For
// "bottom-right, horizontal drag" the cursor moved 180 across and 60 down: the height of 400
// stays, 360 of it is movie, that gives 480 + 20 = 500 wide. For "left", 450 movie pixels give a
// height of 338 after rounding, and 338 gives back 451, so the left edge ends at 49 instead of 50.
// The edge opposite the dragged one stays put, except in docked cases that fill the bar.
INSTANTIATE_TEST_SUITE_P(
    Rules, SizingCases,
    ::testing::Values(
        // fixed aspect ratio, edges
        SizingCase{"left", 1, {50, 100, 520, 440}, Aspect(), {49, 100, 520, 478}},
        SizingCase{"right", 2, {100, 100, 600, 440}, Aspect(), {100, 100, 600, 500}},
        SizingCase{"top", 3, {100, 40, 520, 440}, Aspect(), {100, 40, 600, 440}},
        SizingCase{"bottom", 6, {100, 100, 520, 550}, Aspect(), {100, 100, 667, 550}},
        SizingCase{"right too narrow: clamp to 70, then height refit", 2, {100, 100, 120, 440}, Aspect(),
                   {100, 100, 170, 178}},
        SizingCase{"bottom beyond the desktop: width clamped first", 6, {0, 0, 420, 2000}, Aspect({0, 0, 420, 340}),
                   {0, 0, 1280, 985}},
        // fixed aspect ratio, corners: the cursor's larger move decides
        SizingCase{"bottom-right, horizontal drag", 8, {100, 100, 700, 500}, Aspect({100, 100, 520, 440}, 700, 500),
                   {100, 100, 600, 500}},
        SizingCase{"bottom-right, vertical drag", 8, {100, 100, 700, 600}, Aspect({100, 100, 520, 440}, 530, 600),
                   {100, 100, 700, 575}},
        SizingCase{"top-left, horizontal drag", 4, {0, 80, 520, 440}, Aspect({100, 100, 520, 440}, 0, 80),
                   {73, 80, 520, 440}},
        SizingCase{"top-left, vertical drag", 4, {90, 0, 520, 440}, Aspect({100, 100, 520, 440}, 90, 0),
                   {89, 92, 520, 440}},
        SizingCase{"top-right, horizontal drag", 5, {100, 80, 720, 440}, Aspect({100, 100, 520, 440}, 720, 80),
                   {100, 80, 547, 440}},
        SizingCase{"bottom-left, vertical drag", 7, {90, 100, 520, 700}, Aspect({100, 100, 520, 440}, 90, 700),
                   {89, 100, 520, 448}},
        // free sizing: only the clamps
        SizingCase{"free top-left below minimum", 4, {10, 10, 50, 30}, Free(), {-20, -10, 50, 30}},
        SizingCase{"free bottom-right beyond maximum", 8, {0, 0, 2000, 2000}, Free(), {0, 0, 1280, 1024}},
        SizingCase{"free left", 1, {480, 0, 500, 300}, Free(), {430, 0, 500, 300}},
        SizingCase{"free right", 2, {0, 0, 1500, 300}, Free(), {0, 0, 1280, 300}},
        SizingCase{"free top", 3, {0, 290, 500, 300}, Free(), {0, 260, 500, 300}},
        SizingCase{"free bottom", 6, {0, 0, 500, 10}, Free(), {0, 0, 500, 40}},
        SizingCase{"free top-right", 5, {0, -900, 20, 300}, Free(), {0, -724, 70, 300}},
        SizingCase{"free bottom-left", 7, {0, 0, 500, 30}, Free(), {0, 0, 500, 40}},
        SizingCase{"free size within limits untouched", 8, {0, 100, 500, 400}, Free(), {0, 100, 500, 400}},
        // docked bars keep their thickness whatever the aspect setting
        SizingCase{"docked right edge", 2, {0, 0, 300, 700}, Docked(), {0, 0, 120, 700}},
        SizingCase{"docked bottom-right", 8, {0, 0, 300, 700}, Docked(), {0, 0, 120, 768}},
        SizingCase{"docked top-left", 4, {-50, -30, 120, 768}, Docked(), {0, 0, 120, 768}},
        SizingCase{"docked top", 3, {0, 500, 120, 768}, Docked(), {0, 0, 120, 768}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SizingRules, AspectDragKeepsMovieAreaAtFourToThree) {
  // The widths run from 100 to 1284, so the last one passes the 1280 maximum and the ratio is also
  // checked after clamping.
  for (std::int32_t right = 200; right < 1400; right += 37) {
    Rect r{100, 100, right, 440};
    ApplySizingRules(2, r, Aspect());
    const std::int32_t w = r.Width() - 20, h = r.Height() - 40;
    EXPECT_GE(r.Width(), kMinSizingWidth);
    EXPECT_GE(r.Height(), kMinSizingHeight);
    EXPECT_LE(r.Width(), 1280);
    // Whole-pixel rounding keeps the ratio from being exact, hence the tolerance.
    EXPECT_NEAR(static_cast<double>(w) / h, 4.0 / 3.0, 0.02) << right;
  }
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
  // 400 * 338 / 300 is 450.67 and gives 451. Exact halves move away from zero on both sides: 337.5
  // gives 338 and -1.5 gives -2.
  EXPECT_EQ(MulDiv(400, 338, 300), 451);
  EXPECT_EQ(MulDiv(300, 450, 400), 338);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(5, 2, -4), -3);
  EXPECT_EQ(MulDiv(7, 3, 3), 7);
  // -1 reports failure, for a zero divisor here and below for 2 to the power 33, which does not
  // fit in 32 bits. A caller can't tell it from a true result of -1.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(0x40000000, 8, 1), -1);
}

TEST(FitMovieAspect, ShrinksTheLongerSide) {
  struct Case {
    // 1000 x 600 is too wide for 4:3 and loses width, 400 x 600 is too tall and loses height. A
    // zero width leaves both values alone instead of pulling the height to zero.
    std::int32_t w, h, ew, eh;
  } cases[] = {{1000, 600, 800, 600}, {400, 600, 400, 300}, {800, 600, 800, 600}, {0, 600, 0, 600}};
  for (const Case& c : cases) {
    std::int32_t w = c.w, h = c.h;
    FitMovieAspect(w, h, 400, 300);
    EXPECT_EQ(w, c.ew);
    EXPECT_EQ(h, c.eh);
  }
}

}  // namespace
