// Timelines and the display list: gotos both ways, looping, labels,
// per-sprite playheads, script placement, buttons and observer events.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;

// A filled square of 200 x 200 units with its corner at the origin. The result is the character id
// that placements refer to.
uint16_t Box(MovieWriter& w, Rgba c = {255, 0, 0, 255}) {
  ShapeBuilder b;
  b.AddRect(0, 0, 200, 200, b.AddSolidFill(c), 0);
  return w.DefineShape(b);
}

// Main timeline of five frames:
//   1: box A at depth 1, label "one"
//   2: sprite S (3 frames) at depth 2 named "s"
//   3: A moved to x = 100
//   4: A removed, box B at depth 1, label "Four"
//   5: nothing new
struct Fixture {
  std::shared_ptr<Movie> movie;
  // The writer assigns the ids, so tests compare against these fields instead of fixed numbers.
  uint16_t boxA = 0, boxB = 0, sprite = 0;
};

Fixture Build() {
  Fixture f;
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  f.boxA = Box(w);
  f.boxB = Box(w, {0, 0, 255, 255});
  // The sprite must come after box A, because its own timeline places that box. The box stands at
  // x = 0, 20 and 40 in the three frames, so its position tells which one is showing.
  SpriteWriter s(8);
  s.PlaceNew(f.boxA, 1);
  s.ShowFrame();
  s.Move(1, Matrix::Translate(20, 0));
  s.ShowFrame();
  s.Move(1, Matrix::Translate(40, 0));
  s.ShowFrame();
  f.sprite = w.DefineSprite(s);
  w.PlaceNew(f.boxA, 1);
  w.Label("one");
  w.ShowFrame();
  w.PlaceNew(f.sprite, 2, Matrix{}, "s");
  w.ShowFrame();
  w.Move(1, Matrix::Translate(100, 0));
  w.ShowFrame();
  // Depth 1 has to be cleared before box B can take it. Gotos across frame 4 must therefore
  // exchange the object and not just move it.
  w.Remove(1);
  w.PlaceNew(f.boxB, 1);
  w.Label("Four");
  w.ShowFrame();
  w.ShowFrame();
  f.movie = LoadMovie(w.Finish(false));
  return f;
}

// Events become short strings in one list, so a test can compare both their content and their
// order. The list keeps growing until a test clears it.
struct Recorder : DisplayListObserver {
  std::vector<std::string> events;
  void OnPlaced(DisplayObject& o) override { events.push_back("placed " + std::to_string(o.CharacterId()) + "@" + std::to_string(o.Depth())); }
  void OnRemoving(DisplayObject& o) override { events.push_back("removing " + std::to_string(o.CharacterId()) + "@" + std::to_string(o.Depth())); }
  void OnFrameEntered(DisplayObject& c, int frame, TagRange) override {
    // The root is written as "root", the other clips by their instance name.
    events.push_back((c.IsRoot() ? std::string("root") : c.name) + " frame " + std::to_string(frame));
  }
};

// What the root shows: depth -> (character, x).
std::map<int, std::pair<uint16_t, double>> Snapshot(const DisplayObject& clip) {
  // Only direct children are listed, and instance ids are left out. That makes snapshots from two
  // separate stages comparable.
  std::map<int, std::pair<uint16_t, double>> m;
  for (const auto& [d, o] : clip.Children().Objects()) m[d] = {o->CharacterId(), o->transform.tx};
  return m;
}

TEST(Timeline, GotoAnyFrameMatchesPlayingThere) {
  Fixture f = Build();
  // Reference: the state at each frame reached by playing from the start.
  std::vector<std::map<int, std::pair<uint16_t, double>>> played;
  {
    Stage s(f.movie);
    s.Start();
    for (int i = 1; i <= 5; ++i) {
      // Recorded before the step, so played[0] belongs to frame 1 and the state after the fifth
      // step is not kept.
      played.push_back(Snapshot(s.Root()));
      s.AdvanceFrame();
    }
  }
  Stage s(f.movie);
  s.Start();
  // The sequence has forward and backward jumps, both ends of the timeline and a jump to the frame
  // already showing. One stage serves for all of them, so leftovers from an earlier jump would be
  // noticed.
  for (int target : {4, 2, 5, 1, 3, 3, 5, 2}) {
    SCOPED_TRACE(target);
    s.Root().GotoFrame(target, false);
    EXPECT_EQ(s.Root().CurrentFrame(), target);
    EXPECT_EQ(Snapshot(s.Root()), played[size_t(target - 1)]);
  }
}

TEST(Timeline, ObjectsInBothFramesSurviveABackwardGoto) {
  Fixture f = Build();
  Stage s(f.movie);
  s.Start();
  s.Root().GotoFrame(3, false);
  // Instance ids tell whether an object was kept or built anew; equal character ids would not show
  // that.
  uint32_t a = s.Root().ChildAt(1)->InstanceId();
  uint32_t sprite = s.Root().ChildAt(2)->InstanceId();
  s.Root().GotoFrame(2, false);
  EXPECT_EQ(s.Root().ChildAt(1)->InstanceId(), a) << "same placement, kept";
  EXPECT_EQ(s.Root().ChildAt(1)->transform.tx, 0) << "but back at frame 2's matrix";
  EXPECT_EQ(s.Root().ChildAt(2)->InstanceId(), sprite);
  s.Root().GotoFrame(1, false);
  EXPECT_EQ(s.Root().ChildAt(2), nullptr);
  s.Root().GotoFrame(5, false);
  EXPECT_EQ(s.Root().ChildAt(1)->CharacterId(), f.boxB);
  // Frame 5 lies beyond the exchange in frame 4, so depth 1 now holds a different object.
  EXPECT_NE(s.Root().ChildAt(1)->InstanceId(), a);
}

TEST(Timeline, LoopsAtTheEndOrStopsWhenLoopIsOff) {
  Fixture f = Build();
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    Stage s(f.movie);
    s.loop = loop;
    s.Start();
    // Start shows frame 1 and four steps reach frame 5. The fifth either wraps to frame 1 and
    // keeps playing, or stays on 5 and stops.
    for (int i = 0; i < 5; ++i) s.AdvanceFrame();
    EXPECT_EQ(s.Root().CurrentFrame(), loop ? 1 : 5);
    EXPECT_EQ(s.Root().IsPlaying(), loop);
    // Wrapping must also rebuild the display list: box A is back at depth 1 although frame 4 had
    // replaced it.
    EXPECT_EQ(s.Root().ChildAt(1)->CharacterId(), loop ? f.boxA : f.boxB);
  }
}

TEST(Timeline, LabelsAreFoundWithoutRegardToCase) {
  Fixture f = Build();
  Stage s(f.movie);
  s.Start();
  EXPECT_TRUE(s.Root().GotoLabel("four", true));
  EXPECT_EQ(s.Root().CurrentFrame(), 4);
  EXPECT_TRUE(s.Root().IsPlaying());
  EXPECT_EQ(s.Root().CurrentLabel(), "Four");
  // A failed search leaves the playhead where it was.
  EXPECT_FALSE(s.Root().GotoLabel("nowhere", false));
  EXPECT_EQ(s.Root().CurrentFrame(), 4);
  EXPECT_TRUE(s.Root().GotoFrame(99, false));
  EXPECT_EQ(s.Root().CurrentFrame(), 5) << "clamped";
  // At the last frame the call still reports success, although the playhead cannot go further.
  EXPECT_TRUE(s.Root().NextFrame());
  EXPECT_EQ(s.Root().CurrentFrame(), 5);
  s.Root().GotoFrame(1, false);
  // Going back from frame 1 does not wrap to the end.
  s.Root().PrevFrame();
  EXPECT_EQ(s.Root().CurrentFrame(), 1);
}

TEST(Timeline, EachSpriteHasItsOwnPlayhead) {
  Fixture f = Build();
  Stage s(f.movie);
  s.Start();
  s.AdvanceFrame();  // root frame 2: sprite placed, on its frame 1
  // The sprite was placed as "s", so this search disregards case too. The pointer stays usable
  // below because frames 2 to 5 keep the sprite at depth 2.
  DisplayObject* sprite = s.Root().Children().FindByName("S");
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->CurrentFrame(), 1);
  EXPECT_EQ(sprite->TotalFrames(), 3);
  // Stopping the root halts its playhead alone; its children still step with the stage.
  s.Root().Stop();
  s.AdvanceFrame();
  EXPECT_EQ(s.Root().CurrentFrame(), 2) << "root stopped";
  EXPECT_EQ(sprite->CurrentFrame(), 2) << "sprite plays on";
  EXPECT_EQ(sprite->ChildAt(1)->transform.tx, 20);
  sprite->Stop();
  // Now the roles are reversed: the root moves to frame 3 while the sprite stays stopped on 2.
  s.Root().Play();
  s.AdvanceFrame();
  EXPECT_EQ(s.Root().CurrentFrame(), 3);
  EXPECT_EQ(sprite->CurrentFrame(), 2);
  sprite->Play();
  // Two steps take the sprite from frame 2 to 3 and back to 1, while the root goes to 4 and 5.
  s.AdvanceFrame();
  s.AdvanceFrame();
  EXPECT_EQ(sprite->CurrentFrame(), 1) << "sprites loop";
  EXPECT_EQ(sprite->TargetPath(), "/s");
}

TEST(Timeline, ObserverSeesFramesAndPlacementsInOrder) {
  Fixture f = Build();
  Stage s(f.movie);
  Recorder r;
  // The observer has to be set before Start, or the placement and entry of frame 1 would be
  // missed.
  s.SetObserver(&r);
  s.Start();
  s.AdvanceFrame();
  std::string a = std::to_string(f.boxA), spr = std::to_string(f.sprite), b = std::to_string(f.boxB);
  // Frames without actions: new children are announced before the frame is
  // entered, a new sprite's own children before its first frame too.
  std::vector<std::string> expected{"placed " + a + "@1", "root frame 1",
                                    "placed " + spr + "@2", "placed " + a + "@1", "s frame 1", "root frame 2"};
  EXPECT_EQ(r.events, expected);
  // Each stage of the test compares only its own events.
  r.events.clear();
  s.AdvanceFrame();  // sprite 2, root 3
  s.AdvanceFrame();  // sprite 3, root 4: A removed, B placed
  // A child steps before its parent.
  expected = {"s frame 2", "root frame 3", "s frame 3", "removing " + a + "@1", "placed " + b + "@1", "root frame 4"};
  EXPECT_EQ(r.events, expected);
  r.events.clear();
  s.Root().GotoFrame(1, false);
  // Depth order, each clip's children before the clip.
  expected = {"removing " + b + "@1", "removing " + a + "@1", "removing " + spr + "@2", "root frame 1", "placed " + a + "@1"};
  // The sprite goes because frame 1 comes before its placement, and its inner box is reported
  // ahead of it. On this goto the root's frame is entered before box A is announced, the reverse
  // of the order at the start.
  EXPECT_EQ(r.events, expected);
  r.events.clear();
  // The second argument asks for playing. That can change without the frame being run again.
  s.Root().GotoFrame(1, true);
  EXPECT_TRUE(r.events.empty()) << "goto to the current frame does not re-enter it";
}

TEST(Timeline, ChildrenAreAnnouncedAroundTheFramesActionsInTagOrder) {
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  uint16_t box = Box(w);
  // The child has two frames, so its own step to frame 2 is visible while the root enters its
  // second frame.
  SpriteWriter kid(8);
  kid.PlaceNew(box, 1);
  kid.ShowFrame();
  kid.ShowFrame();
  uint16_t sprite = w.DefineSprite(kid);
  // Frame 1: action, then a child. Frame 2: a child, then an action.
  w.Action(ActionBuilder().Play().Bytes());
  w.PlaceNew(sprite, 1, Matrix{}, "a");
  w.ShowFrame();
  w.PlaceNew(sprite, 2, Matrix{}, "b");
  // The action follows the placement here, in contrast to frame 1, and the expected events swap
  // accordingly.
  w.Action(ActionBuilder().Stop().Bytes());
  w.ShowFrame();
  // The actions matter only for their place among the tags; the expected events record no effect
  // of them.
  Stage s(LoadMovie(w.Finish(false)));
  Recorder r;
  s.SetObserver(&r);
  s.Start();
  s.AdvanceFrame();
  std::string spr = std::to_string(sprite), bx = std::to_string(box);
  // Frame 1: the action, then the child (its own child first, having no
  // action before it). Frame 2: the existing child steps first, then the
  // root's new child before its action.
  std::vector<std::string> expected{"root frame 1", "placed " + spr + "@1", "placed " + bx + "@1", "a frame 1",
                                    "a frame 2",    "placed " + spr + "@2", "placed " + bx + "@1", "b frame 1",
                                    "root frame 2"};
  EXPECT_EQ(r.events, expected);
}

TEST(DisplayList, ScriptPlacedObjectsSurviveGotosAndCanBeRemoved) {
  Fixture f = Build();
  Stage s(f.movie);
  Recorder r;
  s.SetObserver(&r);
  s.Start();
  // Depth 100 is clear of depths 1 and 2, which the timeline uses, so the gotos below cannot
  // collide with this object.
  DisplayObject* clip = s.Root().PlaceCharacter(f.sprite, 100, "dup");
  ASSERT_NE(clip, nullptr);
  EXPECT_TRUE(clip->placedByScript);
  EXPECT_EQ(clip->CurrentFrame(), 1);
  // A clip placed by script shows its first frame at once, so the inner box is already there.
  EXPECT_EQ(clip->Children().Size(), 1u);
  uint32_t id = clip->InstanceId();
  s.Root().GotoFrame(4, false);
  // The backward jump is the hard part: it drops timeline objects that frame 1 does not have, but
  // must pass over this one.
  s.Root().GotoFrame(1, false);
  ASSERT_NE(s.Root().ChildAt(100), nullptr);
  EXPECT_EQ(s.Root().ChildAt(100)->InstanceId(), id);
  EXPECT_EQ(s.FindInstance(id), s.Root().ChildAt(100));
  EXPECT_EQ(s.Root().PlaceCharacter(999, 101, "none"), nullptr) << "unknown character";
  // Without a definition the result is an empty clip of one frame, which can serve as a container.
  DisplayObject* empty = s.Root().PlaceDefinition(nullptr, 102, "holder");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->IsClip());
  EXPECT_EQ(empty->TotalFrames(), 1);
  // Both depths are occupied, so the objects trade places. The clip with the saved id moves to
  // 102, where it is removed next.
  EXPECT_TRUE(s.Root().SwapChildDepth(100, 102));
  EXPECT_EQ(s.Root().ChildAt(102)->InstanceId(), id);
  EXPECT_TRUE(s.Root().RemoveChild(102));
  // Removal must also clear the lookup by id, or a script could still reach an object that is
  // gone.
  EXPECT_EQ(s.FindInstance(id), nullptr) << "gone for good";
  EXPECT_FALSE(s.Root().RemoveChild(102));
}

TEST(DisplayList, ScriptControlledObjectsIgnoreTimelineMoves) {
  Fixture f = Build();
  Stage s(f.movie);
  s.Start();
  s.AdvanceFrame();
  DisplayObject* a = s.Root().ChildAt(1);
  a->transform.tx = 555;
  // The flag is what protects the position. Without it the move in frame 3 would overwrite 555
  // with 100.
  a->scriptControlled = true;
  s.AdvanceFrame();  // frame 3 moves depth 1 to x = 100
  EXPECT_EQ(a->transform.tx, 555);
}

TEST(DisplayList, BoundsAndHitTestFollowTransforms) {
  Fixture f = Build();
  Stage s(f.movie);
  s.Start();
  s.AdvanceFrame();
  DisplayObject* sprite = s.Root().ChildAt(2);
  // Twice the size, then moved right by 1000: x from 0 to 200 becomes 1000 to 1400, and y becomes
  // 0 to 400.
  sprite->transform = Transform{2, 0, 0, 2, 1000, 0};
  // Local bounds leave out the object's own transform. BoundsIn with a null target applies the
  // transforms up to the root.
  EXPECT_EQ(sprite->LocalBounds(), (Rect{0, 200, 0, 200}));
  EXPECT_EQ(sprite->BoundsIn(nullptr), (Rect{1000, 1400, 0, 400}));
  // Measured in the sprite's space, the sprite's scale and offset drop out.
  EXPECT_EQ(sprite->ChildAt(1)->BoundsIn(sprite), (Rect{0, 200, 0, 200}));
  // The points are in root coordinates. 1399 lies just inside the right edge at 1400, and 1401
  // just outside.
  EXPECT_TRUE(sprite->HitTest(1399, 399, true));
  EXPECT_FALSE(sprite->HitTest(1401, 100, true));
  EXPECT_TRUE(s.Root().HitTest(1200, 200, true));
  // A hidden object is not hit even at a point within its bounds.
  sprite->visible = false;
  EXPECT_FALSE(sprite->HitTest(1200, 200, true));
}

TEST(DisplayList, ButtonsShowTheRecordsOfTheirState) {
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  uint16_t upShape = Box(w), overShape = Box(w, {0, 255, 0, 255});
  ButtonRecord up;
  // The up record also defines the hit area, while the over record below does not. This lets the
  // test tell the visible shape from the clickable one.
  up.states = ButtonStateUp | ButtonStateHitTest;
  up.characterId = upShape;
  up.depth = 1;
  ButtonRecord over;
  over.states = ButtonStateOver | ButtonStateDown;
  over.characterId = overShape;
  over.depth = 2;
  over.matrix = Matrix::Translate(500, 0);
  uint16_t button = w.DefineButton2({up, over}, {});
  w.PlaceNew(button, 1);
  w.ShowFrame();
  Stage s(LoadMovie(w.Finish(false)));
  s.Start();
  DisplayObject* b = s.Root().ChildAt(1);
  ASSERT_TRUE(b && b->IsButton());
  EXPECT_EQ(b->GetButtonState(), ButtonState::Up);
  ASSERT_EQ(b->Children().Size(), 1u);
  EXPECT_EQ(b->ChildAt(1)->CharacterId(), upShape);
  b->SetButtonState(ButtonState::Over);
  // Changing the state replaces the children: the count stays at one, but the object now sits at
  // depth 2 instead of 1.
  ASSERT_EQ(b->Children().Size(), 1u);
  EXPECT_EQ(b->ChildAt(2)->CharacterId(), overShape);
  EXPECT_EQ(b->ChildAt(2)->transform.tx, 500);
  // The hit area is the up shape whatever the state shows.
  EXPECT_TRUE(b->HitTest(100, 100, true));
  // The point lies inside the over shape now showing, which spans x from 500 to 700. That shape
  // has no hit-test state, so it does not count.
  EXPECT_FALSE(b->HitTest(600, 100, true));
  ASSERT_EQ(b->HitRecords().size(), 1u);
}

}  // namespace
