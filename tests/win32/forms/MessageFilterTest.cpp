// The application-wide message filter (TApplication::OnMessage) on real
// windows under Wine: each loop of the application (Run, ProcessMessages, a
// form's modal loop) gives it every message it retrieves, window and thread
// messages alike, before translating and dispatching; a handled message never
// reaches its window; an exception in the filter is reported and drops the
// message.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "src/forms/Form.h"

using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

// Posts private probe messages and compares what the application's filter saw with what reached
// the form. ObserveDispatch wraps the form's window procedure, InstallProbeFilter sets the filter,
// and both write to one Observed, which is declared ahead of the application so that it outlives
// the forms. The same probes go through three kinds of loop, as a parameterized test. Two further
// tests cover a filter that throws and having no filter.
constexpr UINT kDropped = WM_APP + 1;
constexpr UINT kPassed = WM_APP + 2;
constexpr UINT kThread = WM_APP + 3;
constexpr UINT kThrows = WM_APP + 4;

// Keeps the system's own traffic, such as painting and activation, out of the records, so that
// they can be compared exactly.
bool Probe(UINT msg) { return msg >= WM_APP && msg < WM_APP + 16; }

class PlainForm : public TForm {
 public:
  PlainForm() : TForm("TFilterProbeForm") {
    initial_.x = 40;
    initial_.y = 40;
    initial_.width = 160;
    initial_.height = 100;
  }
};

// What reached the form's window procedure, and what the filter saw.
struct Observed {
  std::vector<UINT> dispatched;
  std::vector<UINT> filtered;
  // Runs parallel to `filtered`: one entry for each message, true if it was addressed to the form.
  std::vector<bool> filteredForForm;
};

void ObserveDispatch(TForm& form, Observed& seen) {
  WindowProcFn previous = form.WindowProc;
  // The old procedure is copied into the lambda, since the member it came from is being replaced.
  // `seen` is held by reference and must outlive the form.
  form.WindowProc = [previous, &seen](TMessage& message) {
    if (Probe(message.msg)) seen.dispatched.push_back(message.msg);
    previous(message);
  };
}

void InstallProbeFilter(TApplication& app, TForm& form, Observed& seen) {
  // The handle is taken here, once, so the filter compares against a fixed window.
  HWND window = form.Handle();
  app.OnMessage = [window, &seen](MSG& message, bool& handled) {
    if (!Probe(message.message)) return;
    seen.filtered.push_back(message.message);
    seen.filteredForForm.push_back(message.hwnd == window);
    // Only kDropped is claimed. The others leave `handled` alone and go on to be dispatched.
    if (message.message == kDropped) handled = true;
  };
}

void PostProbes(HWND window) {
  PostMessageA(window, kDropped, 0, 0);
  PostMessageA(window, kPassed, 0, 0);
  // A thread message has no window, so the filter is the only place where it can be seen: it is
  // recorded there as false and never shows up in `dispatched`.
  PostThreadMessageA(GetCurrentThreadId(), kThread, 0, 0);
}

enum class Loop { Run, ProcessMessages, ShowModal };

class ApplicationMessageFilter : public ::testing::TestWithParam<Loop> {};

}  // namespace

TEST_P(ApplicationMessageFilter, SeesEveryRetrievedMessageFirstAndDropsWhatItHandles) {
  Observed seen;  // outlives the forms, whose procedures log into it
  ScopedApplication scope;
  auto* main = scope.app.CreateForm<PlainForm>();
  switch (GetParam()) {
    case Loop::Run:
      ObserveDispatch(*main, seen);
      InstallProbeFilter(scope.app, *main, seen);
      PostProbes(main->Handle());
      // Queued behind the probes, so they have gone through the loop before the close ends it.
      PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
      EXPECT_EQ(scope.app.Run(), 0);
      break;
    case Loop::ProcessMessages:
      ObserveDispatch(*main, seen);
      InstallProbeFilter(scope.app, *main, seen);
      PostProbes(main->Handle());
      // Returns once the queue has been worked off, so this case needs no closing message.
      scope.app.ProcessMessages();
      break;
    case Loop::ShowModal: {
      // A second form, so that the one run modally is not the main form; closing it ends its own
      // loop with mrCancel.
      auto* modal = scope.app.CreateForm<PlainForm>();
      ObserveDispatch(*modal, seen);
      InstallProbeFilter(scope.app, *modal, seen);
      PostProbes(modal->Handle());
      PostMessageA(modal->Handle(), WM_CLOSE, 0, 0);
      EXPECT_EQ(modal->ShowModal(), mrCancel);
      break;
    }
  }
  // Three probes reach the filter in the order they were posted, the first two for the form and
  // the last for the thread. kDropped stops there, so the form sees only kPassed.
  EXPECT_EQ(seen.filtered, (std::vector<UINT>{kDropped, kPassed, kThread}));
  EXPECT_EQ(seen.filteredForForm, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(seen.dispatched, (std::vector<UINT>{kPassed}));
}

INSTANTIATE_TEST_SUITE_P(EachLoop, ApplicationMessageFilter,
                         ::testing::Values(Loop::Run, Loop::ProcessMessages, Loop::ShowModal),
                         [](const ::testing::TestParamInfo<Loop>& info) {
                           // These names become part of the test names, where GoogleTest allows
                           // only letters, digits and underscores.
                           switch (info.param) {
                             case Loop::Run:
                               return std::string("Run");
                             case Loop::ProcessMessages:
                               return std::string("ProcessMessages");
                             default:
                               return std::string("ShowModal");
                           }
                         });

TEST(ApplicationMessageFilterErrors, AFilterThatThrowsIsReportedAndItsMessageDropped) {
  Observed seen;
  ScopedApplication scope;
  scope.app.SetTitle("Filter title");
  auto* main = scope.app.CreateForm<PlainForm>();
  ObserveDispatch(*main, seen);
  scope.app.OnMessage = [](MSG& message, bool&) {
    if (message.message == kThrows) throw std::runtime_error("Filter broke");
  };
  std::string boxText;
  // The report blocks ProcessMessages until it is answered, so the watcher must be waiting before
  // the messages are processed.
  forms_test::ModalWatcher watcher("#32770", [&](HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) boxText = forms_test::WindowText(text);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  PostMessageA(main->Handle(), kThrows, 0, 0);
  PostMessageA(main->Handle(), kPassed, 0, 0);
  scope.app.ProcessMessages();
  ASSERT_TRUE(watcher.Found());
  EXPECT_EQ(boxText, "Filter broke");
  // The loop goes on after the report; only the message that broke the filter is lost.
  scope.app.ProcessMessages();
  // kPassed may be dispatched by the message box's own loop or by the application's; either way it
  // has to arrive exactly once, and kThrows not at all.
  EXPECT_EQ(seen.dispatched, (std::vector<UINT>{kPassed}));
}

TEST(ApplicationMessageFilterErrors, WithoutAFilterEveryMessageIsDispatched) {
  Observed seen;
  ScopedApplication scope;
  auto* main = scope.app.CreateForm<PlainForm>();
  ObserveDispatch(*main, seen);
  // The same message that the probe filter drops gets through here, so it is the filter that drops
  // it, not the loop.
  PostMessageA(main->Handle(), kDropped, 0, 0);
  PostMessageA(main->Handle(), kPassed, 0, 0);
  scope.app.ProcessMessages();
  EXPECT_EQ(seen.dispatched, (std::vector<UINT>{kDropped, kPassed}));
}
