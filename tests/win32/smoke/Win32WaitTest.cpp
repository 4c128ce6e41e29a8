// Under Wine: a real window receives a posted message while the test waits
// with its queue pumped, and a timer set on the window fires within the bound.
#include <gtest/gtest.h>
#include <windows.h>

#include "Win32Wait.h"

using namespace std::chrono_literals;

namespace {

constexpr UINT kPing = WM_APP + 7;
int g_pings = 0;
int g_ticks = 0;

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing) {
    g_pings += static_cast<int>(wParam);
    return 0;
  }
  if (message == WM_TIMER && wParam == 42) {
    ++g_ticks;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateProbeWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KestrunTestProbe";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "probe", WS_OVERLAPPED, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

}  // namespace

TEST(Win32Wait, DeliversPostedMessagesWhileWaiting) {
  HWND window = CreateProbeWindow();
  ASSERT_NE(window, nullptr);
  g_pings = 0;
  ASSERT_TRUE(PostMessageA(window, kPing, 5, 0));
  EXPECT_TRUE(kestrun::testing::WaitForPumping([] { return g_pings == 5; }, 5s));
  DestroyWindow(window);
}

TEST(Win32Wait, WindowTimersFireWithinTheBound) {
  HWND window = CreateProbeWindow();
  ASSERT_NE(window, nullptr);
  g_ticks = 0;
  ASSERT_NE(SetTimer(window, 42, 15, nullptr), 0u);
  EXPECT_TRUE(kestrun::testing::WaitForPumping([] { return g_ticks >= 3; }, 5s));
  KillTimer(window, 42);
  DestroyWindow(window);
}

TEST(Win32Wait, ReportsTimeoutWhenNothingArrives) {
  EXPECT_FALSE(kestrun::testing::WaitForPumping([] { return false; }, 50ms));
}
