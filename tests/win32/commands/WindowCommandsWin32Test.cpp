// The window rows of the direct and prefixed tables on a real window under
// Wine: the channel drives Win32CommandWindow, the test checks the window.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "Win32CommandTestSupport.h"
#include "Win32Wait.h"
#include "commands/CommandChannelWin32.h"
#include "commands/RegistryCommandsWin32.h"
#include "commands/WindowCommandsWin32.h"

using namespace std::chrono_literals;

namespace kestrun::commands {
namespace {

using Replies = std::vector<std::pair<std::string, std::string>>;

// Replies and command arguments are text, so every number compared with them goes through here
// first.
std::string Text(long value) { return std::to_string(value); }

// EnumWindows callback that appends the rectangle of each visible window to the vector passed in
// context. EnumWindows walks top-level windows, so a position in the vector is a position among
// the visible ones. Returning TRUE for skipped windows too keeps the enumeration running to its
// end.
BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
  RECT rect;
  if (IsWindowVisible(window) && GetWindowRect(window, &rect)) {
    reinterpret_cast<std::vector<RECT>*>(context)->push_back(rect);
  }
  return TRUE;
}

// Fixture that joins a command channel to a real window and a map-backed movie. Tests send a
// command by name and then look at the window, at the movie's recorded replies or at the settings,
// without reading any return value from the channel.
class CommandsWindowWin32 : public ::testing::Test {
 protected:
  // One window for the suite: destroying a shown window costs Wine's X11
  // driver a wait of its own, so each test resets the shared one instead.
  static void SetUpTestSuite() { shared = new testing::ProbeWindow("Kestrun commands probe", RECT{200, 150, 520, 390}); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  // Puts the shared window back into a known state: visible, not topmost, at 200,150 with size 320
  // x 240 and with its first caption. The tests rely on these numbers, and the fatal assertion
  // keeps a test body from running without a window.
  void SetUp() override {
    ASSERT_NE(probe.Handle(), nullptr) << "no window could be created (is DISPLAY set?)";
    // HWND_NOTOPMOST also removes a topmost style that an earlier test left behind;
    // StayOnTopAndPlayerBehaviour asserts that it starts without one.
    SetWindowPos(probe.Handle(), HWND_NOTOPMOST, 200, 150, 320, 240, SWP_SHOWWINDOW);
    SetWindowTextA(probe.Handle(), "Kestrun commands probe");
    // Pump first and clear afterwards, so that messages caused by the reset are not mistaken for
    // ones a command posted.
    kestrun::testing::PumpMessages();
    probe.ClearMessages();
  }

  void Send(const std::string& command, const std::string& args) { channel.HandleMovieCommand(command, args); }
  bool IsTopmost() { return (GetWindowLongA(probe.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

  static inline testing::ProbeWindow* shared = nullptr;
  // Binds when the fixture object is constructed. This works because gtest runs SetUpTestSuite,
  // which fills shared, before it constructs the first fixture.
  testing::ProbeWindow& probe = *shared;
  Win32CommandWindow window{probe.Handle()};
  testing::MapMovie movie;
  Win32CommandEffects effects;
  Win32RegistryStore registry;
  LiveSettingsValues settings;
  // Members are initialised in declaration order, so the channel stays below everything it is
  // given. The one movie object fills three of the six places in the first argument.
  CommandChannel channel{{effects, window, movie, movie, registry, movie}, settings.Bind()};
};

// The steps build on each other: each starts from the rectangle the previous one left, so their
// order matters. Moving must keep the 320 x 240 size, and resizing must keep the corner at 10,20,
// which puts the far edges at 10 + 400 = 410 and 20 + 300 = 320.
TEST_F(CommandsWindowWin32, MoveSizeAndBounds) {
  Send("fas.win.setxy", "10,20");
  RECT rect = probe.Rect();
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right - rect.left, 320);
  EXPECT_EQ(rect.bottom - rect.top, 240);

  Send("vuzirada.setsize", "400,300");
  rect = probe.Rect();
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.right, 410);
  EXPECT_EQ(rect.bottom, 320);

  // An argument may be a number or the name of a movie variable. Here l and b are looked up as 30
  // and 290, while 40 and 330 are taken literally.
  movie.variables = {{"l", "30"}, {"b", "290"}};
  Send("fas.win.setrect", "l,40,330,b");
  rect = probe.Rect();
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.top, 40);
  EXPECT_EQ(rect.right, 330);
  EXPECT_EQ(rect.bottom, 290);

  // This form carries a whole command in its argument text, with the inner name separated from the
  // inner arguments by a space.
  Send("veduvedu", "vuzirada.setpos 5,6");
  EXPECT_EQ(probe.Rect().left, 5);
  EXPECT_EQ(probe.Rect().top, 6);
}

TEST_F(CommandsWindowWin32, QueriesAnswerWhatTheWindowReports) {
  Send("fas.win.setrect", "11,22,133,244");
  const RECT rect = probe.Rect();
  Send("fas.win.getrect", "l,t,r,b");
  Send("fas.win.getwh", "w,h");
  Send("getplayerrectangle", "done,pl,pt,pr,pb");
  // The comparison includes the order of the replies. Names are passed as left, top, right, bottom
  // but answered as left, right, top, bottom, and the completion variable comes last, once the
  // values it announces are set.
  EXPECT_EQ(movie.replies, (Replies{{"l", Text(rect.left)},
                                    {"r", Text(rect.right)},
                                    {"t", Text(rect.top)},
                                    {"b", Text(rect.bottom)},
                                    {"w", Text(rect.right - rect.left)},
                                    {"h", Text(rect.bottom - rect.top)},
                                    {"pl", "11"},
                                    {"pr", "133"},
                                    {"pt", "22"},
                                    {"pb", "244"},
                                    {"done", "1"}}));
}

TEST_F(CommandsWindowWin32, CursorAndButtons) {
  SetCursorPos(123, 234);
  POINT cursor;
  // The position is read back instead of assuming 123,234, so the test compares the command with
  // what the system reports even if the cursor landed elsewhere.
  ASSERT_TRUE(GetCursorPos(&cursor));
  Send("vuzirada.getcursorpos", "x,y");
  Send("vuzirada.getmousebuttons", "left,right");
  EXPECT_EQ(movie.replies, (Replies{{"x", Text(cursor.x)}, {"y", Text(cursor.y)}, {"left", "up"}, {"right", "up"}}));
}

TEST_F(CommandsWindowWin32, ShowHideAndCaption) {
  Send("fas.win.hide", "");
  EXPECT_FALSE(IsWindowVisible(probe.Handle()));
  Send("vuzirada.show", "");
  EXPECT_TRUE(IsWindowVisible(probe.Handle()));

  // Everything after the second colon is the caption, including the space inside it.
  Send("exec", "v:setcaption:My Player");
  char caption[64] = {};
  GetWindowTextA(probe.Handle(), caption, sizeof caption);
  EXPECT_STREQ(caption, "My Player");
}

TEST_F(CommandsWindowWin32, StayOnTopAndPlayerBehaviour) {
  ASSERT_FALSE(IsTopmost());
  Send("fas.win.ontop", "true");
  EXPECT_TRUE(IsTopmost());
  EXPECT_TRUE(window.IsStayOnTop());
  Send("vuzirada.stayontop", "false");
  EXPECT_FALSE(IsTopmost());

  // The behaviour name is accepted with capitals and spaces here and in lower case without spaces
  // below. Unlike the two commands above, this one is also checked for its effect on the settings
  // value.
  Send("setplayerbehavior", "Always On Top");
  EXPECT_TRUE(IsTopmost());
  EXPECT_EQ(settings.alwaysOnTop, 1);
  Send("setplayerbehavior", "standardbehavior");
  EXPECT_FALSE(IsTopmost());
  EXPECT_EQ(settings.alwaysOnTop, 0);
}

TEST_F(CommandsWindowWin32, AlwaysAtBottomPutsTheWindowBelowOthers) {
  testing::ProbeWindow other("other", RECT{0, 0, 50, 50});
  // The other window was created later and may lie on top, so the probe is raised first. Otherwise
  // the command could appear to work without moving anything.
  SetWindowPos(probe.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Walks the top-level windows from the top of the z-order down; whichever of the two handles
  // turns up first is the higher one. The answer is false if neither is found.
  const auto above = [&](HWND first, HWND second) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
      if (w == first) return true;
      if (w == second) return false;
    }
    return false;
  };
  ASSERT_TRUE(above(probe.Handle(), other.Handle()));
  Send("setplayerbehavior", "2");
  EXPECT_TRUE(above(other.Handle(), probe.Handle()));
  EXPECT_EQ(settings.keepZOrder, 1);
}

TEST_F(CommandsWindowWin32, MinimizePostsTheTrayMenuCommand) {
  Send("minimize", "");
  // The command message is posted, so it reaches the probe only while messages are pumped. The
  // assertion also guarantees that the search below finds an element to dereference.
  ASSERT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        return std::any_of(probe.Messages().begin(), probe.Messages().end(),
                           [](const testing::ProbeMessage& m) { return m.message == WM_COMMAND; });
      },
      5s));
  const auto& m = *std::find_if(probe.Messages().begin(), probe.Messages().end(),
                                [](const testing::ProbeMessage& m) { return m.message == WM_COMMAND; });
  EXPECT_EQ(m.wParam, 142u);
  EXPECT_EQ(m.lParam, 0);
}

TEST_F(CommandsWindowWin32, WindowListMatchesTheSystemsEnumeration) {
  std::vector<RECT> expected;
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&expected));
  const RECT own = probe.Rect();
  // The own window is found by its rectangle, not its handle. If another window has the same
  // rectangle, the first match still gives the same four replies.
  const auto ownIndex = std::find_if(expected.begin(), expected.end(), [&](const RECT& r) {
                          return EqualRect(&r, &own);
                        }) - expected.begin();
  ASSERT_LT(static_cast<std::size_t>(ownIndex), expected.size());  // our own visible window is listed

  Send("getnrwindows", "done,count");
  EXPECT_EQ(movie.replies, (Replies{{"count", Text(static_cast<long>(expected.size()))}, {"done", "1"}}));
  movie.replies.clear();
  // The command counts windows from 1, while ownIndex counts from 0.
  Send("getwindowrectangle", "ok," + Text(static_cast<long>(ownIndex) + 1) + ",l,t,r,b");
  EXPECT_EQ(movie.replies, (Replies{{"l", Text(own.left)},
                                    {"r", Text(own.right)},
                                    {"t", Text(own.top)},
                                    {"b", Text(own.bottom)},
                                    {"ok", "1"}}));
}

TEST_F(CommandsWindowWin32, MonitorRectanglesAndAlignment) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(probe.Handle(), MONITOR_DEFAULTTONEAREST), &info));
  Send("getdesktoprectangle", "d,l,t,r,b");
  EXPECT_EQ(movie.replies, (Replies{{"l", Text(info.rcMonitor.left)},
                                    {"r", Text(info.rcMonitor.right)},
                                    {"t", Text(info.rcMonitor.top)},
                                    {"b", Text(info.rcMonitor.bottom)},
                                    {"d", "1"}}));

  // Replaces the real monitor with a fixed one of 1000 x 800 whose work area ends at 770, so the
  // expected numbers do not depend on the display.
  window.SetMonitor({0, 0, 1000, 800}, {0, 0, 1000, 770});
  movie.replies.clear();
  Send("getworkarea", "d,l,t,r,b");
  EXPECT_EQ(movie.replies, (Replies{{"l", "0"}, {"r", "1000"}, {"t", "0"}, {"b", "770"}, {"d", "1"}}));

  // Middle centres the 320 wide window at (1000 - 320) / 2 = 340. Bottom aligns with the monitor's
  // edge at 800, not with the work area's edge at 770.
  Send("fas.win.pos", "Middle,Bottom");
  const RECT rect = probe.Rect();
  EXPECT_EQ(rect.left, (1000 - 320) / 2);
  EXPECT_EQ(rect.bottom, 800);
  EXPECT_EQ(rect.right - rect.left, 320);
}

}  // namespace
}  // namespace kestrun::commands
