// Scale modes, zoom and the zoom rectangle.
#include "player/engine/StageView.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;

// Feeds StageView a 550 x 400 pixel stage and checks the transform it derives from viewport, scale
// mode and zoom. The parameterised cases pin where two opposite stage corners land, then map one
// back through DeviceToStage. The zoom tests read the effect through VisibleArea, in stage units,
// and through StageToDevice, in pixels.
struct ViewCase {
  const char* name;
  ScaleMode mode;
  int viewW, viewH;
  // Where the stage's corners land (pixels).
  double left, top, right, bottom;
};

class ScaleModes : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ScaleModes, StageCornersLandWhereTheModeSays) {
  const auto& c = GetParam();
  StageView v;
  // Stage units are twentieths of a pixel, hence the factor 20, and Rect takes both x bounds
  // before the y bounds.
  v.SetStage(Rect{0, 550 * 20, 0, 400 * 20});
  v.SetViewport(c.viewW, c.viewH);
  v.SetScaleMode(c.mode);
  Transform t = v.StageToDevice();
  double x0, y0, x1, y1;
  t.Apply(0, 0, x0, y0);
  t.Apply(550 * 20, 400 * 20, x1, y1);
  EXPECT_NEAR(x0, c.left, 1e-6);
  EXPECT_NEAR(y0, c.top, 1e-6);
  EXPECT_NEAR(x1, c.right, 1e-6);
  EXPECT_NEAR(y1, c.bottom, 1e-6);
  // Input mapping is the inverse.
  double sx, sy;
  v.DeviceToStage().Apply(x1, y1, sx, sy);
  EXPECT_NEAR(sx, 11000, 1e-6);
  EXPECT_NEAR(sy, 8000, 1e-6);
}

// No border takes the larger factor: 550 * 2.5 = 1375 pixels, 275 too wide. Half of that is 137.5,
// yet the expected edges are -137 and 1238, so the offset must be a whole pixel.
INSTANTIATE_TEST_SUITE_P(
    Modes, ScaleModes,
    ::testing::Values(
        ViewCase{"show_all_same_size", ScaleMode::ShowAll, 550, 400, 0, 0, 550, 400},
        // 1100 x 1000: k = 2 horizontally, 2.5 vertically; show all takes 2 and centres vertically.
        ViewCase{"show_all_letterbox", ScaleMode::ShowAll, 1100, 1000, 0, 100, 1100, 900},
        ViewCase{"show_all_pillarbox", ScaleMode::ShowAll, 1000, 400, 225, 0, 775, 400},
        ViewCase{"no_border_crops", ScaleMode::NoBorder, 1100, 1000, -137, 0, 1238, 1000},
        ViewCase{"exact_fit_stretches", ScaleMode::ExactFit, 1100, 1000, 0, 0, 1100, 1000},
        ViewCase{"no_scale_centres", ScaleMode::NoScale, 1000, 600, 225, 100, 775, 500},
        ViewCase{"no_scale_smaller_view", ScaleMode::NoScale, 300, 200, -125, -100, 425, 300}),
    [](const auto& info) { return std::string(info.param.name); });

double VisibleWidth(const StageView& v) {
  double l, t, r, b;
  v.VisibleArea(l, t, r, b);
  return r - l;
}

TEST(Zoom, FiftyHalvesTheVisibleAreaTwoHundredDoublesZeroResets) {
  StageView v;
  v.SetStage(Rect{0, 11000, 0, 8000});
  v.SetViewport(550, 400);
  v.Zoom(50);
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 5500);
  // Content looks twice as big, around the centre.
  double x, y;
  v.StageToDevice().Apply(5500, 4000, x, y);
  EXPECT_NEAR(x, 275, 1e-6);
  EXPECT_NEAR(y, 200, 1e-6);
  // 200 units are 10 pixels unzoomed and 20 at double size.
  v.StageToDevice().Apply(5500 + 200, 4000, x, y);
  EXPECT_NEAR(x, 275 + 20, 1e-6);
  v.Zoom(50);
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 2750);
  // Each call multiplies the current width, 2750 to 5500 to 11000 to 22000, so zooming out may
  // pass the stage's own size.
  v.Zoom(200);
  v.Zoom(200);
  v.Zoom(200);
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 22000);
  v.Zoom(0);
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 11000);
  v.Zoom(-50);  // ignored
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 11000);
}

TEST(Zoom, ZoomRectangleIsFittedByTheScaleMode) {
  StageView v;
  v.SetStage(Rect{0, 11000, 0, 8000});
  v.SetViewport(550, 400);
  // The arguments run left, top, right, bottom, unlike Rect. This part has the viewport's
  // proportions, so it fills the view at four times the size.
  v.SetZoomRect(0, 0, 2750, 2000);  // the top-left quarter
  double x, y;
  v.StageToDevice().Apply(2750, 2000, x, y);
  EXPECT_NEAR(x, 550, 1e-6);
  EXPECT_NEAR(y, 400, 1e-6);
  v.SetZoomRect(10, 10, 10, 20);  // empty: whole movie again
  EXPECT_DOUBLE_EQ(VisibleWidth(v), 11000);
}

}  // namespace
