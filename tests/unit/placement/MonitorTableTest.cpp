/*
 * Checks the list of monitors and the choice of one by number. The tests fill a MonitorTable, ask
 * it for the rectangle around its monitors and hand it to SelectMonitor. The outcome is an area, a
 * silent "no choice" or a message for a number that does not exist. Most cases share one desktop
 * whose second monitor reaches above the first, so negative coordinates are covered too.
 */
#include "shell/placement/MonitorTable.h"

#include <gtest/gtest.h>

namespace kestrun::shell::placement {
namespace {

// Two monitors side by side, the second one higher and taller, each with a
// taskbar at its bottom.
MonitorTable TwoMonitors() {
  MonitorTable table;
  // The first rectangle is the whole monitor, the second its work area. The taskbar takes 30 rows:
  // 768 - 738 here and 824 - 794 below.
  table.Add({Rect{0, 0, 1024, 768}, Rect{0, 0, 1024, 738}});
  table.Add({Rect{1024, -200, 2304, 824}, Rect{1024, -200, 2304, 794}});
  return table;
}

TEST(MonitorTable, DesktopBoundsAreTheUnionOfMonitorsAndOfWorkAreas) {
  const MonitorTable table = TwoMonitors();
  // The union runs from the smallest left and top to the largest right and bottom. It also spans
  // places that no monitor shows, such as the strip above the first one from -200 to 0.
  EXPECT_EQ(table.DesktopBounds(), (Rect{0, -200, 2304, 824}));
  EXPECT_EQ(table.DesktopWorkBounds(), (Rect{0, -200, 2304, 794}));
}

TEST(MonitorTable, HoldsAtMostTwentyOneMonitors) {
  MonitorTable table;
  // The monitors are strips 100 wide, so 21 of them end at 2100. Had the refused one been counted,
  // the right edge would be 6000.
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(table.Add({Rect{i * 100, 0, i * 100 + 100, 100}, {}}));
  EXPECT_FALSE(table.Add({Rect{5000, 0, 6000, 100}, {}}));
  EXPECT_EQ(table.Count(), 21u);
  EXPECT_EQ(table.DesktopBounds().right, 2100) << "the refused monitor is not part of the desktop";
}

struct SelectionCase {
  std::int32_t number;
  bool selected;
  Rect monitor;
  Rect work;
  const char* message;  // nullptr: none
};

class MonitorSelectionTable : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(MonitorSelectionTable, ChoosesByNumber) {
  const SelectionCase& c = GetParam();
  const MonitorSelection s = SelectMonitor(TwoMonitors(), c.number);
  EXPECT_EQ(s.selected, c.selected);
  // Without a selection the area has no meaning, so the empty rectangles in those rows are not
  // compared.
  if (c.selected) {
    EXPECT_EQ(s.area.monitor, c.monitor);
    EXPECT_EQ(s.area.work, c.work);
  }
  if (c.message)
    EXPECT_EQ(s.notFoundText, std::optional<std::string>(c.message));
  else
    EXPECT_FALSE(s.notFoundText.has_value());
}

// Monitor numbers start at 1. Zero takes the whole desktop, with the united work areas as its work
// area, and -1 makes no choice and gives no message.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorSelectionTable,
    ::testing::Values(SelectionCase{-1, false, {}, {}, nullptr},
                      SelectionCase{0, true, {0, -200, 2304, 824}, {0, -200, 2304, 794}, nullptr},
                      SelectionCase{1, true, {0, 0, 1024, 768}, {0, 0, 1024, 738}, nullptr},
                      SelectionCase{2, true, {1024, -200, 2304, 824}, {1024, -200, 2304, 794}, nullptr},
                      SelectionCase{3, false, {}, {}, "Monitor No. 3 not found!"},
                      SelectionCase{12, false, {}, {}, "Monitor No. 12 not found!"}));

// Zero asks for the whole desktop, which an empty table does not have. That is no error to report,
// while asking for monitor 1 by number is.
TEST(MonitorSelection, AllMonitorsOfAnEmptyTableIsNoChoice) {
  const MonitorSelection s = SelectMonitor(MonitorTable{}, 0);
  EXPECT_FALSE(s.selected);
  EXPECT_FALSE(s.notFoundText.has_value());
  EXPECT_EQ(SelectMonitor(MonitorTable{}, 1).notFoundText, std::optional<std::string>("Monitor No. 1 not found!"));
}

}  // namespace
}  // namespace kestrun::shell::placement
