// The movement behaviours and the window drag on a simulated desktop.
#include "shell/movement/Movement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "SimulatedDesktop.h"

namespace {

using kestrun::shell::Rect;
using kestrun::testing::ScriptedRandom;
using kestrun::testing::SimulatedDesktop;
namespace mv = kestrun::shell::movement;

// Runs the movement code tick by tick against a simulated desktop and compares the toy's
// rectangle, the movement state and the desktop's log with worked values. A test sets the kind,
// the parameters and the toy's place, scripts the random draws, then calls Tick for one movement
// step or TimerStep for a timer beat, which also runs a drag. The settings are pointers into the
// rig, so a changed field reaches a movement that is already built. Draws and cursor must be in
// place before the step that reads them.
struct Rig {
  SimulatedDesktop desk;
  ScriptedRandom random;
  std::int32_t kind = 0, paramA = 5, paramB = 0, paramC = 5;
  bool disabled = false;
  // Declared last because it takes the addresses of the fields above and references to the desktop
  // and the random source, and members are built in declaration order. A copied Rig would still
  // point at the fields of the first one.
  mv::Movement movement{mv::MovementSettings{&kind, &paramA, &paramB, &paramC, &disabled}, desk, desk, desk, random};

  // Takes a corner and a size, while the desktop stores edges. With the default 100 x 100 toy, the
  // work area lets left go up to 900 and top up to 600, which is where the clamped cases below
  // end.
  void Place(std::int32_t left, std::int32_t top, std::int32_t width = 100, std::int32_t height = 100) {
    desk.Toy() = {left, top, left + width, top + height};
  }
};

// --- random jumps --------------------------------------------------------------

struct RandomCase {
  const char* name;
  std::int32_t left, top;
  std::vector<std::int32_t> draws;  // random(18), random(9), random(25), random(25)
  std::int32_t endLeft, endTop;
  const char* report;  // nullptr: no step
};

TEST(MovementRandom, StepsAreClampedToTheWorkAreaAndReportedEvenWhenZero) {
  // A step is its draw minus 12, so 24 gives +12 and 0 gives -12. From 895 the toy would reach
  // 907, is held at 900, and the log shows the 5 pixels really moved. In the corner both steps are
  // cut to nothing, yet "move 0,0" is still logged.
  const RandomCase cases[] = {
      {"corner, draws (0, 0)", 0, 0, {0, 5, 0, 0}, 0, 0, "move 0,0"},
      {"free step", 300, 300, {0, 8, 24, 0}, 312, 288, "move 12,-12"},
      {"clamped at right and bottom", 895, 595, {0, 3, 24, 24}, 900, 600, "move 5,5"},
      {"a draw of 2 skips the tick", 300, 300, {0, 2}, 300, 300, nullptr},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.kind = 1;
    rig.Place(c.left, c.top);
    rig.random.draws.assign(c.draws.begin(), c.draws.end());
    rig.movement.Tick();
    EXPECT_EQ(rig.desk.Toy().left, c.endLeft) << c.name;
    EXPECT_EQ(rig.desk.Toy().top, c.endTop) << c.name;
    // Comparing the whole log with a one-entry list also proves that the tick reported just once.
    if (c.report) EXPECT_EQ(rig.desk.log, std::vector<std::string>{c.report}) << c.name;
    else EXPECT_TRUE(rig.desk.log.empty()) << c.name;
  }
}

TEST(MovementRandom, ADrawOf17ReseedsTheGeneratorFromTheCounter) {
  // 17 is the highest value random(18) can give. Its neighbour 16 and the low end 0 must leave the
  // generator alone. The kind stays 0, so no movement is selected and one scripted draw is enough.
  for (std::int32_t draw : {17, 16, 0}) {
    Rig rig;
    rig.random.draws = {draw};
    rig.movement.Tick();
    EXPECT_EQ(rig.random.reseeds, draw == 17 ? std::vector<std::uint32_t>{12345} : std::vector<std::uint32_t>{})
        << draw;
  }
}

TEST(MovementRandom, TheGeneratorIsUniformOverItsRange) {
  mv::RandomSource random;
  std::vector<int> counts(9, 0);
  // at() throws for an index above 8, so this loop checks the range as well as the spread. 90000
  // draws over 9 values average 10000 each; the standard deviation is about 94, so a tolerance of
  // 500 leaves ample room for chance.
  for (int i = 0; i < 90000; ++i) ++counts.at(random.Below(9));
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);
  // An empty range must give 0 rather than divide by zero.
  EXPECT_EQ(random.Below(0), 0);
}

// --- bouncing --------------------------------------------------------------------

struct BounceCase {
  std::int32_t left, top, stepX, stepY;
  std::int32_t endLeft, endTop, endStepX, endStepY;
  const char* report;
};

TEST(MovementBouncing, TurnsAtTheWorkAreaEdges) {
  // In the first row 898 + 5 passes 900, so the toy stops at 900, the log shows only 2 pixels, and
  // the horizontal step turns to -5 while the vertical one stays. The second row turns on both
  // axes in one tick. A zero step stays zero but is still reported.
  const BounceCase cases[] = {
      {898, 300, 5, 5, 900, 305, -5, 5, "move 2,5"},
      {3, 598, -5, 5, 0, 600, 5, -5, "move -3,2"},
      {400, 2, 0, -5, 400, 0, 0, 5, "move 0,-2"},
      {400, 300, 0, 0, 400, 300, 0, 0, "move 0,0"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.kind = 3;
    rig.Place(c.left, c.top);
    // Tick uses the steps as they stand in the state, so they are written directly here; the
    // starting speed is covered by the next test.
    rig.movement.State().stepX = c.stepX;
    rig.movement.State().stepY = c.stepY;
    rig.movement.Tick();
    EXPECT_EQ(rig.desk.Toy().left, c.endLeft) << c.report;
    EXPECT_EQ(rig.desk.Toy().top, c.endTop) << c.report;
    EXPECT_EQ(rig.movement.State().stepX, c.endStepX) << c.report;
    EXPECT_EQ(rig.movement.State().stepY, c.endStepY) << c.report;
    EXPECT_EQ(rig.desk.log, std::vector<std::string>{c.report});
  }
}

TEST(MovementBouncing, TheFirstTickStartsWithTheBouncingSpeed) {
  Rig rig;
  rig.kind = 3;
  rig.paramC = 7;
  rig.Place(100, 100);
  // TimerStep, not Tick, is what brings in the starting speed: both steps begin at paramC, here 7.
  // A bare Tick with zero steps would report "move 0,0", as the last bouncing case shows.
  rig.movement.TimerStep();
  EXPECT_EQ(rig.desk.log, std::vector<std::string>{"move 7,7"});
}

// --- following the cursor --------------------------------------------------------

struct FollowCase {
  std::int32_t speed, cursorDx, cursorDy;  // from the window's centre
  std::vector<std::int32_t> draws;          // after random(18)
  std::int32_t dx, dy;
};

TEST(MovementFollowCursor, StepsShrinkWithTheDivisorOfTheSpeed) {
  // From D pixels on, an axis moves by its distance divided by D, with the fraction dropped: 100
  // div 21 is 4, and -100 div 21 is -4. A nearer axis moves one pixel at most, and in some cases a
  // draw decides whether it moves.
  const FollowCase cases[] = {
      {5, 100, 0, {}, 4, 0},       // D = 21
      {5, 15, 0, {}, 1, 0},        // closer than D, level: one pixel
      {5, -15, -100, {1}, -1, -4},  // vertical far: the coin gives the horizontal pixel
      {5, 15, 30, {1}, 1, 1},      // both near... vertical far enough to divide: 30 div 21
      {1, 62, -31, {}, 2, -1},     // D = 31
      {10, 7, -3, {}, 7, -3},      // D = 1: straight to the cursor
      {5, 15, 5, {}, 1, 1},
      {5, 0, 0, {}, 0, 0},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.kind = 4;
    rig.paramA = c.speed;
    rig.Place(200, 200);  // centre (250, 250)
    rig.desk.cursor = {250 + c.cursorDx, 250 + c.cursorDy};
    // The draw for random(18) comes first in each tick, so it has to precede the coin. 0 is used
    // because it does not reseed.
    rig.random.draws.push_back(0);
    rig.random.draws.insert(rig.random.draws.end(), c.draws.begin(), c.draws.end());
    rig.movement.Tick();
    EXPECT_EQ(rig.desk.Toy().left - 200, c.dx) << c.speed << " " << c.cursorDx << "," << c.cursorDy;
    EXPECT_EQ(rig.desk.Toy().top - 200, c.dy) << c.speed << " " << c.cursorDx << "," << c.cursorDy;
    // Unlike random jumps and bouncing, following logs nothing when the step is zero on both axes.
    EXPECT_EQ(rig.desk.log.size(), (c.dx != 0 || c.dy != 0) ? 1u : 0u);
  }
}

// The cursor is near horizontally and far vertically. Coin 0 keeps the column, coin 1 moves one
// pixel towards the cursor, and the vertical step is 1 either way.
TEST(MovementFollowCursor, NearOnBothAxesTheSecondAxisIsLeftToChance) {
  // |h| < D and |v| >= D for dx; then |v| < D with |dx| < D gives the sign.
  for (std::int32_t coin : {0, 1}) {
    Rig rig;
    rig.kind = 4;
    rig.paramA = 5;
    rig.Place(200, 200);
    rig.desk.cursor = {250 + 10, 250 + 40};  // h = 10 < 21, v = 40 >= 21
    rig.random.draws = {0, coin};
    rig.movement.Tick();
    EXPECT_EQ(rig.desk.Toy().left - 200, coin) << "the coin decides the short axis";
    EXPECT_EQ(rig.desk.Toy().top - 200, 1) << "40 div 21";
  }
}

TEST(MovementFollowCursor, SpeedsOutsideZeroToTenAreHeldAtTheNearestEnd) {
  for (std::int32_t speed : {11, 1000, -3}) {
    Rig rig;
    rig.kind = 4;
    rig.paramA = speed;
    rig.Place(200, 200);
    rig.desk.cursor = {250 + 64, 250};
    rig.movement.Tick();
    // A distance of 64 tells the two ends apart: 64 div 1 reaches the cursor in one tick, while 64
    // div 32 moves 2. Speed -3 thus acts as 0, and 11 and 1000 act as 10.
    const std::int32_t expected = speed > 10 ? 64 : 2;  // D = 1, or D = 32
    EXPECT_EQ(rig.desk.Toy().left - 200, expected) << speed;
  }
}

// --- throwing --------------------------------------------------------------------

TEST(MovementThrowing, GlidesWithFrictionRoundingHalvesToEven) {
  Rig rig;
  rig.kind = 5;
  rig.Place(300, 300);
  rig.movement.State().throwX = 10.4;
  rig.movement.State().throwY = -3.5;
  rig.movement.Tick();
  // 10.4 moves 10 pixels and the tie at -3.5 goes to the even neighbour -4. Only the move is
  // rounded: friction multiplies the unrounded speed by 0.97, so 10.4 becomes 10.088 and not 9.7.
  EXPECT_EQ(rig.desk.log, std::vector<std::string>{"move 10,-4"});
  EXPECT_NEAR(rig.movement.State().throwX, 10.088, 1e-9);
  EXPECT_NEAR(rig.movement.State().throwY, -3.395, 1e-9);
  // It slows down and comes to rest exactly.
  for (int i = 0; i < 2000; ++i) rig.movement.Tick();
  // Exact equality is intended. Multiplying by 0.97 alone would leave a tiny nonzero speed after
  // 2000 ticks, so the movement has to cut a very small speed to zero.
  EXPECT_EQ(rig.movement.State().throwX, 0.0);
  EXPECT_EQ(rig.movement.State().throwY, 0.0);
  const Rect rest = rig.desk.Toy();
  rig.desk.log.clear();
  rig.movement.Tick();
  EXPECT_EQ(rig.desk.Toy(), rest);
  EXPECT_TRUE(rig.desk.log.empty()) << "no report without a step";
}

TEST(MovementThrowing, BouncesOffTheWorkAreaEdge) {
  Rig rig;
  rig.kind = 5;
  rig.Place(895, 300);
  rig.movement.State().throwX = 20;
  rig.movement.Tick();
  // 895 + 20 would be 915, so the toy is held at 900 and the throw turns round. Only the sign of
  // the new speed is checked, not how much is lost.
  EXPECT_EQ(rig.desk.Toy().left, 900);
  EXPECT_LT(rig.movement.State().throwX, 0);
}

// --- on top of other windows -----------------------------------------------------

// The landing search as it reads row by row: the window under each row, and
// the stack walked down from it when that window changes.
std::int32_t RowByRowLanding(const std::vector<mv::StackEntry>& stack, mv::WindowId w0, mv::Point p,
                             std::int32_t rows) {
  // The first match wins, so the stack must be listed from the topmost window down. Entries that
  // are no point target are looked through, and right and bottom edges lie outside a window.
  auto under = [&](mv::Point q) -> const mv::StackEntry* {
    for (const auto& e : stack)
      if (e.pointTarget && q.x >= e.bounds.left && q.x < e.bounds.right && q.y >= e.bounds.top &&
          q.y < e.bounds.bottom)
        return &e;
    return nullptr;
  };
  // A marker equal to neither an entry nor nullptr, so the first row always counts as a change. It
  // is only compared, never dereferenced.
  const mv::StackEntry* previous = reinterpret_cast<const mv::StackEntry*>(1);
  for (std::int32_t i = 0; i < rows; ++i, ++p.y) {
    const mv::StackEntry* u = under(p);
    // A landing needs a newly met window, other than the one the search began in, exactly at its
    // top row. A window that comes into view further down, from behind another one, does not
    // count.
    if (u != previous && u && u->id != w0 && p.y == u->bounds.top) return i;
    previous = u;
  }
  // The full row count means that nothing was found to land on.
  return rows;
}

TEST(MovementOnTopOfWindows, TheLandingSearchAnswersAsTheRowByRowSearchDoes) {
  // The fixed seed repeats the same desktops on each run, so the desktop number in a failure
  // message is enough to find the case again.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coordinate(0, 1000), size(20, 500), coin(0, 3);
  for (int desktop = 0; desktop < 300; ++desktop) {
    std::vector<mv::StackEntry> stack;
    for (int i = 0; i < 12; ++i) {
      const int left = coordinate(rng), top = coordinate(rng);
      // Three in four windows are point targets, so the search also meets some it must look
      // through. Braced initialisers are evaluated left to right, which keeps the order of the
      // draws defined.
      stack.push_back({static_cast<mv::WindowId>(i + 10), {left, top, left + size(rng), top + size(rng)}, coin(rng) != 0});
    }
    mv::Movement::StackView view{stack};
    for (int probe = 0; probe < 10; ++probe) {
      const mv::Point p{coordinate(rng), coordinate(rng)};
      const mv::WindowId w0 = view.TopAt(p);
      ASSERT_EQ(view.RowsToLanding(w0, p, 1080), RowByRowLanding(stack, w0, p, 1080))
          << "desktop " << desktop << " at " << p.x << "," << p.y;
    }
  }
}

TEST(MovementOnTopOfWindows, WithNothingBelowItFallsFasterAndDropsInAgainFromAbove) {
  Rig rig;
  rig.kind = 2;
  rig.Place(100, 0);
  std::vector<std::int32_t> speeds;
  // The phase is 0 before the first tick and again once the toy has dropped in from above, so tick
  // 0 is let through and the return to 0 ends the loop.
  for (int tick = 0; tick == 0 || (tick < 200 && rig.movement.State().fallPhase != 0); ++tick) {
    const std::int32_t top = rig.desk.Toy().top;
    rig.random.draws = {0, 321};  // random(18), then the place it drops in at
    rig.movement.Tick();
    speeds.push_back(rig.desk.Toy().top - top);
  }
  ASSERT_GE(speeds.size(), 5u);
  // The last entry is the jump back to the top, not a fall, and is left out. The others grow 1, 2,
  // 3 and so on.
  for (std::size_t i = 0; i + 1 < speeds.size(); ++i) EXPECT_EQ(speeds[i], static_cast<std::int32_t>(i + 1));
  EXPECT_EQ(rig.desk.Toy().top, -100) << "above the desktop's top edge";
  EXPECT_EQ(rig.desk.Toy().left, 321) << "at the random place";
  // 900 is the 1000 pixel width less the toy's 100.
  EXPECT_EQ(rig.random.ranges.back(), 900) << "anywhere the toy fits";
  EXPECT_EQ(rig.movement.State().stepY, 1);
}

TEST(MovementOnTopOfWindows, LandsOnAWindowTopStrollsAlongItAndFallsWhenItMovesAway) {
  Rig rig;
  rig.kind = 2;
  rig.paramB = 0;  // no bounce
  rig.Place(100, 100);
  const mv::WindowId shelf = rig.desk.Add({50, 400, 450, 600});
  int ticks = 0;
  // The toy has 200 pixels to fall. Steps of 1 to 19 cover 190, so a full step of 20 would sink it
  // 10 pixels into the shelf; the last step has to be cut short.
  while (rig.movement.State().fallPhase != 2 && ticks < 100) {
    rig.random.draws = {0, 1};  // random(18); random(2) = 1: stroll right
    rig.movement.Tick();
    ++ticks;
    ASSERT_LE(rig.desk.Toy().bottom, 400) << "never sinks into the window";
  }
  ASSERT_EQ(rig.movement.State().fallPhase, 2) << "landed";
  EXPECT_EQ(rig.desk.Toy().bottom, 400) << "exactly on the top edge";
  EXPECT_EQ(rig.movement.State().support, shelf);
  EXPECT_EQ(rig.movement.State().stepX, 1);

  rig.desk.log.clear();
  for (int i = 0; i < 5; ++i) rig.movement.Tick();
  EXPECT_EQ(rig.desk.Toy().left, 105) << "one pixel a tick";
  EXPECT_EQ(rig.desk.Toy().bottom, 400);
  EXPECT_EQ(rig.desk.log, std::vector<std::string>(5, "move 1,0"));

  rig.desk.Find(shelf)->bounds = {50, 650, 450, 700};  // the window moves away
  rig.desk.log.clear();
  rig.movement.Tick();
  EXPECT_EQ(rig.movement.State().fallPhase, 1);
  EXPECT_TRUE(rig.desk.log.empty()) << "no move on the tick it notices";
  for (int i = 0; i < 60 && rig.movement.State().fallPhase != 2; ++i) rig.movement.Tick();
  EXPECT_EQ(rig.movement.State().fallPhase, 2) << "lands on the window again";
  EXPECT_EQ(rig.desk.Toy().bottom, 650);
}

TEST(MovementOnTopOfWindows, WalksOffTheEndOfAWindowAndFallsOn) {
  Rig rig;
  rig.kind = 2;
  rig.Place(340, 200);  // bottom centre x = 390
  rig.desk.Add({0, 400, 400, 500});
  rig.desk.Add({0, 650, 1000, 700});
  for (int i = 0; i < 300; ++i) {
    rig.random.draws = {0, 1};
    rig.movement.Tick();
    // Both conditions are needed, since only phase 2 shows that the toy rests there.
    if (rig.desk.Toy().bottom == 650 && rig.movement.State().fallPhase == 2) break;
  }
  EXPECT_EQ(rig.desk.Toy().bottom, 650) << "down on the lower window";
  // Support is judged at the bottom centre, left + 50. It starts at 390 and leaves the upper
  // window at 400, although half the toy still overlaps that window.
  EXPECT_GE(rig.desk.Toy().left + 50, 400) << "after walking past the upper one's end";
}

TEST(MovementOnTopOfWindows, ABounceFactorThrowsTheToyUpAgainOnLanding) {
  Rig rig;
  rig.kind = 2;
  rig.paramB = 5;
  rig.Place(100, 0);
  rig.desk.Add({0, 400, 1000, 700});
  bool bounced = false;
  for (int i = 0; i < 200 && rig.movement.State().fallPhase != 2; ++i) {
    rig.movement.Tick();
    // A negative vertical step means the toy is moving up, which here can only come from a bounce.
    if (rig.movement.State().stepY < 0) bounced = true;
    ASSERT_LE(rig.desk.Toy().bottom, 400);
  }
  EXPECT_TRUE(bounced);
  EXPECT_EQ(rig.movement.State().fallPhase, 2) << "comes to rest";
  EXPECT_EQ(rig.desk.Toy().bottom, 400);
}

TEST(MovementOnTopOfWindows, AWindowTopCoveredByAHigherWindowIsNoLanding) {
  Rig rig;
  rig.kind = 2;
  rig.Place(100, 0);
  // This window covers rows 50 to 499 and so hides the second one's top at 300. The fall meets the
  // second window at row 500, past its top edge, and goes on to 650.
  rig.desk.Add({0, 50, 1000, 500});   // the toy starts in front of it
  rig.desk.Add({0, 300, 1000, 600});  // lower in the Z order: its top is hidden
  rig.desk.Add({0, 650, 1000, 700});
  for (int i = 0; i < 100 && rig.movement.State().fallPhase != 2; ++i) rig.movement.Tick();
  EXPECT_EQ(rig.movement.State().fallPhase, 2);
  EXPECT_EQ(rig.desk.Toy().bottom, 650);
}

TEST(MovementOnTopOfWindows, SwitchingFromBouncingFallsWithTheBouncingStep) {
  Rig rig;
  rig.kind = 3;
  rig.Place(100, 100);
  rig.movement.State().stepX = 4;
  rig.movement.State().stepY = 9;
  rig.kind = 2;
  rig.movement.Tick();
  EXPECT_EQ(rig.desk.Toy().top, 110) << "the vertical step grows by one from 9";
}

TEST(MovementOnTopOfWindows, DisabledPredefinedMovementHoldsStill) {
  Rig rig;
  rig.kind = 2;
  rig.disabled = true;
  rig.Place(100, 0);
  rig.movement.Tick();
  EXPECT_EQ(rig.desk.Toy().top, 0);
  EXPECT_TRUE(rig.desk.log.empty());
}

// --- the window drag -------------------------------------------------------------

TEST(MovementDrag, APointerThatNeverMovesEightPixelsOnlyEndsTheDrag) {
  // (7, 7) is almost 10 pixels away in a straight line but still no drag, so each axis is measured
  // against the threshold by itself.
  for (mv::Point offset : {mv::Point{7, 7}, mv::Point{-7, 0}, mv::Point{0, 0}}) {
    Rig rig;
    rig.Place(300, 300);
    rig.desk.cursor = {350, 350};
    rig.desk.buttonDown = true;
    rig.movement.StartWindowDrag();
    rig.desk.cursor = {350 + offset.x, 350 + offset.y};
    rig.movement.TimerStep();
    // The release is noticed by the next TimerStep, which polls the button.
    rig.desk.buttonDown = false;
    rig.movement.TimerStep();
    EXPECT_EQ(rig.desk.Toy().left, 300);
    EXPECT_EQ(rig.desk.log, (std::vector<std::string>{"capture", "drag 0"}));
    EXPECT_FALSE(rig.movement.State().dragging);
  }
}

TEST(MovementDrag, PastTheThresholdTheWindowFollowsThePointer) {
  Rig rig;
  rig.Place(300, 300);
  rig.desk.cursor = {350, 350};
  rig.desk.buttonDown = true;
  rig.movement.StartWindowDrag();
  rig.desk.cursor = {358, 350};
  rig.movement.TimerStep();
  EXPECT_EQ(rig.desk.Toy().left, 300) << "the threshold step starts from where the window is";
  rig.desk.cursor = {380, 330};
  rig.movement.TimerStep();
  // The offset counts from where the button went down, not from where the threshold was passed:
  // 380 - 350 = 30, not 380 - 358 = 22.
  EXPECT_EQ(rig.desk.Toy().left, 330);
  EXPECT_EQ(rig.desk.Toy().top, 280);
  EXPECT_EQ(rig.desk.log, (std::vector<std::string>{"capture", "drag 1", "drag 1"}));
  EXPECT_TRUE(rig.movement.State().dragMoving);
}

TEST(MovementDrag, AThrowTakesTheLastDragStep) {
  Rig rig;
  rig.kind = 5;
  rig.Place(300, 300);
  rig.desk.cursor = {350, 350};
  rig.desk.buttonDown = true;
  rig.movement.StartWindowDrag();
  for (std::int32_t x : {360, 370, 385}) {
    rig.desk.cursor = {x, 350};
    rig.movement.TimerStep();
  }
  rig.desk.buttonDown = false;
  rig.movement.TimerStep();
  // The last pointer step, 385 - 370 = 15, becomes the throw. The releasing step finds the pointer
  // still at 385 and must not overwrite it with zero.
  EXPECT_EQ(rig.movement.State().throwX, 15);
  EXPECT_EQ(rig.movement.State().throwY, 0);
  const std::int32_t released = rig.desk.Toy().left;
  rig.movement.TimerStep();
  EXPECT_EQ(rig.desk.Toy().left, released + 15) << "glides on";
}

TEST(MovementDrag, OtherCursorsDoNotDragAndAStrayEndChangesNothing) {
  Rig rig;
  rig.kind = 5;
  rig.Place(300, 300);
  rig.desk.dragCursor = false;
  rig.movement.StartWindowDrag();
  EXPECT_FALSE(rig.movement.State().dragging);
  // A nonzero speed is needed here, or an end that wrongly replaced the throw would go unnoticed.
  rig.movement.State().throwX = 4;
  rig.movement.SetWindowDragging(false);  // WM_CANCELMODE with no drag
  EXPECT_EQ(rig.movement.State().throwX, 4) << "a throw in flight goes on";
  EXPECT_TRUE(rig.desk.log.empty());
}

}  // namespace
