// The stub starts under Wine on an X display, is seen from outside (its
// windows, their texts, a screenshot) and ends with a meaningful exit code.
// A bare stub carries no payload: it must say so and end with exit code 2.
#include <gtest/gtest.h>

#include "WaitFor.h"
#include "e2e/Process.h"
#include "e2e/Screenshot.h"
#include "e2e/Windows.h"

using namespace std::chrono_literals;
using namespace kestrun::e2e;

namespace {

BOOL CALLBACK CollectText(HWND child, LPARAM context) {
  auto* text = reinterpret_cast<std::string*>(context);
  *text += TextOf(child) + "\n";
  return TRUE;
}

std::string AllTextIn(HWND window) {
  std::string text;
  EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&text));
  return text;
}

}  // namespace

TEST(Smoke, BareStubReportsTheMissingPayloadAndEndsWithCode2) {
  ScratchFolder("smoke");
  const std::string stub = BuildPath("src/app/projector.exe");
  ChildProcess projector;
  std::string error;
  ASSERT_TRUE(projector.Start(stub, {}, &error)) << error;

  HWND box = WaitForProcessWindow(projector.Id(), "#32770", 30s);
  ASSERT_NE(box, nullptr) << "no message appeared";
  EXPECT_NE(AllTextIn(box).find("Session not found on extract from " + stub), std::string::npos)
      << AllTextIn(box);

  // What a person sees: the message box is on the screen, not a blank area.
  RECT bounds;
  ASSERT_TRUE(GetWindowRect(box, &bounds));
  std::optional<Screenshot> shot;
  const bool shown = kestrun::testing::WaitFor(
      [&] {
        shot = CaptureScreen(BuildUnixPath("e2e-scratch/smoke/message"), &bounds);
        if (!shot) return false;
        int differing = 0;
        for (const Rgb& pixel : shot->pixels) differing += !(pixel == shot->pixels.front());
        return differing > static_cast<int>(shot->pixels.size() / 50);
      },
      20s, 200ms);
  ASSERT_TRUE(shot.has_value()) << "no screenshot could be taken (is DISPLAY set?)";
  EXPECT_TRUE(shown) << "the screenshot does not show the message box";

  // Confirming the message ends the run with the payload error code.
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  const auto code = projector.WaitForExit(20s);
  ASSERT_TRUE(code.has_value()) << "the stub did not end after its message was confirmed";
  EXPECT_EQ(*code, 2u);
}
