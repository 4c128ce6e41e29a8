// Where one per-pixel-alpha update puts the drawing buffer on screen, and
// the buffer offset of the window rectangle.
#include <gtest/gtest.h>

#include <optional>

#include "shell/window/PaintGeometry.h"

using kestrun::shell::Rect;
using namespace kestrun::shell::window;

// One call of PlanLayeredUpdate with its result; an expected value of nullopt means that nothing
// is to be drawn.
struct PlanCase {
  // Becomes part of the test's name through the lambda below, so it must be unique and hold only
  // letters, digits and underscores.
  const char* name;
  Rect windowRect;
  bool fullScreen;
  Rect monitor;
  // When set, this replaces the window's own corner as the destination, while the plan's
  // windowRect stays as given.
  std::optional<Point> pending;
  std::optional<LayeredUpdate> expected;
};

class PlanLayeredUpdateTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanLayeredUpdateTest, Plans) {
  const PlanCase& c = GetParam();
  const std::optional<LayeredUpdate> plan = PlanLayeredUpdate(c.windowRect, c.fullScreen, c.monitor, c.pending);
  // This must be an ASSERT, because the comparisons below dereference both optionals.
  ASSERT_EQ(plan.has_value(), c.expected.has_value());
  if (!plan) return;
  EXPECT_EQ(plan->destination, c.expected->destination);
  EXPECT_EQ(plan->width, c.expected->width);
  EXPECT_EQ(plan->height, c.expected->height);
  EXPECT_EQ(plan->source, c.expected->source);
  EXPECT_EQ(plan->windowRect, c.expected->windowRect);
}

const Rect kMonitor{1280, 0, 2560, 1024};  // a second monitor to the right

// In full screen the window is cut to the monitor and the source counts from the monitor's corner:
// {1200, -10, 1300, 30} leaves {1280, 0, 1300, 30}, so 20 by 30 pixels from {0, 0}. A windowed
// rectangle is not cut: {100, 50, 400, 250} lies left of kMonitor and is still drawn whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanLayeredUpdateTest,
    ::testing::Values(
        PlanCase{"windowed_whole_buffer", {100, 50, 400, 250}, false, kMonitor, std::nullopt,
                 LayeredUpdate{{100, 50}, 300, 200, {0, 0}, {100, 50, 400, 250}}},
        PlanCase{"windowed_pending_move", {100, 50, 400, 250}, false, kMonitor, Point{7, 9},
                 LayeredUpdate{{7, 9}, 300, 200, {0, 0}, {100, 50, 400, 250}}},
        PlanCase{"fullscreen_source_is_offset_from_monitor", {1300, 40, 1400, 90}, true, kMonitor, std::nullopt,
                 LayeredUpdate{{1300, 40}, 100, 50, {20, 40}, {1300, 40, 1400, 90}}},
        PlanCase{"fullscreen_clipped_to_monitor", {1200, -10, 1300, 30}, true, kMonitor, std::nullopt,
                 LayeredUpdate{{1280, 0}, 20, 30, {0, 0}, {1280, 0, 1300, 30}}},
        PlanCase{"fullscreen_whole_monitor", kMonitor, true, kMonitor, std::nullopt,
                 LayeredUpdate{{1280, 0}, 1280, 1024, {0, 0}, kMonitor}},
        PlanCase{"no_width", {10, 10, 10, 50}, false, kMonitor, std::nullopt, std::nullopt},
        PlanCase{"no_height", {10, 10, 50, 10}, true, kMonitor, std::nullopt, std::nullopt},
        PlanCase{"nothing_visible", {0, 0, 0, 0}, true, kMonitor, std::nullopt, std::nullopt},
        PlanCase{"outside_the_monitor", {0, 0, 100, 100}, true, kMonitor, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// In full screen the origin is the window's corner less the monitor's: 1300 - 1280 = 20 and 40 - 0
// = 40.
TEST(BufferOrigin, FullScreenCountsFromTheMonitorWindowedFromZero) {
  EXPECT_EQ(BufferOrigin({1300, 40, 1400, 90}, true, kMonitor), (Point{20, 40}));
  EXPECT_EQ(BufferOrigin({1300, 40, 1400, 90}, false, kMonitor), (Point{0, 0}));
}

TEST(Offset, MovesAllFourEdges) {
  EXPECT_EQ(Offset({1, 2, 3, 4}, -10, 5), (Rect{-9, 7, -7, 9}));
}
