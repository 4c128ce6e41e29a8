// The main window's message handling on a real window under Wine: what
// reaches the movie and what the default handling gets, gated by the user
// settings; the messages other programs send (from another thread, which
// takes the same inter-thread send path as another process); keyboard
// shortcuts, system commands, sizing and the movie's size in the window.
#include <gtest/gtest.h>
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Win32Wait.h"
#include "shell/MainWindowMessages.h"
#include "shell/MessageRules.h"

using namespace kestrun;
using namespace kestrun::shell;
using namespace std::chrono_literals;
using forms::TMessage;

namespace {

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class FakeMovie final : public MovieControl {
 public:
  bool ready = true;
  bool handles = false;  // what OnWindowMessage answers (S_OK or S_FALSE)
  LRESULT answer = 0;
  std::vector<Seen> forwarded;
  int menuOn = 0, reactivations = 0, uiActivations = 0, invalidations = 0;
  RECT bounds{0, 0, 0, 0};
  bool playing = false;
  std::vector<std::string> calls;

  bool ControlExists() const override { return true; }
  bool WindowlessReady() const override { return ready; }
  bool ForwardMessage(UINT m, WPARAM w, LPARAM l, LRESULT& r) override {
    forwarded.push_back({m, w, l});
    if (handles) r = answer;
    return handles;
  }
  void SetMenu(bool on) override { menuOn += on ? 1 : 0; }
  void ReactivateUi(HWND) override { ++reactivations; }
  void UiActivate() override { ++uiActivations; }
  void InvalidateNotification(HWND) override { ++invalidations; }
  RECT Bounds() const override { return bounds; }
  void SetBounds(const RECT& b) override { bounds = b; }
  bool IsPlaying() override { return playing; }
  void Play() override { calls.push_back("Play"); }
  void Stop() override { calls.push_back("Stop"); }
  void Back() override { calls.push_back("Back"); }
  void Forward() override { calls.push_back("Forward"); }
  void Rewind() override { calls.push_back("Rewind"); }
  void ZoomToWholeStage() override { calls.push_back("ShowAll"); }
  void SetHighQuality() override { calls.push_back("High"); }

  bool Forwarded(UINT m) const {
    return std::any_of(forwarded.begin(), forwarded.end(), [m](const Seen& s) { return s.msg == m; });
  }
};

class FakePaint final : public MoviePaint {
 public:
  bool enabled = false, locked = false;
  int paints = 0, pendingMoves = 0;
  bool OpaqueMode() const override { return false; }
  bool PaintingEnabled() const override { return enabled; }
  void Paint() override {
    ++paints;
    PAINTSTRUCT ps;
    EndPaint(window, (BeginPaint(window, &ps), &ps));
  }
  void CarryOutPendingMove() override { ++pendingMoves; }
  bool MovieSizeLocked() const override { return locked; }
  HWND window = nullptr;
};

class FakeForm final : public MainFormState {
 public:
  HWND window = nullptr;
  bool closing = false;
  int closes = 0, afterShows = 0;
  Rect inner{10, 20, 210, 170};
  HWND Window() const override { return window; }
  bool Closing() const override { return closing; }
  void Close() override { ++closes; }
  Rect InnerRect() const override { return inner; }
  void RunAfterShow() override { ++afterShows; }
};

class RecordingNotifications final : public NotificationSeam {
 public:
  std::vector<std::string> events;
  void Resizing(std::int32_t w, std::int32_t h) override {
    events.push_back("resizing " + std::to_string(w) + "x" + std::to_string(h));
  }
  void Resized() override { events.push_back("resized"); }
};

class MaximizeWatch final : public FullScreenSeam {
 public:
  bool full = false;
  std::vector<bool> requests;
  bool IsFullScreen() const override { return full; }
  void SetFullScreen(bool on) override { requests.push_back(on); }
  Rect MonitorRect() const override { return {0, 0, 1280, 1024}; }
  bool sawMaximizing = false;
  bool GetMinMaxInfo(MINMAXINFO&, bool maximizing) override {
    sawMaximizing = sawMaximizing || maximizing;
    return false;
  }
};

class BarDocking final : public DockingSeam {
 public:
  bool docked = false;
  bool DockedAsBar() const override { return docked; }
  SIZE BarSize() const override { return {120, 600}; }
  bool active = false;
  int dragsBegun = 0, decisions = 0;
  bool Active() const override { return active; }
  void DragBegan() override { ++dragsBegun; }
  void DecideAfterDrag() override { ++decisions; }
};

class MenuRecorder final : public PopupMenuSeam, public TraySeam {
 public:
  std::vector<std::string> calls;
  void OpenAt(POINT) override { calls.push_back("popup"); }
  void Setup() override { calls.push_back("setup"); }
  void ToggleAlwaysOnTop() override { calls.push_back("top"); }
  void ToggleSound() override { calls.push_back("sound"); }
  void ToggleWindowsStartup() override { calls.push_back("startup"); }
  void ToggleMidi() override { calls.push_back("midi"); }
  void RestoreFromTray() override { calls.push_back("restore"); }
  void Minimize() override { calls.push_back("minimize"); }
};

class DragMovement final : public MovementSeam {
 public:
  bool dragging = false, timerExists = false;
  bool buttonUp = false;  // what the next timer step sees of the button
  int starts = 0, ends = 0, steps = 0;
  bool WindowTimerExists() const override { return timerExists; }
  void TimerStep() override {
    ++steps;
    if (buttonUp) dragging = false;
  }
  bool Dragging() const override { return dragging; }
  void StartDrag() override {
    ++starts;
    dragging = true;
  }
  void EndDrag() override {
    ++ends;
    dragging = false;
  }
};

// A real top-level window whose procedure is MainWindowMessages; the
// default handling records what reaches it before DefWindowProc.
class MainWindowTest : public ::testing::Test {
 protected:
  static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<MainWindowTest*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
      self = static_cast<MainWindowTest*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self || !self->messages) return DefWindowProcA(window, msg, w, l);
    self->arrived.push_back({msg, w, l});
    TMessage m{window, msg, w, l, 0};
    self->messages->WindowProc(m);
    return m.result;
  }

  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KestrunMainWindowTest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, wc.lpszClassName, "main", WS_OVERLAPPEDWINDOW, 100, 80, 300, 240, nullptr, nullptr,
                             wc.hInstance, this);
    if (!window) GTEST_SKIP() << "no window (no display?)";
    form.window = window;
    paint.window = window;
    queryId = RegisterWindowMessageA("OrvaneSRunnerSvrMessage");
    Build();
  }

  void Build() {
    MainWindowMessages::Parts parts;
    parts.settings = &settings;
    parts.user = &user;
    parts.form = &form;
    parts.movie = &movie;
    parts.paint = &paint;
    parts.notifications = &notifications;
    parts.fullScreen = &maximizeWatch;
    parts.docking = &docking;
    parts.movement = &movement;
    parts.popupMenu = &menus;
    parts.tray = &menus;
    if (!realKeyState)
      parts.keyHeld = [this](int vk) { return std::find(held.begin(), held.end(), vk) != held.end(); };
    messages = std::make_unique<MainWindowMessages>(parts, [this](TMessage& m) {
      passed.push_back({m.msg, m.wParam, m.lParam});
      if (m.msg == WM_CLOSE) {  // the close sequence is not ours; just note it
        ++closeMessages;
        return;
      }
      m.result = DefWindowProcA(m.window, m.msg, m.wParam, m.lParam);
    });
    messages->SetQueryMessage(queryId);
    messages->SetMovieGeometry(400, 300, 0, 0);
    messages->SetMaximumWindowSize(1280, 1024);
  }

  void TearDown() override {
    if (window) {
      messages.reset();
      // Let the X side finish with a shown window before it goes away.
      ShowWindow(window, SW_HIDE);
      kestrun::testing::PumpMessages();
      DestroyWindow(window);
      kestrun::testing::PumpMessages();
    }
  }

  LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) { return SendMessageA(window, msg, w, l); }
  bool Passed(UINT m) const {
    return std::any_of(passed.begin(), passed.end(), [m](const Seen& s) { return s.msg == m; });
  }
  void Clear() {
    movie.forwarded.clear();
    passed.clear();
  }
  // Sends from another thread while this one keeps its queue running.
  LRESULT SendFromOtherThread(UINT msg, WPARAM w, LPARAM l) {
    std::atomic<bool> done{false};
    LRESULT result = 0;
    std::thread sender([&] {
      result = SendMessageA(window, msg, w, l);
      done = true;
    });
    const bool finished = kestrun::testing::WaitForPumping([&] { return done.load(); }, 5s);
    sender.join();
    EXPECT_TRUE(finished);
    kestrun::testing::PumpMessages();
    return result;
  }

  // Sends from another process (the helper program next to this one) and
  // returns its exit code, the answer.
  DWORD SendFromOtherProcess(UINT msg, WPARAM w, LPARAM l) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder.erase(folder.find_last_of("\\/") + 1);
    std::string command = "\"" + folder + SENDER_EXE + "\" " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " + std::to_string(msg) +
                          " " + std::to_string(static_cast<long long>(w)) + " " +
                          std::to_string(static_cast<long long>(l));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start " << command;
      return 0xFFFFFFFF;
    }
    EXPECT_TRUE(kestrun::testing::WaitForPumping(
        [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 30s));
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    kestrun::testing::PumpMessages();
    return code;
  }

  HWND window = nullptr;
  UINT queryId = 0;
  settings::ProjectorSettings settings;
  FixedUserSettings user;
  FakeForm form;
  FakeMovie movie;
  FakePaint paint;
  RecordingNotifications notifications;
  MaximizeWatch maximizeWatch;
  BarDocking docking;
  DragMovement movement;
  MenuRecorder menus;
  std::vector<int> held;       // the modifier keys the handler sees held,
  bool realKeyState = false;   // unless it reads the system's key state
  std::unique_ptr<MainWindowMessages> messages;
  std::vector<Seen> passed;
  std::vector<Seen> arrived;  // everything the window procedure received
  int closeMessages = 0;
};

// Under Wine without a window manager, maximizing a window after another
// top-level window of the process was destroyed trips an X error in the
// driver, so this test runs itself again in a fresh process of its own.
constexpr const char* kFreshProcessVariable = "KESTRUN_MAINWINDOW_FRESH_PROCESS";

// Runs the current test again in a new process; true in the parent (the
// caller then returns), with the child's result checked.
bool RunInFreshProcess() {
  char value[8] = {};
  if (GetEnvironmentVariableA(kFreshProcessVariable, value, sizeof value)) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string command =
      std::string("\"") + path + "\" --gtest_filter=" + info->test_suite_name() + "." + info->name();
  SetEnvironmentVariableA(kFreshProcessVariable, "1");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA(kFreshProcessVariable, nullptr);
  EXPECT_TRUE(started) << command;
  if (!started) return true;
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u) << "the test failed in its own process";
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

TEST_F(MainWindowTest, MaximizeSetsTheFlagWhileRunningAndIsIgnoredWhenMaximized) {
  if (RunInFreshProcess()) return;
  ShowWindow(window, SW_SHOWNOACTIVATE);
  Send(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_TRUE(maximizeWatch.sawMaximizing);
  EXPECT_FALSE(messages->MaximizeInProgress());
  MSG posted;
  EXPECT_TRUE(PeekMessageA(&posted, window, message::Maximized, message::Maximized, PM_REMOVE));
  Clear();
  Send(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(Passed(WM_SYSCOMMAND));
}

// --- other programs ---------------------------------------------------------

TEST_F(MainWindowTest, QueryMessageAnswersLettersAndInnerCornersOnScreen) {
  POINT topLeft{form.inner.left, form.inner.top}, bottomRight{form.inner.right, form.inner.bottom};
  ClientToScreen(window, &topLeft);
  ClientToScreen(window, &bottomRight);
  const LRESULT letters = SendFromOtherThread(queryId, 0, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&letters), 4), "VSKE");
  EXPECT_EQ(SendFromOtherThread(queryId, 1, 0), topLeft.x);
  EXPECT_EQ(SendFromOtherThread(queryId, 1, 1), bottomRight.x);
  EXPECT_EQ(SendFromOtherThread(queryId, 1, 2), topLeft.y);
  EXPECT_EQ(SendFromOtherThread(queryId, 1, 3), bottomRight.y);
  EXPECT_EQ(SendFromOtherThread(queryId, 1, 4), -1);
  EXPECT_EQ(SendFromOtherThread(queryId, 5, static_cast<LPARAM>(-5)), -1);  // the menu filter's probe
  EXPECT_FALSE(movie.Forwarded(queryId));  // answered before anything else
}

TEST_F(MainWindowTest, PrivateMessagesFromAnotherProcess) {
  EXPECT_EQ(SendFromOtherProcess(queryId, 0, 0), DWORD(kIdentificationAnswer));
  EXPECT_EQ(SendFromOtherProcess(message::WindowHandleQuery, 0, 0),
            static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(window)));
  EXPECT_EQ(SendFromOtherProcess(message::AliveQuery, 0, 0), 1u);
  SendFromOtherProcess(message::KeyPress, 'M', 0);
  EXPECT_TRUE(movie.Forwarded(WM_KEYUP));
  SendFromOtherProcess(message::CloseRequest, 3, 0);
  EXPECT_EQ(closeMessages, 0);
  SendFromOtherProcess(message::CloseRequest, 0, 0);
  EXPECT_EQ(closeMessages, 1);
}

TEST_F(MainWindowTest, HandleAndAliveQueriesAnswerOtherPrograms) {
  EXPECT_EQ(SendFromOtherThread(message::WindowHandleQuery, 0, 0), reinterpret_cast<LRESULT>(window));
  EXPECT_EQ(SendFromOtherThread(message::AliveQuery, 0, 0), 1);
  movie.ready = false;  // also before the movie exists
  EXPECT_EQ(SendFromOtherThread(message::AliveQuery, 7, 9), 1);
}

TEST_F(MainWindowTest, CloseRequestClosesOnceOnlyWithWParamZeroAndNotWhileClosing) {
  SendFromOtherThread(message::CloseRequest, 1, 0);
  EXPECT_EQ(closeMessages, 0);
  SendFromOtherThread(message::CloseRequest, 0, 0);
  EXPECT_EQ(closeMessages, 1);
  form.closing = true;
  SendFromOtherThread(message::CloseRequest, 0, 0);
  PostMessageA(window, message::CloseRequest, 0, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 1);
  EXPECT_FALSE(movie.Forwarded(message::CloseRequest));
}

TEST_F(MainWindowTest, KeyPressFromOtherProgramReachesMovieOnlyWithKeyboardInteractionAndAValidKey) {
  SendFromOtherThread(message::KeyPress, 'K', 0x00250001);
  std::vector<UINT> keys;
  for (const Seen& s : movie.forwarded)
    if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP) {
      keys.push_back(s.msg);
      EXPECT_EQ(s.wParam, WPARAM('K'));
      EXPECT_EQ(s.lParam, 0x00250001);
    }
  EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  EXPECT_FALSE(messages->KeysDown().IsDown('K'));  // pressed and released again

  for (WPARAM hostile : {WPARAM(0), WPARAM(255), WPARAM(0x10041), WPARAM(-1)}) {
    Clear();
    SendFromOtherThread(message::KeyPress, hostile, 0);
    EXPECT_FALSE(movie.Forwarded(WM_KEYDOWN)) << hostile;
  }
  user.keyboard = false;
  Clear();
  SendFromOtherThread(message::KeyPress, 'K', 0);
  EXPECT_FALSE(movie.Forwarded(WM_KEYDOWN));
}

TEST_F(MainWindowTest, AfterShowRunsOnceForTheFirstPaintNotForCopiesFromElsewhere) {
  PostMessageA(window, message::AfterShow, 0, 0);  // before any paint: a stranger's post
  kestrun::testing::PumpMessages();
  EXPECT_EQ(form.afterShows, 0);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  paint.enabled = true;
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return form.afterShows == 1; }, 3s));
  EXPECT_TRUE(messages->Painted());
  EXPECT_GE(paint.paints, 1);
  const int paintsBefore = paint.paints;
  PostMessageA(window, message::AfterShow, 0, 0);
  InvalidateRect(window, nullptr, FALSE);
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return paint.paints > paintsBefore; }, 3s));
  EXPECT_EQ(form.afterShows, 1);
}

// --- forwarding to the movie ---------------------------------------------------

struct ForwardCase {
  const char* name;
  bool mouse, keyboard, displayRight, ready;
  UINT msg;
  WPARAM wParam;
  bool forwarded, passedOn;
};

class ForwardingTest : public MainWindowTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(ForwardingTest, MessageGoesWhereTheSettingsSay) {
  const ForwardCase& c = GetParam();
  user.mouse = c.mouse;
  user.keyboard = c.keyboard;
  user.displayRight = c.displayRight;
  movie.ready = c.ready;
  Clear();
  Send(c.msg, c.wParam, MAKELPARAM(40, 50));
  EXPECT_EQ(movie.Forwarded(c.msg), c.forwarded);
  EXPECT_EQ(Passed(c.msg), c.passedOn);
}

INSTANTIATE_TEST_SUITE_P(
    Gates, ForwardingTest,
    ::testing::Values(
        ForwardCase{"click", true, true, true, true, WM_LBUTTONDOWN, 0, true, true},
        ForwardCase{"clickMouseOff", false, true, true, true, WM_LBUTTONDOWN, 0, false, false},
        ForwardCase{"moveMouseOff", false, true, true, true, WM_MOUSEMOVE, 0, false, false},
        ForwardCase{"rightClick", true, true, true, true, WM_RBUTTONDOWN, 0, true, true},
        ForwardCase{"rightClickDisplayRightOff", true, true, false, true, WM_RBUTTONUP, 0, false, true},
        ForwardCase{"key", true, true, true, true, WM_KEYDOWN, 'A', true, true},
        ForwardCase{"keyKeyboardOff", true, false, true, true, WM_KEYDOWN, 'A', false, false},
        ForwardCase{"charKeyboardOff", true, false, true, true, WM_CHAR, 'a', false, false},
        ForwardCase{"keyMouseOff", false, true, true, true, WM_KEYDOWN, 'A', true, true},
        ForwardCase{"noMovieYet", true, true, true, false, WM_LBUTTONDOWN, 0, false, true},
        ForwardCase{"hitTest", true, true, true, true, WM_NCHITTEST, 0, false, true},
        ForwardCase{"eraseNeverErases", true, true, true, true, WM_ERASEBKGND, 0, false, false},
        ForwardCase{"sysCommandPassedOn", true, true, true, true, WM_SYSCOMMAND, 1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, MovieHandledMessagesAreNotPassedOnAndSetCursorAnswersTrue) {
  movie.handles = true;
  movie.answer = 5;
  EXPECT_EQ(Send(WM_MOUSEMOVE, 0, MAKELPARAM(3, 4)), 5);
  EXPECT_FALSE(Passed(WM_MOUSEMOVE));
  EXPECT_EQ(messages->LastMousePosition().x, 3);
  EXPECT_EQ(messages->LastMousePosition().y, 4);
  EXPECT_EQ(Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), -1);
  Clear();
  Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE));
  EXPECT_FALSE(movie.Forwarded(WM_SETCURSOR));  // outside the client area: not the movie's
  EXPECT_TRUE(Passed(WM_SETCURSOR));
}

TEST_F(MainWindowTest, RightButtonTurnsMenuOnAndActivationReactivatesMovie) {
  Send(WM_RBUTTONDOWN, 0, 0);
  EXPECT_EQ(movie.menuOn, 1);
  Send(WM_ACTIVATE, WA_ACTIVE, 0);
  kestrun::testing::PumpMessages();
  EXPECT_GE(movie.reactivations, 1);
  const int before = movie.reactivations;
  Send(WM_ACTIVATE, WA_INACTIVE, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(movie.reactivations, before);
}

TEST_F(MainWindowTest, KeyDownSetFollowsKeysThatReachTheHandler) {
  Send(WM_KEYDOWN, 'Z', 0);
  Send(WM_KEYDOWN, VK_SHIFT, 0);
  EXPECT_TRUE(messages->KeysDown().IsDown('Z'));
  EXPECT_TRUE(messages->KeysDown().IsDown(VK_SHIFT));
  Send(WM_KEYUP, 'Z', 0);
  EXPECT_FALSE(messages->KeysDown().IsDown('Z'));
  EXPECT_TRUE(messages->KeysDown().IsDown(VK_SHIFT));
  user.keyboard = false;
  Send(WM_KEYDOWN, 'Y', 0);
  EXPECT_FALSE(messages->KeysDown().IsDown('Y'));
}

TEST_F(MainWindowTest, KeyTranslationsBeforeTheMovie) {
  Send(WM_CHAR, 3, 0);  // Ctrl+C in a text field
  ASSERT_FALSE(movie.forwarded.empty());
  EXPECT_EQ(movie.forwarded.back().msg, UINT(WM_COMMAND));
  EXPECT_EQ(movie.forwarded.back().wParam, WPARAM(0xE122));

  Clear();
  Send(WM_SYSKEYDOWN, VK_F10, 1 << 29);  // F10 without Alt held: an ordinary key
  ASSERT_FALSE(movie.forwarded.empty());
  EXPECT_EQ(movie.forwarded.back().msg, UINT(WM_KEYDOWN));
  EXPECT_EQ(movie.forwarded.back().lParam & (1 << 29), 0);

  Clear();
  settings.BlockTabKey = 1;
  EXPECT_EQ(Send(WM_KEYDOWN, VK_TAB, 0), 1);
  EXPECT_FALSE(movie.Forwarded(WM_KEYDOWN));
  EXPECT_TRUE(messages->KeysDown().IsDown(VK_TAB));  // still recorded as down
}

TEST_F(MainWindowTest, ApplicationFilterDropsKeysWithoutCodeInARealLoop) {
  PostMessageA(window, WM_KEYDOWN, 0, 0);
  PostMessageA(window, WM_KEYDOWN, 'B', 0);
  PostMessageA(window, WM_KEYUP, 0, 0);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (MainWindowMessages::ApplicationFilter(msg)) continue;
    DispatchMessageA(&msg);
  }
  std::vector<WPARAM> keys;
  for (const Seen& s : movie.forwarded)
    if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP) keys.push_back(s.wParam);
  EXPECT_EQ(keys, std::vector<WPARAM>{'B'});
}

// --- keyboard shortcuts -------------------------------------------------------

TEST_F(MainWindowTest, EscapeClosesOnlyWithCloseOnEscape) {
  Send(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(form.closes, 0);
  EXPECT_TRUE(movie.Forwarded(WM_KEYDOWN));
  Clear();
  settings.CloseOnEscape = 1;
  Send(WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(form.closes, 1);
  EXPECT_FALSE(movie.Forwarded(WM_KEYDOWN));
}

TEST_F(MainWindowTest, AltF4IsSwallowedOnlyWithBlockAltF4) {
  held = {VK_MENU};
  const LPARAM altDown = (1 << 29) | 1;
  settings.BlockAltF4 = 1;
  Send(WM_SYSKEYDOWN, VK_F4, altDown);
  EXPECT_FALSE(movie.Forwarded(WM_SYSKEYDOWN));
  EXPECT_FALSE(Passed(WM_SYSKEYDOWN));
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 0);

  settings.BlockAltF4 = 0;
  Send(WM_SYSKEYDOWN, VK_F4, altDown);
  EXPECT_TRUE(movie.Forwarded(WM_SYSKEYDOWN));  // the movie sees Alt+F4 first,
  EXPECT_TRUE(Passed(WM_SYSKEYDOWN));           // then the system turns it into a close
  kestrun::testing::WaitForPumping([&] { return closeMessages > 0; }, 2s);
  EXPECT_EQ(closeMessages, 1);
}

TEST_F(MainWindowTest, CtrlShortcutsActOnlyWhenAllowed) {
  held = {VK_CONTROL};
  Send(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(movie.calls.empty());
  settings.AllowedShortcutIds[0] = shortcut::Rewind;
  settings.AllowedShortcutIds[1] = shortcut::PlayStop;
  settings.AllowedShortcutIds[2] = shortcut::Quit;
  settings.AllowedShortcutCount = 2;
  Send(WM_KEYDOWN, VK_RETURN, 0);
  movie.playing = true;
  Send(WM_KEYDOWN, VK_RETURN, 0);
  Send(WM_KEYDOWN, 'R', 0);
  Send(WM_KEYDOWN, 'Q', 0);  // beyond the allowed count
  held = {VK_CONTROL, VK_SHIFT};
  Send(WM_KEYDOWN, 'R', 0);  // another modifier held
  EXPECT_EQ(movie.calls, (std::vector<std::string>{"Play", "Stop", "Rewind"}));
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 0);
  settings.AllowedShortcutCount = 3;
  held = {VK_CONTROL};
  Send(WM_KEYDOWN, 'Q', 0);
  kestrun::testing::WaitForPumping([&] { return closeMessages > 0; }, 2s);
  EXPECT_EQ(closeMessages, 1);
}

// --- system commands, sizing, movie size -----------------------------------------

TEST_F(MainWindowTest, SystemCommandsRefusedByTheSettings) {
  settings.BlockScreenSaver = 1;
  settings.BlockTaskSwitch = 1;
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE, 0), -1);
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_TASKLIST, 0), -1);
  EXPECT_FALSE(Passed(WM_SYSCOMMAND));
  Send(WM_SYSCOMMAND, SC_SCREENSAVE | 0xF0000, 0);  // compared on the low 16 bits
  EXPECT_FALSE(Passed(WM_SYSCOMMAND));
  Send(WM_SYSCOMMAND, SC_SCREENSAVE + 2, 0);  // low bits set: not the command
  EXPECT_TRUE(Passed(WM_SYSCOMMAND));
  settings.BlockScreenSaver = 0;
  Clear();
  Send(WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  EXPECT_TRUE(Passed(WM_SYSCOMMAND));
}

struct SizingCase {
  const char* name;
  int keepAspect;
  WPARAM edge;
  RECT proposed, expected;
};

class SizingTest : public MainWindowTest, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(SizingTest, ProposedRectangleFollowsTheRules) {
  const SizingCase& c = GetParam();
  settings.KeepAspectRatio = c.keepAspect;
  RECT r = c.proposed;
  Send(WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, c.expected.left);
  EXPECT_EQ(r.top, c.expected.top);
  EXPECT_EQ(r.right, c.expected.right);
  EXPECT_EQ(r.bottom, c.expected.bottom);
}

// Movie 400 x 300 without frame extras, desktop 1280 x 1024.
INSTANTIATE_TEST_SUITE_P(
    Rules, SizingTest,
    ::testing::Values(SizingCase{"rightKeepsFourThree", 1, WMSZ_RIGHT, {100, 100, 900, 400}, {100, 100, 900, 700}},
                      SizingCase{"bottomKeepsFourThree", 1, WMSZ_BOTTOM, {100, 100, 500, 400}, {100, 100, 500, 400}},
                      SizingCase{"rightClampedToDesktop", 1, WMSZ_RIGHT, {0, 0, 1600, 100}, {0, 0, 1280, 960}},
                      SizingCase{"leftNarrowerThan70", 0, WMSZ_LEFT, {100, 100, 130, 300}, {60, 100, 130, 300}},
                      SizingCase{"topLowerThan40", 0, WMSZ_TOP, {100, 290, 300, 300}, {100, 260, 300, 300}},
                      SizingCase{"freeSizeUntouched", 0, WMSZ_BOTTOMRIGHT, {0, 0, 333, 111}, {0, 0, 333, 111}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, DockedBarKeepsItsThicknessOnlyWithADockingFlag) {
  docking.docked = true;
  RECT r{0, 0, 500, 300};
  Send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.right, 500);  // no docking flag: free sizing
  settings.DockAllowedLeft = 1;
  Send(WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 120);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 600);
}

TEST_F(MainWindowTest, DragByMovieStartsOnPressAndDockingDecidesOnRelease) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(movement.starts, 0);  // DragByMovie off
  settings.DragByMovie = 1;
  user.mouse = false;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(movement.starts, 0);  // no mouse interaction: no drag either
  user.mouse = true;
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(movement.starts, 1);
  EXPECT_EQ(docking.dragsBegun, 1);
  EXPECT_TRUE(movie.Forwarded(WM_LBUTTONDOWN));  // the movie still gets the press

  settings.DockAllowedTop = 1;
  docking.active = true;
  Send(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(docking.decisions, 1);
  Send(WM_CANCELMODE);
  EXPECT_GE(movement.ends, 1);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));  // no drag in progress any more
  EXPECT_EQ(docking.decisions, 1);

  // The window timer may see the button up, and end the drag, before the
  // button-up message arrives: the decision still follows that release, once.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ASSERT_TRUE(movement.dragging);
  movement.buttonUp = true;
  Send(WM_TIMER, kWindowTimerId, 0);
  ASSERT_FALSE(movement.dragging);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(docking.decisions, 2);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(docking.decisions, 2);
}

TEST_F(MainWindowTest, WindowTimerStepsMovementAndPaintRearmsIt) {
  Send(WM_TIMER, kWindowTimerId, 0);
  EXPECT_EQ(movement.steps, 1);
  EXPECT_FALSE(movie.Forwarded(WM_TIMER));
  Send(WM_TIMER, 77, 0);  // another timer: the movie's
  EXPECT_EQ(movement.steps, 1);
  EXPECT_TRUE(movie.Forwarded(WM_TIMER));

  ShowWindow(window, SW_SHOWNOACTIVATE);
  paint.enabled = true;
  movement.timerExists = true;
  settings.MovementKind = 0;
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return movement.steps >= 2; }, 3s));
  // The re-armed window timer keeps ticking on its own.
  const int afterPaint = movement.steps;
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return movement.steps > afterPaint; }, 3s));
  KillTimer(window, kWindowTimerId);
}

TEST_F(MainWindowTest, WindowMenuCommandsReachTheirParts) {
  for (WPARAM id : {135, 136, 137, 138, 140, 142, 143, 139}) Send(WM_COMMAND, id, 0);
  Send(WM_COMMAND, 143, reinterpret_cast<LPARAM>(window));  // from a control: not a menu command
  EXPECT_EQ(menus.calls,
            (std::vector<std::string>{"top", "sound", "startup", "midi", "restore", "minimize", "setup"}));
  Send(WM_COMMAND, 141, 0);
  kestrun::testing::WaitForPumping([&] { return closeMessages > 0; }, 2s);
  EXPECT_EQ(closeMessages, 1);
  form.closing = true;
  Send(WM_COMMAND, 141, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 1);
}

TEST_F(MainWindowTest, PrintScreenHotKeyReachesMovieAsKey44) {
  struct Case {
    WPARAM id;
    bool keyboard;
    LPARAM down, up;
    bool sent;
  } cases[] = {{WPARAM(-1), true, 1 << 29, static_cast<LPARAM>(0xE0000000u), true},
               {WPARAM(-2), true, 0, static_cast<LPARAM>(0xC0000000u), true},
               {2, true, 0, static_cast<LPARAM>(0xC0000000u), true},
               {1, true, 0, 0, false},
               {WPARAM(-1), false, 0, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<long long>(k.id));
    user.keyboard = k.keyboard;
    Clear();
    EXPECT_EQ(Send(WM_HOTKEY, k.id, 0), 0);
    std::vector<Seen> keys;
    for (const Seen& s : movie.forwarded)
      if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP) keys.push_back(s);
    ASSERT_EQ(keys.size(), k.sent ? 2u : 0u);
    if (!k.sent) continue;
    EXPECT_EQ(keys[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, WPARAM(VK_SNAPSHOT));
    EXPECT_EQ(keys[0].lParam, k.down);
    EXPECT_EQ(keys[1].msg, UINT(WM_KEYUP));
    EXPECT_EQ(keys[1].lParam, k.up);
  }
}

TEST_F(MainWindowTest, FullScreenMovesMousePointsByTheWindowsOffsetOnTheMonitor) {
  RECT bounds{};
  GetWindowRect(window, &bounds);
  maximizeWatch.full = true;
  Send(WM_MOUSEMOVE, 0, MAKELPARAM(40, 50));
  ASSERT_TRUE(movie.Forwarded(WM_MOUSEMOVE));
  EXPECT_EQ(GET_X_LPARAM(movie.forwarded.back().lParam), 40 + bounds.left);
  EXPECT_EQ(GET_Y_LPARAM(movie.forwarded.back().lParam), 50 + bounds.top);
  EXPECT_EQ(messages->LastMousePosition().x, 40);  // the client point is remembered
  Send(message::FullScreen, 1, 0);
  Send(message::FullScreen, 7, 0);
  EXPECT_EQ(maximizeWatch.requests, (std::vector<bool>{true, false}));
}

TEST_F(MainWindowTest, KeepZOrderAddsNoZOrderUnlessAlwaysOnTop) {
  struct Case {
    int keepZOrder;
    bool alwaysOnTop;
    bool noZOrder;
  } cases[] = {{1, false, true}, {1, true, false}, {0, false, false}};
  for (const Case& k : cases) {
    settings.KeepZOrder = k.keepZOrder;
    user.alwaysOnTop = k.alwaysOnTop;
    WINDOWPOS pos{};
    pos.hwnd = window;
    pos.flags = SWP_NOMOVE | SWP_NOSIZE;
    Send(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    EXPECT_EQ((pos.flags & SWP_NOZORDER) != 0, k.noZOrder) << k.keepZOrder << k.alwaysOnTop;
  }
}

TEST_F(MainWindowTest, SetMovieSizeCentresInInnerRectangleAndNotifies) {
  settings.KeepAspectRatio = 1;
  messages->SetMovieSize(form.inner.Width(), form.inner.Height(), false);  // 200 x 150 already 4:3
  EXPECT_EQ(movie.bounds.left, 10);
  EXPECT_EQ(movie.bounds.top, 20);
  EXPECT_EQ(movie.bounds.right, 210);
  EXPECT_EQ(movie.bounds.bottom, 170);
  EXPECT_EQ(notifications.events, (std::vector<std::string>{"resizing 200x150", "resized"}));

  form.inner = {0, 0, 500, 300};
  messages->SetMovieSize(500, 300, false);  // wider than 4:3: the width shrinks to 400
  EXPECT_EQ(movie.bounds.left, 50);
  EXPECT_EQ(movie.bounds.right, 450);
  EXPECT_EQ(movie.bounds.bottom, 300);

  notifications.events.clear();
  messages->SetMovieSize(500, 300, false);  // same size: nothing
  EXPECT_TRUE(notifications.events.empty());
  messages->SetMovieSize(500, 300, true);  // forced
  EXPECT_EQ(notifications.events.size(), 2u);
  paint.locked = true;
  messages->SetMovieSize(100, 75, true);
  EXPECT_EQ(movie.bounds.right - movie.bounds.left, 400);
}

TEST_F(MainWindowTest, DeactivationClosesOnlyAfterFirstPaintWithCloseOnDeactivate) {
  settings.CloseOnDeactivate = 1;
  Send(WM_ACTIVATEAPP, FALSE, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 0);  // never painted yet
  ShowWindow(window, SW_SHOWNOACTIVATE);
  paint.enabled = true;
  InvalidateRect(window, nullptr, FALSE);
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return messages->Painted(); }, 3s));
  Send(WM_ACTIVATEAPP, TRUE, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 0);
  Send(WM_ACTIVATEAPP, FALSE, 0);
  kestrun::testing::WaitForPumping([&] { return closeMessages > 0; }, 2s);
  EXPECT_EQ(closeMessages, 1);
  form.closing = true;
  Send(WM_ACTIVATEAPP, FALSE, 0);
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 1);
}

TEST_F(MainWindowTest, PrivateMessagesReachTheirParts) {
  Send(message::InvalidateNotification);
  Send(message::PendingMove);
  EXPECT_EQ(movie.invalidations, 1);
  EXPECT_EQ(paint.pendingMoves, 1);
  EXPECT_EQ(Send(message::DialogKey, VK_TAB, 0), 0);
  EXPECT_FALSE(Passed(message::DialogKey));
}

// --- real input from the X server (xdotool), where there is a display ----------

// Real input travels through xdotool, the X server and Wine's X driver; on a
// loaded machine that takes seconds, so the waits are generous.
constexpr auto kInputBound = std::chrono::seconds(20);

class RealInputTest : public MainWindowTest {
 protected:
  void SetUp() override {
    char display[64] = {};
    if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display) ||
        GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "needs an X display and xdotool";
    realKeyState = true;
    MainWindowTest::SetUp();
    if (!window) return;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    if (!kestrun::testing::WaitForPumping([&] { return GetForegroundWindow() == window && GetFocus() == window; }, kInputBound))
      GTEST_SKIP() << "the window does not get the keyboard focus";
    RECT r{};
    GetWindowRect(window, &r);
    // Park the pointer on the window so focus does not follow it elsewhere.
    Xdotool("mousemove " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
    kestrun::testing::WaitForPumping([&] { return Arrived(WM_MOUSEMOVE); }, 3s);
  }

  // Starts xdotool (a Unix program: Wine gives no handle to wait on, so the
  // tests wait for its effect on the window instead).
  static void Xdotool(const std::string& arguments) {
    std::string command = "/usr/bin/xdotool " + arguments;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Only a Windows program comes back with real handles: for a Unix one the
    // thread field holds a value that may be another handle of this process.
    if (pi.hProcess) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }

  bool Arrived(UINT m, WPARAM w) const {
    return std::any_of(arrived.begin(), arrived.end(), [&](const Seen& s) { return s.msg == m && s.wParam == w; });
  }
  bool Arrived(UINT m) const {
    return std::any_of(arrived.begin(), arrived.end(), [&](const Seen& s) { return s.msg == m; });
  }
  bool KeyReachedMovie(UINT m, WPARAM key) const {
    return std::any_of(movie.forwarded.begin(), movie.forwarded.end(),
                       [&](const Seen& s) { return s.msg == m && s.wParam == key; });
  }
};

TEST_F(RealInputTest, TypedKeyReachesMovieAndTheKeyDownSet) {
  bool downWhileHeld = false;
  Xdotool("keydown g");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return KeyReachedMovie(WM_KEYDOWN, 'G'); }, kInputBound));
  downWhileHeld = messages->KeysDown().IsDown('G');
  Xdotool("keyup g");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return KeyReachedMovie(WM_KEYUP, 'G'); }, kInputBound));
  EXPECT_TRUE(downWhileHeld);
  EXPECT_FALSE(messages->KeysDown().IsDown('G'));
  EXPECT_TRUE(KeyReachedMovie(WM_CHAR, 'g'));
}

TEST_F(RealInputTest, TypedKeyStaysAwayFromMovieWithKeyboardInteractionOff) {
  user.keyboard = false;
  Xdotool("key h");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_KEYUP, 'H'); }, kInputBound));
  EXPECT_FALSE(KeyReachedMovie(WM_KEYDOWN, 'H'));
  EXPECT_FALSE(KeyReachedMovie(WM_KEYUP, 'H'));
  EXPECT_FALSE(messages->KeysDown().IsDown('H'));
}

TEST_F(RealInputTest, ClickReachesMovieOnlyWithMouseInteraction) {
  user.mouse = false;
  Xdotool("click 1");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_LBUTTONUP); }, kInputBound));
  EXPECT_FALSE(movie.Forwarded(WM_LBUTTONDOWN));
  user.mouse = true;
  arrived.clear();
  Xdotool("click 1");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_LBUTTONUP); }, kInputBound));
  EXPECT_TRUE(movie.Forwarded(WM_LBUTTONDOWN));
  EXPECT_TRUE(movie.Forwarded(WM_LBUTTONUP));
}

TEST_F(RealInputTest, EscapeClosesWithCloseOnEscape) {
  settings.CloseOnEscape = 1;
  Xdotool("key Escape");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_KEYUP, VK_ESCAPE); }, kInputBound));
  EXPECT_EQ(form.closes, 1);
  EXPECT_FALSE(KeyReachedMovie(WM_KEYDOWN, VK_ESCAPE));
}

TEST_F(RealInputTest, AltF4IsSwallowedWithBlockAltF4AndClosesWithout) {
  settings.BlockAltF4 = 1;
  Xdotool("key alt+F4");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_KEYUP, VK_MENU) || Arrived(WM_SYSKEYUP, VK_MENU); }, kInputBound));
  ASSERT_TRUE(Arrived(WM_SYSKEYDOWN, VK_F4));
  kestrun::testing::PumpMessages();
  EXPECT_EQ(closeMessages, 0);

  settings.BlockAltF4 = 0;
  arrived.clear();
  Xdotool("key alt+F4");
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return closeMessages > 0; }, kInputBound));
}

TEST_F(RealInputTest, CtrlKeysGiveCopyCommandAndAllowedShortcuts) {
  settings.AllowedShortcutIds[0] = shortcut::Rewind;
  settings.AllowedShortcutCount = 1;
  Xdotool("key ctrl+c ctrl+r ctrl+h");
  ASSERT_TRUE(kestrun::testing::WaitForPumping([&] { return Arrived(WM_KEYUP, 'H'); }, kInputBound));
  EXPECT_TRUE(KeyReachedMovie(WM_COMMAND, 0xE122));  // copy, for the movie's text field
  EXPECT_EQ(movie.calls, std::vector<std::string>{"Rewind"});  // Ctrl+H is not allowed
}

}  // namespace

// A composition that forgets a collaborator fails at once instead of a
// window that silently ignores what that collaborator would do.
TEST(MainWindowMessagesParts, EachMissingPartIsRefused) {
  settings::ProjectorSettings settings;
  FixedUserSettings user;
  FakeForm form;
  FakeMovie movie;
  FakePaint paint;
  RecordingNotifications notifications;
  MaximizeWatch fullScreen;
  BarDocking docking;
  DragMovement movement;
  MenuRecorder menus;
  MainWindowMessages::Parts full;
  full.settings = &settings;
  full.user = &user;
  full.form = &form;
  full.movie = &movie;
  full.paint = &paint;
  full.notifications = &notifications;
  full.fullScreen = &fullScreen;
  full.docking = &docking;
  full.movement = &movement;
  full.popupMenu = &menus;
  full.tray = &menus;
  const auto pass = [](TMessage&) {};
  EXPECT_NO_THROW((MainWindowMessages{full, pass}));
  const std::vector<std::function<void(MainWindowMessages::Parts&)>> drops = {
      [](auto& p) { p.settings = nullptr; },   [](auto& p) { p.user = nullptr; },
      [](auto& p) { p.form = nullptr; },       [](auto& p) { p.movie = nullptr; },
      [](auto& p) { p.paint = nullptr; },      [](auto& p) { p.notifications = nullptr; },
      [](auto& p) { p.fullScreen = nullptr; }, [](auto& p) { p.docking = nullptr; },
      [](auto& p) { p.movement = nullptr; },   [](auto& p) { p.popupMenu = nullptr; },
      [](auto& p) { p.tray = nullptr; },
  };
  for (std::size_t i = 0; i < drops.size(); ++i) {
    MainWindowMessages::Parts parts = full;
    drops[i](parts);
    EXPECT_THROW((MainWindowMessages{parts, pass}), std::invalid_argument) << "part " << i;
  }
}
