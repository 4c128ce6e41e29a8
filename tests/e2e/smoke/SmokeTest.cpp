// The stub starts under Wine, shows its window on the X display, is visible
// in a screenshot and ends with exit code 0 when asked to close.
#include <gtest/gtest.h>

#include "WaitFor.h"
#include "e2e/Process.h"
#include "e2e/Screenshot.h"
#include "e2e/Windows.h"

using namespace std::chrono_literals;
using namespace kestrun::e2e;

TEST(Smoke, StubShowsItsWindowAndExitsCleanly) {
  ScratchFolder("smoke");
  ChildProcess projector;
  std::string error;
  ASSERT_TRUE(projector.Start(BuildPath("src/app/projector.exe"), {}, &error)) << error;

  HWND window = WaitForProcessWindow(projector.Id(), "V_Kestrun main", 30s);
  ASSERT_NE(window, nullptr) << "no main window appeared";
  EXPECT_EQ(TextOf(window), "Kestrun");

  RECT bounds;
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  EXPECT_EQ(bounds.right - bounds.left, 320);
  EXPECT_EQ(bounds.bottom - bounds.top, 240);

  // The window paints blue over orange; wait until the screen shows it.
  std::optional<Screenshot> shot;
  const bool painted = kestrun::testing::WaitFor(
      [&] {
        shot = CaptureScreen(BuildUnixPath("e2e-scratch/smoke/window"), &bounds);
        if (!shot || shot->width != 320 || shot->height != 240) return false;
        return shot->At(10, 10) == Rgb{0x1E, 0x6F, 0xB8} && shot->At(10, 230) == Rgb{0xF2, 0xA9, 0x00};
      },
      20s, 200ms);
  ASSERT_TRUE(shot.has_value()) << "no screenshot could be taken (is DISPLAY set?)";
  EXPECT_TRUE(painted) << "screenshot does not show the stub's window";

  PostMessageA(window, WM_CLOSE, 0, 0);
  const auto code = projector.WaitForExit(20s);
  ASSERT_TRUE(code.has_value()) << "the stub did not end after WM_CLOSE";
  EXPECT_EQ(*code, 0u);
}
