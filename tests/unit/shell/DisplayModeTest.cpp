// The display mode chosen from the builder's two choices and what the system
// offers: every combination that matters, each with the mode it must give.
#include <gtest/gtest.h>

#include "shell/DisplayMode.h"

using namespace kestrun::shell;

namespace {

TEST(ChooseDisplayMode, FromTheChoicesAndTheSystem) {
  constexpr DisplayCapabilities everything{true, true};
  constexpr DisplayCapabilities noLayeredWindows{false, true};
  constexpr DisplayCapabilities noUpdateFunction{true, false};
  constexpr DisplayCapabilities nothing{false, false};
  struct Case {
    const char* what;
    std::int32_t opaqueWindow, useLayeredWindow;
    DisplayCapabilities system;
    DisplayMode expected;
  } cases[] = {
      {"shaped, layered wanted and offered", 0, 1, everything, DisplayMode::PerPixelAlpha},
      {"any non-zero consent counts", 0, 2, everything, DisplayMode::PerPixelAlpha},
      {"layered not wanted", 0, 0, everything, DisplayMode::Region},
      {"system without layered windows", 0, 1, noLayeredWindows, DisplayMode::Region},
      {"UpdateLayeredWindow missing", 0, 1, noUpdateFunction, DisplayMode::Region},
      {"system offers nothing", 0, 1, nothing, DisplayMode::Region},
      {"opaque wins over layered", 1, 1, everything, DisplayMode::Opaque},
      {"opaque without layered", 1, 0, nothing, DisplayMode::Opaque},
      {"only 1 means opaque", 2, 1, everything, DisplayMode::PerPixelAlpha},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChooseDisplayMode(c.opaqueWindow, c.useLayeredWindow, c.system), c.expected);
  }
}

TEST(ChooseDisplayMode, WorksAtCompileTimeAndNamesEachMode) {
  static_assert(ChooseDisplayMode(1, 1, DisplayCapabilities{true, true}) == DisplayMode::Opaque);
  static_assert(ChooseDisplayMode(0, 1, DisplayCapabilities{true, true}) == DisplayMode::PerPixelAlpha);
  static_assert(ChooseDisplayMode(0, 1, DisplayCapabilities{}) == DisplayMode::Region);
  EXPECT_STREQ(DisplayModeName(DisplayMode::Opaque), "opaque");
  EXPECT_STREQ(DisplayModeName(DisplayMode::PerPixelAlpha), "per-pixel alpha");
  EXPECT_STREQ(DisplayModeName(DisplayMode::Region), "region");
}

}  // namespace
