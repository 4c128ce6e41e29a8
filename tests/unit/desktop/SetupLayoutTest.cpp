#include "src/desktop/SetupLayout.h"

#include <gtest/gtest.h>

namespace kestrun::desktop {
namespace {

SetupLayoutInput Dialog(int width, int height, std::array<bool, kSetupBoxCount> visible) {
  SetupLayoutInput input;
  input.clientWidth = width;
  input.clientHeight = height;
  input.visible = visible;
  // Every label one line of 13 pixels; the main text two lines.
  input.measure = [](int index, int) { return index == kSetupBoxCount ? 26 : 13; };
  return input;
}

TEST(SetupLayout, FiveVisibleBoxesGiveThreeRowsSpreadToThirtyAboveTheBottom) {
  const auto layout = LayOutSetup(Dialog(400, 300, {true, false, true, true, false, true, false, true, false}));
  const int visible[] = {0, 2, 3, 5, 7};
  // Left, right; left, right; left.
  EXPECT_EQ(layout.boxes[0].left, kSetupMargin);
  EXPECT_EQ(layout.boxes[2].left, kSetupMargin + 190);
  EXPECT_EQ(layout.boxes[3].left, kSetupMargin);
  EXPECT_EQ(layout.boxes[5].left, kSetupMargin + 190);
  EXPECT_EQ(layout.boxes[7].left, kSetupMargin);
  EXPECT_EQ(layout.boxes[0].top, layout.boxes[2].top);
  EXPECT_EQ(layout.boxes[3].top, layout.boxes[5].top);
  EXPECT_LT(layout.boxes[0].top, layout.boxes[3].top);
  EXPECT_LT(layout.boxes[3].top, layout.boxes[7].top);
  EXPECT_NEAR(layout.labels[7].Bottom(), 300 - 30, 1) << "the rows reach down to 30 pixels above the bottom";
  for (int i : visible) {
    EXPECT_EQ(layout.labels[static_cast<std::size_t>(i)].left, layout.boxes[static_cast<std::size_t>(i)].left + 16);
    EXPECT_EQ(layout.labels[static_cast<std::size_t>(i)].top, layout.boxes[static_cast<std::size_t>(i)].top + 2);
    EXPECT_EQ(layout.labels[static_cast<std::size_t>(i)].width, 190 - 40);
  }
  // Below the icon (10..42) and the main text (10..36): the separator at 52.
  EXPECT_EQ(layout.separator, (LayoutRect{6, 52, 400 - 20 + 8, 1}));
  EXPECT_EQ(layout.boxes[0].top, 52 + 16);
}

TEST(SetupLayout, NoVisibleBoxLeavesIconTextAndSeparatorAtTheMinimumWidth) {
  const auto layout = LayOutSetup(Dialog(200, 100, {}));
  EXPECT_EQ(layout.minimumClientWidth, 338);
  EXPECT_EQ(layout.minimumClientHeight, 52 + 16 + 30);
  for (const auto& box : layout.boxes) EXPECT_EQ(box, LayoutRect{});
}

TEST(SetupLayout, ADialogTooShortKeepsThePlainGapAndAsksForTheHeight) {
  const auto layout = LayOutSetup(Dialog(400, 60, {true, true, true, true, true, true, true, true, true}));
  EXPECT_EQ(layout.rowGap, 10);
  // Five rows of 15 pixels (label top + 2, 13 high) with gaps of 10.
  EXPECT_EQ(layout.labels[8].Bottom(), 68 + 2 + 13 + 4 * (15 + 10));
  EXPECT_EQ(layout.minimumClientHeight, layout.labels[8].Bottom() + 30);
  EXPECT_GE(layout.boxes[2].top, layout.labels[0].Bottom() + 10) << "rows do not overlap";
}

}  // namespace
}  // namespace kestrun::desktop
