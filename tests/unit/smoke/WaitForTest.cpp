// The bounded wait every later test relies on: it must stop at its deadline
// and must not miss a condition that becomes true.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "WaitFor.h"

using namespace std::chrono_literals;
using kestrun::testing::WaitFor;

TEST(WaitFor, ReturnsTrueAsSoonAsTheConditionHolds) {
  std::atomic<bool> ready = false;
  std::thread setter([&] {
    std::this_thread::sleep_for(30ms);
    ready = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return ready.load(); }, 5s, 5ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  setter.join();
}

TEST(WaitFor, GivesUpAtTheDeadline) {
  int polls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitFor([&] { ++polls; return false; }, 60ms, 10ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_GE(polls, 2);
}

TEST(WaitFor, RunsTheBetweenStepBetweenPolls) {
  int between = 0;
  int polls = 0;
  EXPECT_TRUE(WaitFor([&] { return ++polls == 3; }, 5s, 1ms, [&] { ++between; }));
  EXPECT_EQ(between, 2);
}
