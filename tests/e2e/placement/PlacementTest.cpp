// Real projectors under Wine, watched from outside: where the window goes on
// its monitor, fullscreen and back, the position kept in the registry from
// one run to the next, and the monitor chosen on the command line.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WaitFor.h"
#include "Win32Wait.h"
#include "e2e/Process.h"
#include "e2e/Projector.h"
#include "e2e/Screenshot.h"
#include "e2e/Windows.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::BuildUnixPath;
using kestrun::e2e::CaptureScreen;
using kestrun::e2e::ReportAction;
using kestrun::e2e::RegistryString;
using kestrun::e2e::Rgb;
using kestrun::e2e::TextOf;
using kestrun::e2e::WaitForProcessWindow;
using kestrun::testing::WaitFor;
using kestrun::testing::WaitForPumping;
using kestrun::e2e::RunUnixShell;

constexpr auto kBound = 20s;
constexpr UINT kFullScreenMessage = 0x0478;
// The window menu's Restore and Minimize (WM_COMMAND).
constexpr WPARAM kRestoreCommand = 140, kMinimizeCommand = 142;

// A 200 x 150 stage, orange on blue; `frames` is the rest of the timeline.
std::string Movie(const std::string& frames = "show\n") {
  return "movie version=6 width=200 height=150 rate=20 background=#3366cc\n"
         "shape block\n  fill solid #f08020\n  rect 0 0 200 150\nend\n"
         "place block depth=1\n" +
         frames;
}

constexpr char kSettings[] = "OpaqueWindow = 1\nPlayAtStart = 1\nHorizontalPlacement = 2\nVerticalPlacement = 2\n";

RECT WindowRectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

RECT PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

RECT VirtualDesktop() {
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN), y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

bool Near(const Rgb& p, const Rgb& expected, int tolerance = 40) {
  return std::abs(p.r - expected.r) <= tolerance && std::abs(p.g - expected.g) <= tolerance &&
         std::abs(p.b - expected.b) <= tolerance;
}

// The position values a projector keeps under HKCU.
class PositionKey {
 public:
  explicit PositionKey(const std::string& exeName) : key_("Software\\Orvane\\V2\\" + exeName) { Delete(); }
  ~PositionKey() { Delete(); }
  std::optional<std::int32_t> Value(const char* name) const {
    DWORD data = 0, size = sizeof data;
    if (RegGetValueA(HKEY_CURRENT_USER, key_.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return static_cast<std::int32_t>(data);
  }
  void Set(const char* name, std::int32_t value) const {
    const DWORD data = static_cast<DWORD>(value);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
  }
  void Delete() const { RegDeleteKeyA(HKEY_CURRENT_USER, key_.c_str()); }

 private:
  std::string key_;
};

std::string WaitForReport(const std::string& value) {
  std::string report;
  WaitFor(
      [&] {
        report = RegistryString(value).value_or("");
        return !report.empty();
      },
      kBound);
  return report;
}

using Placement = kestrun::e2e::ProjectorTest;

// Message 0x478 takes the window to the whole monitor without its frame,
// with the movie drawn over all of it, and back to the bounds it had.
TEST_F(Placement, FullScreenCoversTheMonitorAndReturnsToTheSavedBounds) {
  const std::string exe = Build("fullmessage", Movie(), std::string(kSettings) + "NoSystemFrame = 0\nSizableFrame = 1\nNoTitleBar = 0\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  const RECT before = WindowRectOf(window);
  const LONG styleBefore = GetWindowLongA(window, GWL_STYLE);
  const RECT monitor = PrimaryMonitor();
  ASSERT_FALSE(Same(before, monitor));

  PostMessageA(window, kFullScreenMessage, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), monitor); }, kBound))
      << "fullscreen bounds " << Text(WindowRectOf(window)) << ", monitor " << Text(monitor);
  const LONG full = GetWindowLongA(window, GWL_STYLE);
  EXPECT_EQ(full & (WS_CAPTION | WS_THICKFRAME), 0) << "no caption or sizing border in fullscreen";
  EXPECT_NE(full & WS_VISIBLE, 0);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, monitor.right - monitor.left) << "the client area is the whole monitor";
  // The movie is drawn over the monitor, not just its old rectangle: the
  // centre of the screen shows the movie's orange.
  const int cx = (monitor.left + monitor.right) / 2, cy = (monitor.top + monitor.bottom) / 2;
  EXPECT_TRUE(WaitFor(
      [&] {
        auto shot = CaptureScreen(BuildUnixPath("e2e-placement-fullscreen"));
        return shot && Near(shot->At(cx, cy), Rgb{0xf0, 0x80, 0x20});
      },
      kBound))
      << "the movie does not fill the monitor";

  PostMessageA(window, kFullScreenMessage, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), before); }, kBound))
      << "back at " << Text(WindowRectOf(window)) << ", was " << Text(before);
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), styleBefore & (WS_CAPTION | WS_THICKFRAME))
      << "the frame comes back";
  CloseAndExpectCleanExit(window);
}

// The menus' Restore while fullscreen leaves fullscreen, back to the
// window's bounds and frame; a window minimized while fullscreen comes back
// the same way, with its application restored. Either way it can go
// fullscreen again.
TEST_F(Placement, RestoreWhileFullScreenLeavesFullScreen) {
  const std::string exe =
      Build("fullrestore", Movie(), std::string(kSettings) + "NoSystemFrame = 0\nSizableFrame = 1\nNoTitleBar = 0\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  HWND application = GetWindow(window, GW_OWNER);
  ASSERT_NE(application, nullptr);
  const RECT before = WindowRectOf(window);
  const RECT monitor = PrimaryMonitor();
  auto windowed = [&] {
    return Same(WindowRectOf(window), before) && (GetWindowLongA(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
  };
  auto enterFullScreen = [&] {
    PostMessageA(window, kFullScreenMessage, 1, 0);
    return WaitFor([&] { return Same(WindowRectOf(window), monitor); }, kBound);
  };

  ASSERT_TRUE(enterFullScreen()) << Text(WindowRectOf(window));
  PostMessageA(window, WM_COMMAND, kRestoreCommand, 0);
  EXPECT_TRUE(WaitFor(windowed, kBound)) << "after Restore at " << Text(WindowRectOf(window)) << ", was "
                                         << Text(before);

  ASSERT_TRUE(enterFullScreen()) << "fullscreen again at " << Text(WindowRectOf(window));
  PostMessageA(window, WM_COMMAND, kMinimizeCommand, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(application) != FALSE && !IsWindowVisible(window); }, kBound));
  PostMessageA(window, WM_COMMAND, kRestoreCommand, 0);
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window) && !IsIconic(application) && windowed(); }, kBound))
      << "visible " << IsWindowVisible(window) << ", application minimized " << IsIconic(application) << ", at "
      << Text(WindowRectOf(window)) << ", was " << Text(before);

  ASSERT_TRUE(enterFullScreen()) << "fullscreen once more at " << Text(WindowRectOf(window));
  PostMessageA(window, kFullScreenMessage, 0, 0);
  EXPECT_TRUE(WaitFor(windowed, kBound)) << Text(WindowRectOf(window));
  CloseAndExpectCleanExit(window);
}

// A fullscreen request already waiting when the window is restored from
// minimized runs while the restore redraws the window off the screen: the
// window still ends up covering the monitor, and leaving fullscreen brings
// back its own bounds, not the off-screen ones.
TEST_F(Placement, AFullScreenRequestWaitingAtARestoreFromMinimizedStillCoversTheMonitor) {
  const std::string exe = Build("restorefull", Movie(), kSettings);
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  HWND application = GetWindow(window, GW_OWNER);
  ASSERT_NE(application, nullptr);
  const RECT before = WindowRectOf(window);
  const RECT monitor = PrimaryMonitor();
  PostMessageA(window, WM_COMMAND, kMinimizeCommand, 0);
  ASSERT_TRUE(WaitFor([&] { return IsIconic(application) != FALSE; }, kBound));
  PostMessageA(window, WM_COMMAND, kRestoreCommand, 0);
  PostMessageA(window, kFullScreenMessage, 1, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(application) && Same(WindowRectOf(window), monitor); }, kBound))
      << "at " << Text(WindowRectOf(window));
  PostMessageA(window, kFullScreenMessage, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), before); }, kBound))
      << "at " << Text(WindowRectOf(window)) << ", was " << Text(before);
  CloseAndExpectCleanExit(window);
}

// The placement rules at show, one projector per rule: against the
// monitor's far edges, offsets from its origin, and a bar across the top of
// the work area.
TEST_F(Placement, ThePlacementRulesPlaceTheWindowAtShow) {
  const RECT m = PrimaryMonitor();
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  struct Case {
    const char* name;
    const char* settings;
    RECT expected;
  };
  const Case cases[] = {
      {"farcorner", "HorizontalPlacement = 3\nVerticalPlacement = 3\n",
       RECT{m.right - 200, m.bottom - 150, m.right, m.bottom}},
      {"offsets", "HorizontalPlacement = 0\nVerticalPlacement = 0\nOffsetLeft = 30\nOffsetTop = 40\n",
       RECT{m.left + 30, m.top + 40, m.left + 230, m.top + 190}},
      {"topbar", "HorizontalPlacement = 2\nVerticalPlacement = 1\nDockAllowedTop = 1\nDockThickness = 60\n",
       RECT{work.left, work.top, work.right, work.top + 60}},
  };
  for (const Case& c : cases) {
    const std::string exe = Build(c.name, Movie(), std::string("OpaqueWindow = 1\nPlayAtStart = 1\n") + c.settings);
    ASSERT_FALSE(exe.empty()) << c.name;
    HWND window = Start(exe);
    ASSERT_NE(window, nullptr) << c.name;
    EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), c.expected); }, kBound))
        << c.name << ": at " << Text(WindowRectOf(window)) << ", expected " << Text(c.expected);
    CloseAndExpectCleanExit(window);
  }
}

// A per-pixel-alpha window in fullscreen draws the movie scaled onto the
// monitor and keeps only its opaque part as the window: the 4:3 stage on a
// 5:4 monitor leaves bands above and below.
TEST_F(Placement, APerPixelAlphaWindowInFullScreenIsTheMoviesOpaquePartOnTheMonitor) {
  const std::string exe = Build("fullalpha", Movie(), "PlayAtStart = 1\nHorizontalPlacement = 2\nVerticalPlacement = 2\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0) << "not a per-pixel-alpha window";
  const RECT m = PrimaryMonitor();
  const int width = m.right - m.left, height = m.bottom - m.top;
  // The stage scaled to fit (show all), centred.
  const double scale = std::min(width / 200.0, height / 150.0);
  const int w = static_cast<int>(200 * scale + 0.5), h = static_cast<int>(150 * scale + 0.5);
  const RECT expected{m.left + (width - w) / 2, m.top + (height - h) / 2, m.left + (width - w) / 2 + w,
                      m.top + (height - h) / 2 + h};
  auto closeTo = [](const RECT& a, const RECT& b) {
    return std::abs(a.left - b.left) <= 2 && std::abs(a.top - b.top) <= 2 && std::abs(a.right - b.right) <= 2 &&
           std::abs(a.bottom - b.bottom) <= 2;
  };
  PostMessageA(window, kFullScreenMessage, 1, 0);
  EXPECT_TRUE(WaitFor([&] { return closeTo(WindowRectOf(window), expected); }, kBound))
      << "fullscreen window " << Text(WindowRectOf(window)) << ", the movie on the monitor " << Text(expected);
  PostMessageA(window, kFullScreenMessage, 0, 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        const RECT r = WindowRectOf(window);
        return r.right - r.left == 200 && r.bottom - r.top == 150;
      },
      kBound))
      << "back at " << Text(WindowRectOf(window));
  CloseAndExpectCleanExit(window);
}

// PermanentFullScreen: the window shows fullscreen and stays so when asked
// to leave (the request is sent, so it has been handled when the call
// returns).
TEST_F(Placement, APermanentFullScreenWindowCannotLeave) {
  const std::string exe = Build("permanent", Movie(), std::string(kSettings) + "PermanentFullScreen = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  const RECT monitor = PrimaryMonitor();
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), monitor); }, kBound))
      << "shown at " << Text(WindowRectOf(window));
  DWORD_PTR ignored = 0;
  ASSERT_NE(SendMessageTimeoutA(window, kFullScreenMessage, 0, 0, SMTO_NORMAL, 10000, &ignored), 0);
  EXPECT_TRUE(Same(WindowRectOf(window), monitor)) << "left fullscreen: " << Text(WindowRectOf(window));
  CloseAndExpectCleanExit(window);
}

// Ctrl+F, where the builder allows it, goes fullscreen and back, typed as a
// person types it (the pointer over the window: X gives keys to the window
// under the pointer when no window manager runs).
TEST_F(Placement, CtrlFTogglesFullScreen) {
  const std::string exe =
      Build("ctrlf", Movie(), std::string(kSettings) + "AllowedShortcutIds = [20048]\nAllowedShortcutCount = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  const RECT before = WindowRectOf(window);
  const RECT monitor = PrimaryMonitor();
  auto press = [&](const RECT& over) {
    RunUnixShell("xdotool mousemove " + std::to_string((over.left + over.right) / 2) + " " +
                     std::to_string((over.top + over.bottom) / 2),
                 30s);
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
    ASSERT_TRUE(WaitForPumping([&] { return GetForegroundWindow() == window; }, kBound)) << "not the foreground";
    const auto status = RunUnixShell("xdotool key ctrl+f", 30s);
    ASSERT_TRUE(status.has_value() && *status == 0) << "xdotool failed";
  };
  press(before);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), monitor); }, kBound))
      << "after Ctrl+F at " << Text(WindowRectOf(window));
  press(monitor);
  EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), before); }, kBound))
      << "after the second Ctrl+F at " << Text(WindowRectOf(window));
  CloseAndExpectCleanExit(window);
}

// The movie's own commands: "fullscreen" "true", then "togglefullscreen";
// each frame after a command reports the window rectangle it sees.
TEST_F(Placement, MovieCommandsEnterAndLeaveFullScreen) {
  const std::string movie = Movie(
      "show\n"
      "action fscommand \"fullscreen\" \"true\"\nshow\n"
      "action fscommand \"fas.win.getrect\" \"l,t,r,b\"\nshow\n" +
      ReportAction("full", {"l", "t", "r", "b"}) + "\nshow\n" +
      "action fscommand \"togglefullscreen\" \"\"\nshow\n"
      "action fscommand \"fas.win.getrect\" \"l,t,r,b\"\nshow\n" +
      ReportAction("windowed", {"l", "t", "r", "b"}) + "\naction stop\nshow\n");
  const std::string exe = Build("fullcommands", movie, kSettings);
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  const RECT monitor = PrimaryMonitor();
  const std::string windowed = WaitForReport("windowed");
  const std::string full = RegistryString("full").value_or("");
  auto dashed = [](const RECT& r) {
    return std::to_string(r.left) + "-" + std::to_string(r.top) + "-" + std::to_string(r.right) + "-" +
           std::to_string(r.bottom);
  };
  EXPECT_EQ(full, dashed(monitor));
  const RECT now = WindowRectOf(window);
  EXPECT_EQ(windowed, dashed(now));
  EXPECT_EQ(now.right - now.left, 200);
  EXPECT_EQ(now.bottom - now.top, 150);
  CloseAndExpectCleanExit(window);
}

// Closing leaves fullscreen first and stores the windowed bounds; the next
// run with RememberPosition starts where the last one ended.
TEST_F(Placement, ThePositionSurvivesARestart) {
  PositionKey key("remember.exe");
  const std::string exe = Build("remember", Movie(), std::string(kSettings) + "RememberPosition = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  SetWindowPos(window, nullptr, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(WaitFor([&] { return WindowRectOf(window).left == 123; }, kBound));
  PostMessageA(window, kFullScreenMessage, 1, 0);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), PrimaryMonitor()); }, kBound));
  CloseAndExpectCleanExit(window);

  EXPECT_EQ(key.Value("FormMaximized"), std::optional<std::int32_t>(0));
  EXPECT_EQ(key.Value("FormLeft"), std::optional<std::int32_t>(123));
  EXPECT_EQ(key.Value("FormTop"), std::optional<std::int32_t>(77));
  EXPECT_EQ(key.Value("FormWidth"), std::optional<std::int32_t>(200));
  EXPECT_EQ(key.Value("FormHeight"), std::optional<std::int32_t>(150));
  EXPECT_EQ(key.Value("FormEdge"), std::optional<std::int32_t>(5)) << "floating, as every window starts";
  EXPECT_EQ(key.Value("Float_FormRight").value_or(0) - key.Value("Float_FormLeft").value_or(0), 200);
  EXPECT_EQ(key.Value("Float_FormBottom").value_or(0) - key.Value("Float_FormTop").value_or(0), 150);

  window = Start(exe);
  ASSERT_NE(window, nullptr);
  const RECT again = WindowRectOf(window);
  EXPECT_EQ(again.left, 123);
  EXPECT_EQ(again.top, 77);
  EXPECT_EQ(again.right - again.left, 200);
  CloseAndExpectCleanExit(window);
}

// A desktop bar of the test's own: where the shell would put a bar at the
// top, below the strips other bars hold.
class ProbeBar {
 public:
  ProbeBar() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KestrunTestProbeBar";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(WS_EX_NOACTIVATE, wc.lpszClassName, "probe", WS_POPUP, 0, 500, 100, 30, nullptr,
                              nullptr, wc.hInstance, nullptr);
    data_.cbSize = sizeof data_;
    data_.hWnd = window_;
    data_.uCallbackMessage = WM_APP;
    registered_ = window_ && SHAppBarMessage(ABM_NEW, &data_);
  }
  ~ProbeBar() {
    if (registered_) SHAppBarMessage(ABM_REMOVE, &data_);
    if (window_) DestroyWindow(window_);
  }
  bool Registered() const { return registered_; }
  LONG TopOfNewBar() {
    APPBARDATA q = data_;
    q.uEdge = ABE_TOP;
    q.rc = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), 30};
    SHAppBarMessage(ABM_QUERYPOS, &q);
    return q.rc.top;
  }

 private:
  HWND window_ = nullptr;
  APPBARDATA data_{};
  bool registered_ = false;
};

// A bar moved to the top edge docks there; closing stores the edge and the
// size it floated at, and the next run comes back docked, holding its strip
// of the screen again.
TEST_F(Placement, ADockedBarComesBackDockedAfterARestart) {
  PositionKey key("dockremember.exe");
  const std::string exe = Build("dockremember", Movie(),
                                std::string(kSettings) +
                                    "RememberPosition = 1\nDockAllowedTop = 1\nDockThickness = 40\n"
                                    "OffsetLeft = 300\nOffsetTop = 300\n");
  ASSERT_FALSE(exe.empty());
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const RECT bar{0, 0, screenWidth, 40};
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return WindowRectOf(window).top == 300; }, kBound)) << Text(WindowRectOf(window));
  // A move of the system's, as a drag of the title bar makes it, that ends
  // 10 pixels below the top.
  SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
  SetWindowPos(window, nullptr, 300, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), bar); }, kBound))
      << "docked at " << Text(WindowRectOf(window));
  CloseAndExpectCleanExit(window);

  EXPECT_EQ(key.Value("FormEdge"), std::optional<std::int32_t>(1)) << "the top edge";
  EXPECT_EQ(key.Value("FormTop"), std::optional<std::int32_t>(0));
  EXPECT_EQ(key.Value("FormHeight"), std::optional<std::int32_t>(40));
  EXPECT_EQ(key.Value("Float_FormRight").value_or(0) - key.Value("Float_FormLeft").value_or(0), 200)
      << "it floats at the movie's width once it leaves the edge";
  EXPECT_EQ(key.Value("Float_FormBottom").value_or(0) - key.Value("Float_FormTop").value_or(0), 150);

  {
    ProbeBar probe;
    ASSERT_TRUE(probe.Registered());
    ASSERT_EQ(probe.TopOfNewBar(), 0) << "the strip is given back at exit";
  }
  window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), bar); }, kBound))
      << "after the restart at " << Text(WindowRectOf(window));
  // The shell keeps a bar out of the strips of the bars registered before it.
  ProbeBar probe;
  ASSERT_TRUE(probe.Registered());
  EXPECT_TRUE(WaitFor([&] { return probe.TopOfNewBar() == 40; }, kBound))
      << "the strip is not held again: a new bar would go to " << probe.TopOfNewBar();
  CloseAndExpectCleanExit(window);
}

// A bar restored at its edge floats at the saved floating rectangle's size
// when it is dragged away, and that is the edge and rectangle saved next.
TEST_F(Placement, ARestoredBarDraggedAwayFloatsAtTheSavedFloatingSize) {
  PositionKey key("floatsaved.exe");
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const std::pair<const char*, std::int32_t> values[] = {
      {"FormMaximized", 0},     {"FormLeft", 0},        {"FormTop", 0},           {"FormWidth", screenWidth},
      {"FormHeight", 40},       {"FormEdge", 1},        {"Float_FormLeft", 100},  {"Float_FormTop", 200},
      {"Float_FormRight", 400}, {"Float_FormBottom", 300}};
  for (const auto& [name, value] : values) key.Set(name, value);
  const std::string exe = Build("floatsaved", Movie(),
                                std::string(kSettings) +
                                    "RememberPosition = 1\nDockAllowedTop = 1\nDockThickness = 40\nLoopMovie = 1\n"
                                    "DragByMovie = 1\nDragAnyCursor = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), RECT{0, 0, screenWidth, 40}); }, kBound))
      << "at " << Text(WindowRectOf(window));
  kestrun::e2e::Drag(screenWidth / 2, 20, screenWidth / 2, 400, 30, "0.05");
  EXPECT_TRUE(WaitFor(
      [&] {
        const RECT r = WindowRectOf(window);
        return r.right - r.left == 300 && r.bottom - r.top == 100 && r.top > 300;
      },
      kBound))
      << "dragged to " << Text(WindowRectOf(window));
  const RECT dropped = WindowRectOf(window);
  CloseAndExpectCleanExit(window);
  EXPECT_EQ(key.Value("FormEdge"), std::optional<std::int32_t>(5));
  EXPECT_EQ(key.Value("Float_FormLeft"), std::optional<std::int32_t>(dropped.left));
  EXPECT_EQ(key.Value("Float_FormTop"), std::optional<std::int32_t>(dropped.top));
  EXPECT_EQ(key.Value("Float_FormRight"), std::optional<std::int32_t>(dropped.right));
  EXPECT_EQ(key.Value("FormWidth"), std::optional<std::int32_t>(300));
}

// The saved edge decides, not the saved bounds: an allowed edge docks the
// window there, floating keeps the saved bounds, an edge the builder does
// not allow is ignored.
TEST_F(Placement, TheSavedEdgeDocksTheWindowWhereTheBuilderAllowsIt) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const RECT saved{250, 200, 450, 350};
  struct Case {
    const char* name;
    std::int32_t edge;
    RECT expected;
  };
  const Case cases[] = {
      {"savedtop", 1, RECT{0, 0, screenWidth, 40}},
      {"savedfloating", 5, saved},
      {"savedleft", 0, saved},
  };
  for (const Case& c : cases) {
    PositionKey key(std::string(c.name) + ".exe");
    key.Set("FormMaximized", 0);
    key.Set("FormLeft", saved.left);
    key.Set("FormTop", saved.top);
    key.Set("FormWidth", saved.right - saved.left);
    key.Set("FormHeight", saved.bottom - saved.top);
    key.Set("FormEdge", c.edge);
    const std::string exe = Build(c.name, Movie(),
                                  std::string(kSettings) + "RememberPosition = 1\nDockAllowedTop = 1\nDockThickness = 40\n");
    ASSERT_FALSE(exe.empty()) << c.name;
    HWND window = Start(exe);
    ASSERT_NE(window, nullptr) << c.name;
    EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), c.expected); }, kBound))
        << c.name << ": at " << Text(WindowRectOf(window)) << ", expected " << Text(c.expected);
    CloseAndExpectCleanExit(window);
    EXPECT_EQ(key.Value("FormEdge"), std::optional<std::int32_t>(c.edge == 0 ? 5 : c.edge)) << c.name;
  }
}

// Saved while maximized: only the flag changes, the earlier bounds stay, and
// the next run starts maximized.
TEST_F(Placement, AMaximizedWindowKeepsTheEarlierBoundsAndStartsMaximized) {
  PositionKey key("maximized.exe");
  key.Set("FormLeft", 40);
  key.Set("FormTop", 50);
  key.Set("FormWidth", 200);
  key.Set("FormHeight", 150);
  const std::string exe = Build("maximized", Movie(), std::string(kSettings) + "RememberPosition = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowRectOf(window).left, 40) << "the stored bounds are applied";
  ShowWindow(window, SW_MAXIMIZE);
  ASSERT_TRUE(WaitFor([&] { return IsZoomed(window) != FALSE; }, kBound));
  CloseAndExpectCleanExit(window);
  EXPECT_EQ(key.Value("FormMaximized"), std::optional<std::int32_t>(1));
  EXPECT_EQ(key.Value("FormLeft"), std::optional<std::int32_t>(40));
  EXPECT_EQ(key.Value("FormWidth"), std::optional<std::int32_t>(200));

  window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(WaitFor([&] { return IsZoomed(window) != FALSE; }, kBound)) << "the next run starts maximized";
  CloseAndExpectCleanExit(window);
}

// "/m:all": the rectangle queries and fullscreen use the whole desktop.
TEST_F(Placement, AllMonitorsSpanTheDesktop) {
  const std::string movie = Movie("action fscommand \"getdesktoprectangle\" \"d,l,t,r,b\"\nshow\n" +
                                  ReportAction("desktop", {"d", "l", "t", "r", "b"}) + "\naction stop\nshow\n");
  const std::string exe = Build("allmonitors", movie, std::string(kSettings) + "MonitorNumber = 1\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe, {"/m:all"});
  ASSERT_NE(window, nullptr);
  const RECT desktop = VirtualDesktop();
  EXPECT_EQ(WaitForReport("desktop"), "1-" + std::to_string(desktop.left) + "-" + std::to_string(desktop.top) + "-" +
                                          std::to_string(desktop.right) + "-" + std::to_string(desktop.bottom));
  PostMessageA(window, kFullScreenMessage, 1, 0);
  EXPECT_TRUE(WaitFor([&] { return Same(WindowRectOf(window), desktop); }, kBound))
      << "fullscreen at " << Text(WindowRectOf(window)) << ", desktop " << Text(desktop);
  CloseAndExpectCleanExit(window);
}

struct DialogSearch {
  DWORD processId;
  HWND found;
};

// A monitor number above the count shows its message; once it is answered
// the projector goes on with the builder's MonitorNumber.
TEST_F(Placement, AMonitorNumberTooHighShowsItsMessageAndFallsBack) {
  const int monitors = GetSystemMetrics(SM_CMONITORS);
  const std::string number = std::to_string(monitors + 1);
  const std::string movie = Movie("action fscommand \"getdesktoprectangle\" \"d,l,t,r,b\"\nshow\n" +
                                  ReportAction("desktop", {"d", "l", "t", "r", "b"}) + "\naction stop\nshow\n");
  const std::string exe = Build("toohigh", movie, std::string(kSettings) + "MonitorNumber = 1\n");
  ASSERT_FALSE(exe.empty());
  std::string error;
  ASSERT_TRUE(child_.Start(exe, {"/m:" + number}, &error)) << error;
  HWND dialog = WaitForProcessWindow(child_.Id(), "#32770", 30s);
  ASSERT_NE(dialog, nullptr) << "no message box";
  std::string text;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (kestrun::e2e::ClassNameOf(c) == "Static" && !TextOf(c).empty()) text = TextOf(c);
  EXPECT_EQ(text, "Monitor No. " + number + " not found!");
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);

  HWND window = WaitForProcessWindow(child_.Id(), kestrun::e2e::kMainWindowClass, 30s);
  ASSERT_NE(window, nullptr);
  MONITORINFO first{};
  first.cbSize = sizeof first;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &first));
  const RECT& m = first.rcMonitor;
  EXPECT_EQ(WaitForReport("desktop"), "1-" + std::to_string(m.left) + "-" + std::to_string(m.top) + "-" +
                                          std::to_string(m.right) + "-" + std::to_string(m.bottom))
      << "monitor 1, the builder's choice";
  CloseAndExpectCleanExit(window);
}

// A display-mode request: the screen changes to 640 x 480 where it can, or
// fullscreen covers the monitor at the current mode; either way the mode is
// back as it was once the projector has ended.
TEST_F(Placement, TheDisplayModeChangeFallsBackAndTheModeIsRestored) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  const std::string exe = Build("modechange", Movie(), std::string(kSettings) + "FullScreenDisplayMode = 4\n");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  PostMessageA(window, kFullScreenMessage, 1, 0);
  bool changed = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        const RECT r = WindowRectOf(window);
        changed = GetSystemMetrics(SM_CXSCREEN) == 640 && Same(r, RECT{0, 0, 640, 480});
        return changed || Same(r, RECT{0, 0, width, height});
      },
      kBound))
      << "fullscreen at " << Text(WindowRectOf(window));
  std::printf("display mode %s\n", changed ? "changed to 640 x 480" : "kept: fullscreen at the current mode");
  RecordProperty("displayModeChanged", changed ? "yes" : "no");
  CloseAndExpectCleanExit(window);
  EXPECT_TRUE(WaitFor([&] { return GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height; },
                      kBound))
      << "the screen is " << GetSystemMetrics(SM_CXSCREEN) << " x " << GetSystemMetrics(SM_CYSCREEN);
}

}  // namespace
