// The identification form's wake-up and the progress window, on real windows.
#include <gtest/gtest.h>
#include <windows.h>

#include "Win32Wait.h"
#include "src/app/UnitProgress.h"
#include "src/app/VeskoID.h"
#include "src/forms/Application.h"
#include "src/forms/Form.h"

using namespace std::chrono_literals;
using namespace kestrun;
using namespace kestrun::app;

namespace {

class Main : public forms::TForm {
 public:
  Main() : TForm("TTestMainForm") {
    initial_.x = initial_.y = 10;
    initial_.width = 200;
    initial_.height = 100;
  }
};

// Installs the application for one test and takes it down in reverse: the forms are destroyed
// while it is still installed, then the global pointer is cleared. Declared first in a test, it
// outlives the locals that follow.
struct ScopedApplication {
  ScopedApplication() {
    forms::TApplication::Install(&app);
    app.Initialize();
  }
  ~ScopedApplication() {
    app.DestroyForms();
    forms::TApplication::Install(nullptr);
  }
  forms::TApplication app;
};

}  // namespace

TEST(Instance, TheMutexMarksTheInstanceUntilItIsClosed) {
  const std::string id = "KestrunTest-instance-mutex";
  EXPECT_FALSE(IsInstanceRunning(id));
  HANDLE mine = ClaimInstance(id);
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(IsInstanceRunning(id));
  // A named mutex exists as long as a handle to it is open. This is the only one, so closing it
  // ends the claim at once.
  CloseHandle(mine);
  EXPECT_FALSE(IsInstanceRunning(id));
}

TEST(Instance, WakingTheHiddenFormRestoresAMinimizedApplication) {
  ScopedApplication scope;
  auto* main = scope.app.CreateForm<Main>();
  auto* identification = scope.app.CreateForm<TfrmVeskoID>();
  // The wake-up below finds the form by this caption, so it must match the string passed there.
  identification->SetCaption("KestrunTest-wake");
  scope.app.SetTaskbarButtonVisible(true);
  main->Show();
  EXPECT_FALSE(IsWindowVisible(identification->Handle())) << "the identification form is never shown";
  scope.app.Minimize();
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return scope.app.IsMinimized(); }, 5s));
  // A caption that no window has must report failure. It is tried first, while the application is
  // still minimized.
  EXPECT_FALSE(WakeRunningInstance("KestrunTest-no-such-caption"));
  ASSERT_TRUE(WakeRunningInstance("KestrunTest-wake"));
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return !scope.app.IsMinimized(); }, 5s));
  EXPECT_TRUE(IsWindowVisible(main->Handle()));
}

TEST(Progress, TheMessageSetsTheWidthAndThePanelFollowsTheFile) {
  ScopedApplication scope;
  scope.app.CreateForm<Main>();
  TfrmProgress progress;
  progress.HandleNeeded();
  progress.SetMessage("Short");
  RECT client;
  GetClientRect(progress.Handle(), &client);
  // A client rectangle starts at zero, so right is the client width: the content plus 16 pixels.
  EXPECT_EQ(client.right, progress.ContentWidth() + 16);
  const int narrow = progress.ContentWidth();
  progress.SetMessage(std::string(200, 'W'));
  EXPECT_GT(progress.ContentWidth(), narrow) << "a long message widens the window";
  GetClientRect(progress.Handle(), &client);
  EXPECT_EQ(client.right, progress.ContentWidth() + 16);
  EXPECT_EQ(progress.BarPosition(), 0);

  // 500000 is the largest size treated as small, so the panel is full even at 0 percent. One more
  // byte, below, makes it follow the percentage.
  progress.SetFilePercentage(0, 500000);
  EXPECT_EQ(progress.PanelWidth(), progress.ContentWidth()) << "a small file shows full at once";
  progress.SetFilePercentage(50, 500001);
  // Half the width, rounded up: a content width of 301 would give 151.
  EXPECT_EQ(progress.PanelWidth(), (progress.ContentWidth() + 1) / 2);
  progress.SetSessionPercentage(40);
  EXPECT_EQ(progress.BarPosition(), 40);

  EXPECT_FALSE(progress.UserClosed());
  // SendMessageA returns only after the window has handled the message, so the results can be
  // checked without waiting.
  SendMessageA(progress.Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(progress.UserClosed());
  EXPECT_FALSE(IsWindowVisible(progress.Handle()));
  progress.Destroy();
}
