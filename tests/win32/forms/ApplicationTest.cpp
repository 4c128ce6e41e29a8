// The application object and forms on real windows under Wine: creation
// order, show, close ending the loop, quit requests, minimize/restore,
// window-procedure chaining and the default exception report.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "Win32Wait.h"
#include "src/forms/Form.h"
#include "src/forms/Timer.h"

using namespace std::chrono_literals;
using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

// Runs the application object through its life with a form that logs its handlers, so that each
// test can compare the order of events with a list. CreateForm makes the window and calls the
// creation handler, Run shows the main form and loops until a close, Terminate or a quit request,
// and DestroyForms ends the forms. The log is held by reference and declared before the
// application, because destruction still writes to it. Tests that would block in a loop or a
// message box set up a timer, a posted message or a watcher thread beforehand.
class ProbeForm : public TForm {
 public:
  explicit ProbeForm(std::vector<std::string>& log) : TForm("TProbeForm"), log_(log) {
    initial_.x = 50;
    initial_.y = 50;
    initial_.width = 200;
    initial_.height = 120;
  }
  void FormCreate() override {
    // Records whether the window already exists when the handler runs, which is what the creation
    // order test is about.
    log_.push_back(HandleAllocated() ? "create:with-handle" : "create:no-handle");
    if (throwOnCreate) throw std::runtime_error("Broken on create");
  }
  // The suffix tells whether the handler runs before or after the window appears; Run is expected
  // to give "show:hidden".
  void FormShow() override { log_.push_back(IsWindowVisible(Handle()) ? "show:visible" : "show:hidden"); }
  void FormCloseQuery(bool& canClose) override {
    log_.push_back("closequery");
    // With allowClose false the close stops here, and FormClose is not reached.
    canClose = allowClose;
  }
  void FormClose(TCloseAction&) override { log_.push_back("close"); }
  void FormDestroy() override { log_.push_back("destroy"); }
  bool allowClose = true;
  // Static because CreateForm constructs the form and runs its creation handler in one call,
  // leaving no moment to set a member in between. It carries over to later tests, so whoever sets
  // it must clear it again.
  static inline bool throwOnCreate = false;

 protected:
  void CreateParams(TCreateParams& params) override {
    TForm::CreateParams(params);
    // Logged from the virtual call that precedes window creation, so it comes ahead of
    // "create:with-handle".
    log_.push_back("createparams");
    params.style = WS_POPUP | WS_CAPTION;
  }

 private:
  std::vector<std::string>& log_;
};

}  // namespace

TEST(FormsApplication, CreatesTheFormWindowBeforeItsCreationHandlerAndOwnsIt) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  // The first form created becomes the main form, with no separate call.
  ASSERT_EQ(scope.app.MainForm(), form);
  EXPECT_EQ(log, (std::vector<std::string>{"createparams", "create:with-handle"}));
  char name[64] = {};
  GetClassNameA(form->Handle(), name, sizeof name);
  EXPECT_STREQ(name, "TProbeForm");
  // Owned by the hidden application window, which carries the taskbar button.
  EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), scope.app.Handle());
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
}

TEST(FormsApplication, RunShowsTheMainFormAndEndsWhenItCloses) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  // Posted, so it waits in the queue until Run dispatches it; the form is therefore shown before
  // it is asked to close.
  PostMessageA(form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(scope.app.Run(), 0);
  EXPECT_TRUE(scope.app.Terminated());
  // There is no "destroy" at the end: closing the main form ends the loop but leaves the form
  // alive until DestroyForms.
  EXPECT_EQ(log, (std::vector<std::string>{"createparams", "create:with-handle", "show:hidden", "closequery",
                                           "close"}));
  // Called here so that the log can be checked. The destructor of ScopedApplication calls it a
  // second time, so DestroyForms has to bear being repeated.
  scope.app.DestroyForms();
  EXPECT_EQ(log.back(), "destroy");
}

TEST(FormsApplication, RefusedCloseQueryKeepsTheLoopRunning) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  form->allowClose = false;
  // Called directly, without a running loop: the query is refused within the call, so the results
  // can be checked at once.
  form->Close();
  EXPECT_FALSE(scope.app.Terminated());
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_EQ(log.back(), "closequery") << "the close handler must not run";
}

TEST(FormsApplication, QuitRequestEndsTheLoopAtOnceWithItsCodeWithoutShowing) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  // Requested before Run starts. Run must notice the pending request before it shows the main
  // form, and return 2, not the later 3.
  scope.app.RequestQuit(2);
  scope.app.RequestQuit(3);  // a later request does not replace the first code
  EXPECT_EQ(scope.app.Run(), 2);
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  EXPECT_EQ(std::count(log.begin(), log.end(), "show:hidden"), 0);
}

TEST(FormsApplication, QuitRequestWakesARunningLoop) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  scope.app.CreateForm<ProbeForm>(log);
  TTimer later;
  // Nothing closes the form here, so the request made from within the loop is the only way for Run
  // to return.
  later.OnTimer = [&] { scope.app.RequestQuit(3); };
  later.SetInterval(50);
  later.SetEnabled(true);
  EXPECT_EQ(scope.app.Run(), 3);
}

TEST(FormsApplication, WithoutShowMainFormRunKeepsTheFormHidden) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  scope.app.ShowMainForm = false;
  TTimer later;
  // Starts as true, so the test also fails if the timer handler never runs.
  bool wasVisible = true;
  later.OnTimer = [&] {
    wasVisible = IsWindowVisible(form->Handle()) != FALSE;
    scope.app.Terminate();
  };
  later.SetInterval(50);
  later.SetEnabled(true);
  scope.app.Run();
  EXPECT_FALSE(wasVisible);
}

TEST(FormsApplication, MinimizeHidesTheFormsAndRestoreBringsThemBack) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  // Minimizing goes through the application window, which stands for the forms on the taskbar.
  scope.app.SetTaskbarButtonVisible(true);
  form->Show();
  ASSERT_TRUE(IsWindowVisible(form->Handle()));
  scope.app.Minimize();
  // Messages are pumped while waiting, as no application loop is running in this test.
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return scope.app.IsMinimized(); }, 5s));
  EXPECT_FALSE(IsWindowVisible(form->Handle()));
  scope.app.Restore();
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return !scope.app.IsMinimized(); }, 5s));
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST(FormsApplication, FiltersPutInFrontOfTheWindowProcedureChainToThePrevious) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  constexpr UINT kSwallowed = WM_APP + 1;
  constexpr UINT kPassed = WM_APP + 2;
  std::vector<UINT> seenByFirst, seenBySecond;
  WindowProcFn original = form->WindowProc;
  // The previous procedure is captured by value. Calling form->WindowProc from inside would reach
  // this same function again and never end.
  form->WindowProc = [&, original](TMessage& m) {
    if (m.msg == kSwallowed || m.msg == kPassed) seenByFirst.push_back(m.msg);
    original(m);
  };
  WindowProcFn first = form->WindowProc;
  form->WindowProc = [&, first](TMessage& m) {
    if (m.msg == kSwallowed || m.msg == kPassed) seenBySecond.push_back(m.msg);
    if (m.msg == kSwallowed) {
      // The newest filter runs first. For kSwallowed it sets the result and returns, so neither
      // the first filter nor the form sees the message; kPassed goes through both.
      m.result = 77;
      return;
    }
    first(m);
  };
  EXPECT_EQ(SendMessageA(form->Handle(), kSwallowed, 0, 0), 77);
  SendMessageA(form->Handle(), kPassed, 0, 0);
  EXPECT_EQ(seenBySecond, (std::vector<UINT>{kSwallowed, kPassed}));
  EXPECT_EQ(seenByFirst, (std::vector<UINT>{kPassed}));
  // The application window's procedure chains the same way.
  bool appSaw = false;
  WindowProcFn appOriginal = scope.app.Window().WindowProc;
  scope.app.Window().WindowProc = [&, appOriginal](TMessage& m) {
    if (m.msg == kPassed) appSaw = true;
    appOriginal(m);
  };
  SendMessageA(scope.app.Handle(), kPassed, 0, 0);
  EXPECT_TRUE(appSaw);
}

TEST(FormsApplication, TheTitleStartsAsTheProgramName) {
  ScopedApplication scope;
  EXPECT_EQ(scope.app.Title(), "test_forms");
  EXPECT_EQ(forms_test::WindowText(scope.app.Handle()), "test_forms");
}

TEST(FormsApplication, TheCreatingWindowHookRunsOnceWithTheClassRegisteredAndNoWindowYet) {
  // Set up by hand, because ScopedApplication calls Initialize in its constructor, before a hook
  // could be assigned.
  TApplication app;
  TApplication::Install(&app);
  int calls = 0;
  // Both start with the value that fails the test, so a hook that never runs cannot pass.
  bool windowExisted = true, classRegistered = false;
  app.OnCreatingWindow = [&] {
    ++calls;
    windowExisted = app.Handle() != nullptr;
    WNDCLASSEXA info = {};
    info.cbSize = sizeof info;
    classRegistered = GetClassInfoExA(GetModuleHandleA(nullptr), "TApplication", &info) != 0;
  };
  app.Initialize();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(windowExisted);
  EXPECT_TRUE(classRegistered);
  EXPECT_TRUE(IsWindow(app.Handle()));
  // The same steps, in the same order, as the destructor of ScopedApplication.
  app.DestroyForms();
  TApplication::Install(nullptr);
}

TEST(FormsApplication, ReportsAnExceptionOfTheCreationHandlerInAMessageBox) {
  std::vector<std::string> log;  // outlives the forms, which log their destruction
  ScopedApplication scope;
  scope.app.SetTitle("Probe title");
  std::string boxText, boxCaption;
  // Must be waiting before CreateForm, which does not return until the message box is answered.
  forms_test::ModalWatcher watcher("#32770", [&](HWND box) {
    boxCaption = forms_test::WindowText(box);
    HWND text = GetDlgItem(box, 0xFFFF);
    if (text) boxText = forms_test::WindowText(text);
    // Posted last, after both texts have been read, because it closes the box.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  ProbeForm::throwOnCreate = true;
  auto* form = scope.app.CreateForm<ProbeForm>(log);
  ProbeForm::throwOnCreate = false;
  // Found joins the watcher thread, so the strings it wrote can be read from here on without a
  // race.
  ASSERT_TRUE(watcher.Found());
  EXPECT_EQ(boxCaption, "Probe title");
  EXPECT_EQ(boxText, "Broken on create");
  // The form still exists: a failed creation handler does not end the run.
  EXPECT_TRUE(IsWindow(form->Handle()));
  EXPECT_FALSE(scope.app.Terminated());
}

TEST(FormsTimer, FiresWhileEnabledAndStopsWhenDisabled) {
  ScopedApplication scope;
  TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetInterval(20);
  timer.SetEnabled(true);
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return ticks >= 3; }, 5s));
  timer.SetEnabled(false);
  const int stoppedAt = ticks;
  // The condition is never true, so this pumps for the full 200 ms, about ten intervals of 20 ms
  // in which a timer still alive would tick.
  kestrun::testing::WaitForPumping([] { return false; }, 200ms);
  EXPECT_EQ(ticks, stoppedAt);
}
