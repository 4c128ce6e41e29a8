/*
 * Checks the arithmetic that places a window when it is shown and when it is maximized.
 * AlignCoordinate handles one axis; PlanPlacementAtShow yields a plan to keep, move or dock the
 * window; MaximizedAreaFor turns a work area into coordinates relative to the nearest monitor. The
 * functions take plain rectangles, so no real window or screen is needed. The reference rectangles
 * differ from each other, which lets the expected bounds reveal the one used.
 */
#include "shell/placement/PlacementRules.h"

#include <gtest/gtest.h>

namespace kestrun::shell::placement {
namespace {

TEST(AlignCoordinate, EachRuleInsideTheReference) {
  // Reference 100..1124 wide, window 200.
  EXPECT_EQ(AlignCoordinate(0, 15, 100, 1124, 200), 115);
  EXPECT_EQ(AlignCoordinate(1, 15, 100, 1124, 200), 100);
  // Centred: (100 + 1124 - 200) / 2 = 512.
  EXPECT_EQ(AlignCoordinate(2, 15, 100, 1124, 200), 512);
  // Flush with the far side: 1124 - 200 = 924.
  EXPECT_EQ(AlignCoordinate(3, 15, 100, 1124, 200), 924);
  // Outside rules 0 to 3 the offset is an absolute coordinate, and neither the reference nor the
  // window size matters.
  EXPECT_EQ(AlignCoordinate(7, 15, 100, 1124, 200), 15);
  EXPECT_EQ(AlignCoordinate(-1, -40, 100, 1124, 200), -40);
}

const Rect kReference{0, 0, 1024, 738};   // a work area
const Rect kChosen{1024, 0, 2304, 1024};  // the second monitor
const Rect kFirst{0, 0, 1024, 768};

// For Keep the bounds are not compared, and the edge is compared for Dock alone; the 4 in the
// other rows is a filler.
struct PlanCase {
  const char* name;
  PlacementChoices choices;
  bool leaveInPlace;
  PlacementPlan::Kind kind;
  std::int32_t edge;
  Rect bounds;
};

// The offsets 30 and 40 and the bar thickness 50 are the same in each case, so these numbers can
// be recognised in the expected bounds.
PlacementChoices Choices(std::int32_t horizontal, std::int32_t vertical, bool dockTop = false, bool dockLeft = false,
                         bool dockBottom = false, bool dockRight = false, bool first = false) {
  PlacementChoices c;
  c.horizontal = horizontal;
  c.vertical = vertical;
  c.offsetLeft = 30;
  c.offsetTop = 40;
  c.dockTop = dockTop;
  c.dockLeft = dockLeft;
  c.dockBottom = dockBottom;
  c.dockRight = dockRight;
  c.dockThickness = 50;
  c.placeOnFirstMonitor = first;
  return c;
}

class PlacementPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlacementPlanTable, PlansTheWindowAtShow) {
  const PlanCase& c = GetParam();
  const PlacementPlan plan = PlanPlacementAtShow(c.choices, 200, 100, c.leaveInPlace, kReference, kChosen, kFirst);
  EXPECT_EQ(plan.kind, c.kind) << c.name;
  // A kept window has no planned bounds to compare.
  if (c.kind == PlacementPlan::Kind::Keep) return;
  EXPECT_EQ(plan.bounds, c.bounds) << c.name;
  if (c.kind == PlacementPlan::Kind::Dock) {
    EXPECT_EQ(plan.edge, c.edge) << c.name;
  }
}

using K = PlacementPlan::Kind;
// Moves align in the chosen or the first monitor. Centred, left is 1024 + (1280 - 200) / 2 = 1564
// and top is (1024 - 100) / 2 = 462. Docking needs both the placement at an edge and the
// permission for that edge, and the bar then fills that side of the reference work area. In the
// bottom bar case left and bottom both qualify, and bottom wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementPlanTable,
    ::testing::Values(
        PlanCase{"maximized, remembered or permanent", Choices(2, 2, true), true, K::Keep, 4, {}},
        PlanCase{"centred on the chosen monitor", Choices(2, 2), false, K::Move, 4, {1564, 462, 1764, 562}},
        PlanCase{"offsets from the chosen monitor", Choices(0, 0), false, K::Move, 4, {1054, 40, 1254, 140}},
        PlanCase{"right and bottom of the first monitor", Choices(3, 3, false, false, false, false, true), false,
                 K::Move, 4, {824, 668, 1024, 768}},
        PlanCase{"absolute offsets", Choices(9, 9), false, K::Move, 4, {30, 40, 230, 140}},
        PlanCase{"top bar", Choices(2, 1, true), false, K::Dock, kDockTop, {0, 0, 1024, 50}},
        PlanCase{"bottom bar", Choices(1, 3, false, true, true), false, K::Dock, kDockBottom, {0, 688, 1024, 738}},
        PlanCase{"left bar", Choices(1, 2, false, true), false, K::Dock, kDockLeft, {0, 0, 50, 738}},
        PlanCase{"right bar", Choices(3, 0, false, false, false, true), false, K::Dock, kDockRight,
                 {974, 0, 1024, 738}},
        PlanCase{"top placement without top docking aligns", Choices(1, 1, false, false, true, true), false,
                 K::Move, 4, {1024, 0, 1224, 100}}));

TEST(MaximizedArea, OneMonitorRelativeToItsOrigin) {
  const NearestMonitor nearest{Rect{1024, -200, 2304, 824}, Rect{1064, -200, 2304, 794}};
  // Left is 1064 - 1024 = 40 and top is -200 - (-200) = 0. The size comes from the monitor's work
  // area, 1240 x 994; the 800 x 600 rectangle plays no part here.
  const MaximizedArea a = MaximizedAreaFor(false, &nearest, Rect{0, 0, 800, 600});
  EXPECT_EQ(a.left, 40);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(a.width, 1240);
  EXPECT_EQ(a.height, 994);
}

TEST(MaximizedArea, AllMonitorsSpanTheChosenWorkAreaFromTheNearestMonitor) {
  const NearestMonitor nearest{Rect{1024, -200, 2304, 824}, Rect{1024, -200, 2304, 794}};
  const Rect all{0, -200, 2304, 794};
  // The position is still measured from the nearest monitor's corner: 0 - 1024 = -1024. The size
  // is that of the whole rectangle, 2304 x 994.
  const MaximizedArea a = MaximizedAreaFor(true, &nearest, all);
  EXPECT_EQ(a.left, -1024);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(a.width, 2304);
  EXPECT_EQ(a.height, 994);
  // Without monitor information the work area is taken as it is.
  const MaximizedArea plain = MaximizedAreaFor(false, nullptr, Rect{0, 0, 1024, 738});
  EXPECT_EQ(plain.left, 0);
  EXPECT_EQ(plain.width, 1024);
  EXPECT_EQ(plain.height, 738);
}

}  // namespace
}  // namespace kestrun::shell::placement
