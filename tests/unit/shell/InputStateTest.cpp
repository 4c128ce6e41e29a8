// Key-down set, full-screen pointer feeding and sprite-bounds parsing.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/InputState.h"

using namespace kestrun::shell;

namespace {

TEST(KeyDownSet, PressReleaseAndRange) {
  KeyDownSet keys;
  for (std::uint32_t k : {0u, 31u, 32u, 65u, 255u}) {
    EXPECT_FALSE(keys.IsDown(k));
    keys.Press(k);
    EXPECT_TRUE(keys.IsDown(k)) << k;
  }
  EXPECT_FALSE(keys.IsDown(33));
  keys.Release(32);
  EXPECT_FALSE(keys.IsDown(32));
  EXPECT_TRUE(keys.IsDown(31));
  keys.Press(256);
  keys.Press(0xFFFFFFFF);
  EXPECT_FALSE(keys.IsDown(256));
}

TEST(KeyDownSet, ConcurrentUpdatesOfOneWordKeepEveryBit) {
  KeyDownSet keys;
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([&keys, t] {
      for (int i = 0; i < 2000; ++i) {
        keys.Press(64 + t);
        keys.Release(64 + t + 4);
      }
    });
  for (auto& th : threads) th.join();
  for (std::uint32_t t = 0; t < 4; ++t) EXPECT_TRUE(keys.IsDown(64 + t));
}

TEST(PointerFeed, SendsOnlyWhenTheCursorMovedAndTheWindowDoesNotKnow) {
  PointerFeed feed;
  struct Tick {
    int sx, sy;
    bool menu;
    int cx, cy, lx, ly;
    bool send;
  } ticks[] = {
      {-1, -21, false, 5, 5, 0, 0, false},   // equals the initial previous position
      {10, 10, false, 5, 5, 0, 0, true},
      {10, 10, false, 5, 5, 0, 0, false},    // not moved since the last tick
      {11, 10, false, 6, 5, 6, 5, false},    // the window already saw that point
      {12, 10, true, 7, 5, 0, 0, false},     // a menu is under the cursor
      {12, 10, false, 7, 5, 0, 0, false},    // remembered even though a menu was there
      {13, 10, false, 8, 5, 0, 0, true},
  };
  for (const Tick& t : ticks) EXPECT_EQ(feed.Tick(t.sx, t.sy, t.menu, t.cx, t.cy, t.lx, t.ly), t.send) << t.sx;
}

TEST(SpriteBoundsText, ParsesDecimalsAndRejectsTheRest) {
  const auto b = ParseSpriteBounds("10", "20.6", " 5 ", "-8.25");
  ASSERT_TRUE(b);
  EXPECT_FLOAT_EQ(b->xMin, 10);
  EXPECT_FLOAT_EQ(b->xMax, 20.6f);
  EXPECT_FLOAT_EQ(b->yMin, 5);
  EXPECT_FLOAT_EQ(b->yMax, -8.25f);
  EXPECT_TRUE(ParseSpriteBounds("1e2", "+3", "0", ".5"));
  for (const char* bad : {"", "undefined", "1,5", "12px", "nan", "inf"})
    EXPECT_FALSE(ParseSpriteBounds(bad, "1", "1", "1")) << bad;
}

}  // namespace
