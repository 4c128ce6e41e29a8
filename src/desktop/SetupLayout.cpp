/*
 * Computes positions by arithmetic from the client size and measured text heights, without
 * touching a window. Each pass stacks everything from the top with the current row gap. The first
 * pass uses the plain gap to derive the spread one and the least height, and the later passes
 * place all again with it.
 */
#include "src/desktop/SetupLayout.h"

#include <algorithm>
#include <cmath>

namespace kestrun::desktop {

namespace {

constexpr int kBoxWidth = 16, kBoxHeight = 17;

// Without a measuring function, or with a negative answer, the height counts as 0.
int Measure(const SetupLayoutInput& input, int index, int width) {
  return input.measure ? std::max(0, input.measure(index, width)) : 0;
}

}  // namespace

SetupLayout LayOutSetup(const SetupLayoutInput& input) {
  SetupLayout layout;
  const int visibleCount = static_cast<int>(std::count(input.visible.begin(), input.visible.end(), true));
  const int columnWidth = static_cast<int>(std::lround(input.clientWidth / 2.0)) - kSetupMargin;
  for (int pass = 0; pass < 4; ++pass) {
    const int textWidth = std::max(0, input.clientWidth - input.mainTextLeft - 10);
    layout.mainText = {input.mainTextLeft, input.mainTextTop, textWidth, Measure(input, kSetupBoxCount, textWidth)};
    const int separatorTop = std::max(layout.mainText.Bottom() + 10, input.icon.Bottom() + 10);
    int rowTop = separatorTop + 16;
    int lowest = rowTop;
    int counter = 0;
    const int labelWidth = std::max(0, columnWidth - 40);
    for (int i = 0; i < kSetupBoxCount; ++i) {
      if (!input.visible[static_cast<std::size_t>(i)]) continue;
      ++counter;
      int left = kSetupMargin;
      // Only visible boxes are counted, so a hidden one leaves no hole. An odd count starts a row
      // below the tallest label so far; an even count reuses the top.
      if (counter % 2 == 1) {
        if (counter >= 3) rowTop = lowest + layout.rowGap;
      } else {
        left = kSetupMargin + columnWidth;
      }
      layout.boxes[static_cast<std::size_t>(i)] = {left, rowTop, kBoxWidth, kBoxHeight};
      const LayoutRect label{left + 16, rowTop + 2, labelWidth, Measure(input, i, labelWidth)};
      layout.labels[static_cast<std::size_t>(i)] = label;
      lowest = std::max(lowest, label.Bottom());
    }
    layout.separator = {kSetupMargin - 4, separatorTop, std::max(0, input.clientWidth - 2 * kSetupMargin + 8), 1};
    // With nine visible boxes, a client height of 400 and a lowest label at 290, the gap becomes
    // (400 - 290 - 30) / 4 + 10 = 30. Four gaps each grow by 20, which brings the last label to
    // 370.
    if (pass == 0) {
      // A dialog shorter than its rows keeps the plain gap: rows never overlap.
      if (visibleCount > 2)
        layout.rowGap = std::max(
            10, static_cast<int>(std::lround(double(input.clientHeight - lowest - 30) / (visibleCount / 2))) + 10);
      layout.minimumClientHeight = std::max(layout.minimumClientHeight, lowest + 30);
    }
  }
  return layout;
}

}  // namespace kestrun::desktop
