// The setup dialog's layout: the main text and separator below the icon,
// then the visible boxes two to a row, left column first, with the row gap
// spread so the rows reach down to 30 pixels above the bottom. Portable:
// label heights come from a measuring function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace kestrun::desktop {

inline constexpr int kSetupBoxCount = 9;
inline constexpr int kSetupMargin = 10;
inline constexpr int kSetupMinimumClientWidth = 338;

struct LayoutRect {
  int left = 0, top = 0, width = 0, height = 0;
  int Bottom() const { return top + height; }
  bool operator==(const LayoutRect&) const = default;
};

struct SetupLayoutInput {
  int clientWidth = 0;
  int clientHeight = 0;
  LayoutRect icon{kSetupMargin, kSetupMargin, 32, 32};
  int mainTextLeft = 52;
  int mainTextTop = 10;
  // Boxes in the dialog's order (the setting order of the user settings).
  std::array<bool, kSetupBoxCount> visible{};
  // Height of label `index` word-wrapped to `width`; index kSetupBoxCount
  // is the main text.
  std::function<int(int index, int width)> measure;
};

struct SetupLayout {
  LayoutRect mainText;
  LayoutRect separator;
  std::array<LayoutRect, kSetupBoxCount> boxes{};
  std::array<LayoutRect, kSetupBoxCount> labels{};
  // The client size the dialog needs at least.
  int minimumClientHeight = 10;
  int minimumClientWidth = kSetupMinimumClientWidth;
  int rowGap = 10;
};

// Four passes; the first spreads the rows and finds the height needed.
SetupLayout LayOutSetup(const SetupLayoutInput& input);

}  // namespace kestrun::desktop
