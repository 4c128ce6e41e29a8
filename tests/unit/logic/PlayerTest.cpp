// The player facade on movies made with the SWF writer: loading, frames and
// their actions, timeline control and variables from outside.
#include "MovieFixture.h"

namespace kestrun::player::test {
namespace {

using ::testing::ElementsAre;
using avm1::test::Int;

TEST_F(PlayerTest, LoadRejectsWhatIsNotAMovie) {
  const std::vector<std::vector<std::uint8_t>> bad = {{}, {'G', 'I', 'F', '8', '9', 'a'}, {'F', 'W', 'S'},
                                                      {'C', 'W', 'S', 6, 100, 0, 0, 0, 1, 2, 3}};
  for (const auto& bytes : bad) {
    Status s = player.Load(bytes);
    EXPECT_FALSE(s.ok);
    EXPECT_FALSE(s.message.empty());
    EXPECT_FALSE(player.IsLoaded());
    EXPECT_FALSE(player.AdvanceFrame());
    EXPECT_FALSE(player.SetVariable("x", "1").ok);
  }
}

TEST_F(PlayerTest, InfoComesFromTheHeader) {
  swf::MovieWriter w(6, kStage, 24);
  w.SetBackground(Rgba{0x11, 0x22, 0x33, 255});
  w.ShowFrame();
  w.ShowFrame();
  Load(w);
  MovieInfo info = player.Info();
  EXPECT_EQ(info.version, 6);
  EXPECT_EQ(info.xMax, 4000);
  EXPECT_EQ(info.yMax, 3000);
  EXPECT_DOUBLE_EQ(info.frameRate, 24);
  EXPECT_EQ(info.frameCount, 2);
  EXPECT_EQ(info.backgroundColor, 0x112233u);
  EXPECT_NEAR(player.FrameIntervalMs(), 1000.0 / 24, 1e-9);
  EXPECT_EQ(player.TotalFrames(), 2);
}

TEST_F(PlayerTest, FrameActionsRunInOrderAndStopHolds) {
  swf::MovieWriter w(6, kStage, 12);
  w.Action(Asm().Push({"frame 1"}).Op(op::Trace).Bytes());
  w.ShowFrame();
  w.Action(Asm().Push({"frame 2"}).Op(op::Trace).Op(op::Stop).Bytes());
  w.ShowFrame();
  w.Action(Asm().Push({"frame 3"}).Op(op::Trace).Bytes());
  w.ShowFrame();
  Load(w);
  EXPECT_THAT(rec.Take(), ElementsAre("trace frame 1"));
  player.AdvanceFrame();
  player.AdvanceFrame();
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("trace frame 2"));
  EXPECT_EQ(player.CurrentFrame(), 1);
  EXPECT_FALSE(player.IsPlaying());
  player.Play();
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("trace frame 3"));
  player.Rewind();
  EXPECT_EQ(player.CurrentFrame(), 0);
  EXPECT_THAT(rec.Take(), ElementsAre("trace frame 1"));
}

TEST_F(PlayerTest, RunawayScriptIsAbandonedAndTheMovieGoesOn) {
  swf::MovieWriter w(6, kStage, 12);
  w.Action(Asm().Label("top").Jump("top").Bytes());
  w.ShowFrame();
  w.Action(Asm().Push({"alive"}).Op(op::Trace).Op(op::Stop).Bytes());
  w.ShowFrame();
  Load(w);
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("trace alive"));
}

// A movie using functions, objects, arrays and Key.isDown in the way AS2 code
// compiles them: each frame an onEnterFrame handler looks at the arrow keys
// and moves a position object; a function formats the state.
TEST_F(PlayerTest, FunctionsObjectsAndKeyIsDownBehaveAsInAs2) {
  // pos = {x: 10, y: 0}; steps = [];
  // function describe(p) { return "x=" + p.x + " steps=" + steps.length; }
  // onEnterFrame = function () {
  //   if (Key.isDown(Key.RIGHT)) { pos.x += 5; steps.push("R"); }
  //   trace(describe(pos));
  // };
  Asm describe;
  describe.Push({"x="}).Push({"p"}).Op(op::GetVariable).Push({"x"}).Op(op::GetMember).Op(op::Add2);
  describe.Push({" steps="}).Op(op::Add2).Push({"steps"}).Op(op::GetVariable).Push({"length"}).Op(op::GetMember);
  describe.Op(op::Add2).Op(op::Return);
  Asm handler;
  handler.Push({"Key"}).Op(op::GetVariable).Push({"RIGHT"}).Op(op::GetMember);
  handler.Push({Int{1}, "Key"}).Op(op::GetVariable).Push({"isDown"}).Op(op::CallMethod);
  handler.Op(op::Not).If("report");
  handler.Push({"pos"}).Op(op::GetVariable).Push({"x"}).Push({"pos"}).Op(op::GetVariable).Push({"x"});
  handler.Op(op::GetMember).Push({5.0}).Op(op::Add2).Op(op::SetMember);
  handler.Push({"R", Int{1}, "steps"}).Op(op::GetVariable).Push({"push"}).Op(op::CallMethod).Op(op::Pop);
  handler.Label("report");
  handler.Push({"pos"}).Op(op::GetVariable).Push({Int{1}, "describe"}).Op(op::CallFunction).Op(op::Trace);
  Asm frame;
  frame.Push({"pos", "x", 10.0, "y", 0.0, Int{2}}).Op(op::InitObject).Op(op::SetVariable);
  frame.Push({"steps", Int{0}}).Op(op::InitArray).Op(op::SetVariable);
  frame.DefineFunction("describe", {"p"}, describe);
  frame.Push({"onEnterFrame"}).DefineFunction("", {}, handler).Op(op::SetVariable);
  frame.Op(op::Stop);
  swf::MovieWriter w(6, kStage, 12);
  w.Action(frame.Bytes());
  w.ShowFrame();
  Load(w);
  player.AdvanceFrame();
  player.KeyDown(39);  // VK_RIGHT
  player.AdvanceFrame();
  player.AdvanceFrame();
  player.KeyUp(39);
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("trace x=10 steps=0", "trace x=15 steps=1", "trace x=20 steps=2",
                                      "trace x=20 steps=2"));
  EXPECT_EQ(player.GetVariable("pos.x"), std::optional<std::string>("20"));
}

class Sprites : public PlayerTest {
 protected:
  void SetUp() override {
    swf::SpriteWriter sprite(6);
    sprite.Action(Asm().Op(op::Stop).Bytes());
    sprite.ShowFrame();
    sprite.Label("calc");
    sprite.Action(Asm().Set("result", "computed").Push({"in calc"}).Op(op::Trace).Bytes());
    sprite.ShowFrame();
    sprite.Label("end");
    sprite.ShowFrame();
    swf::MovieWriter w(6, kStage, 12);
    std::uint16_t id = w.DefineSprite(sprite);
    w.PlaceNew(id, 1, {}, "clip");
    w.Action(Asm().Op(op::Stop).Bytes());
    w.ShowFrame();
    Load(w);
    rec.Take();
  }
};

TEST_F(Sprites, VariablesByPathFromOutside) {
  for (const char* path : {"/clip:a", "clip.a", "_root.clip.a", "_level0.clip.a"}) {
    ASSERT_TRUE(player.SetVariable(path, path).ok) << path;
    EXPECT_EQ(player.GetVariable("clip.a"), std::optional<std::string>(path));
    EXPECT_EQ(player.GetVariable("/clip:a"), std::optional<std::string>(path));
  }
  EXPECT_TRUE(player.SetVariable("top", "1").ok);
  EXPECT_EQ(player.GetVariable("_root.top"), std::optional<std::string>("1"));
  EXPECT_FALSE(player.SetVariable("/nothing:a", "1").ok);
  EXPECT_EQ(player.GetVariable("nothing"), std::nullopt);
  EXPECT_EQ(player.GetVariable("clip._name"), std::optional<std::string>("clip"));
  EXPECT_EQ(player.GetVariable("clip._totalframes"), std::optional<std::string>("3"));
}

TEST_F(Sprites, CallLabelRunsTheFrameWithoutMovingThePlayhead) {
  ASSERT_TRUE(player.CallLabel("/clip", "calc").ok);
  EXPECT_THAT(rec.Take(), ElementsAre("trace in calc"));
  EXPECT_EQ(player.GetVariable("clip.result"), std::optional<std::string>("computed"));
  EXPECT_EQ(player.CurrentFrame("/clip"), std::optional<int>(0));
  EXPECT_TRUE(player.CallLabel("_root.clip", "2").ok);  // a frame number works too
  EXPECT_THAT(rec.Take(), ElementsAre("trace in calc"));
  EXPECT_FALSE(player.CallLabel("/clip", "nosuchlabel").ok);
  EXPECT_FALSE(player.CallLabel("/nosuchclip", "calc").ok);
}

TEST_F(Sprites, TimelineControlByTarget) {
  ASSERT_TRUE(player.GotoLabel("/clip", "end").ok);
  EXPECT_EQ(player.CurrentFrame("/clip"), std::optional<int>(2));
  EXPECT_EQ(player.CurrentLabel("/clip"), std::optional<std::string>("end"));
  ASSERT_TRUE(player.GotoFrame("/clip", 1).ok);
  EXPECT_THAT(rec.Take(), ElementsAre("trace in calc"));  // entering the frame runs it
  EXPECT_FALSE(player.GotoLabel("/clip", "missing").ok);
  ASSERT_TRUE(player.SetProperty("/clip", 0, "33").ok);
  EXPECT_EQ(player.GetProperty("/clip", 0), std::optional<std::string>("33"));
  EXPECT_EQ(player.GetProperty("/clip", 11), std::optional<std::string>("/clip"));
}

}  // namespace
}  // namespace kestrun::player::test

namespace kestrun::player::test {
namespace {

// The host answers commands by setting variables from inside the FSCommand
// callback; the script that sent the command sees the answer right away.
TEST(PlayerReentry, CallbacksMayCallBackIntoThePlayer) {
  Player* self = nullptr;
  std::vector<std::string> traces;
  std::string loadError;
  PlayerCallbacks cb;
  cb.fsCommand = [&](std::string_view command, std::string_view args) {
    self->SetVariable(std::string(args), "answered");
    self->CallLabel("/", "helper");
    loadError = self->Load(std::vector<std::uint8_t>{'F', 'W', 'S', 6}).message;
    self->Unload();  // ignored while the movie's scripts run
    self->AdvanceFrame();
  };
  cb.trace = [&](std::string_view t) { traces.emplace_back(t); };
  Player player(cb);
  self = &player;
  swf::MovieWriter w(6, kStage, 12);
  w.Action(Asm().GetUrl("FSCommand:query", "reply").TraceVar("reply").Op(op::Stop).Bytes());
  w.ShowFrame();
  w.Label("helper");
  w.Action(Asm().Push({"helper ran"}).Op(op::Trace).Bytes());
  w.ShowFrame();
  auto bytes = w.Finish(false);
  ASSERT_TRUE(player.Load(bytes).ok);
  EXPECT_THAT(traces, ::testing::ElementsAre("helper ran", "answered"));
  EXPECT_FALSE(loadError.empty());
  EXPECT_TRUE(player.IsLoaded());
  EXPECT_EQ(player.CurrentFrame(), 0);
}

}  // namespace
}  // namespace kestrun::player::test

namespace kestrun::player::test {
namespace {

// Conversions and operators in one expression per version; the expected
// strings are what the reference player sends for the same movie.
class ConversionMovie : public PlayerTest, public ::testing::WithParamInterface<std::pair<int, const char*>> {};

TEST_P(ConversionMovie, SendsWhatTheReferencePlayerSends) {
  auto item = [](Asm& a) { a.Op(op::Add2).Push({","}).Op(op::Add2); };
  Asm f;
  f.Push({"FSCommand:num"});
  f.Push({0.1}).Push({0.2}).Op(op::Add2).Push({","}).Op(op::Add2);
  f.Push({1.0}).Push({3.0}).Op(op::Divide);
  item(f);
  f.Push({1e21});
  item(f);
  f.Push({"0x1F", avm1::test::Int{1}, "parseInt"}).Op(op::CallFunction);
  item(f);
  f.Push({3.0, 2.0, 1.0, avm1::test::Int{3}}).Op(op::InitArray);
  item(f);
  f.Push({"_root"}).Op(op::GetVariable).Op(op::TypeOf);
  item(f);
  f.Push({"5"}).Push({3.0}).Op(op::Add2);
  item(f);
  f.Push({"5"}).Push({3.0}).Op(op::Subtract);
  item(f);
  f.Push({"nothing"}).Op(op::GetVariable).Push({"|"}).Op(op::Add2);
  item(f);
  f.Push({-2.5, avm1::test::Int{1}, "Math"}).Op(op::GetVariable).Push({"round"}).Op(op::CallMethod);
  item(f);
  f.Push({7.0}).Push({-3.0}).Op(op::Modulo);
  item(f);
  f.Push({"abc"}).Push({1.0}).Op(op::Less2);
  item(f);
  f.Push({"true"}).Op(op::Not).Op(op::Not);
  item(f);
  f.Push({1e-7});
  item(f);
  f.Push({123456789012.5}).Op(op::Add2).GetUrl2(0).Op(op::Stop);
  swf::MovieWriter w(std::uint8_t(GetParam().first), kStage, 12);
  w.Action(f.Bytes());
  w.ShowFrame();
  Load(w);
  EXPECT_THAT(rec.Take(), ::testing::ElementsAre(std::string("fs num|") + GetParam().second));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ConversionMovie,
    ::testing::Values(
        std::make_pair(6, "0.3,0.333333333333333,1e+21,31,1,2,3,movieclip,53,2,|,-2,1,,false,1e-7,123456789012.5"),
        std::make_pair(7, "0.3,0.333333333333333,1e+21,31,1,2,3,movieclip,53,2,undefined|,-2,1,undefined,true,1e-7,"
                          "123456789012.5")));

}  // namespace
}  // namespace kestrun::player::test

namespace kestrun::player::test {
namespace {

// Two frames at every level: a root with a clip "child" (load and
// enterFrame handlers) that holds a clip "inner"; each frame says where it
// runs, and the root's first frame shows a square.
swf::MovieWriter NestedClipsMovie() {
  auto say = [](const char* text) { return Asm().GetUrl("FSCommand:order", text); };
  swf::MovieWriter w(6, kStage, 12);
  swf::SpriteWriter inner(6);
  inner.Action(say("inner f1").Bytes());
  inner.ShowFrame();
  inner.Action(say("inner f2").Op(op::Stop).Bytes());
  inner.ShowFrame();
  std::uint16_t innerId = w.DefineSprite(inner);
  swf::SpriteWriter child(6);
  child.PlaceNew(innerId, 1, {}, "inner");
  child.Action(say("child f1").Bytes());
  child.ShowFrame();
  child.Action(say("child f2").Op(op::Stop).Bytes());
  child.ShowFrame();
  PlaceObject place;
  place.depth = 1;
  place.characterId = w.DefineSprite(child);
  place.name = "child";
  place.clipActions = {ClipAction{ClipEventLoad, 0, say("child load").Bytes()},
                       ClipAction{ClipEventEnterFrame, 0, say("child enterFrame").Bytes()}};
  place.allEventFlags = ClipEventLoad | ClipEventEnterFrame;
  w.Place(place);
  w.PlaceNew(Square(w, 50), 2);
  w.Action(Asm().GetUrl("FSCommand:order", "root f1").TraceVar("late").Bytes());
  w.ShowFrame();
  w.Action(say("root f2").Op(op::Stop).Bytes());
  w.ShowFrame();
  return w;
}

// Order of load events, frame actions and enterFrame handlers across nested
// clips, as the reference player runs the same movie.
TEST_F(PlayerTest, ActionOrderAcrossNestedClips) {
  const std::vector<std::pair<std::string, std::string>> vars = {{"late", "given to Load"}};
  ASSERT_TRUE(player.Load(NestedClipsMovie().Finish(false), {}, vars).ok);
  player.AdvanceFrame();
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("fs order|child load", "fs order|inner f1", "fs order|child f1", "fs order|root f1",
                                      "trace given to Load", "fs order|inner f2", "fs order|child enterFrame",
                                      "fs order|child f2", "fs order|root f2", "fs order|child enterFrame"));
}

// Started on the clock, Load only places the first frame: it can be drawn
// and its clips take variables, and the first tick plays it (the same work
// in the same order, seeing what was set meanwhile) without moving on.
TEST_F(PlayerTest, OnTheClockTheFirstTickPlaysTheFirstFrame) {
  player.SetFirstFrameOnFirstTick(true);
  Load(NestedClipsMovie());
  EXPECT_TRUE(rec.Take().empty()) << "nothing of the first frame runs inside Load";
  EXPECT_EQ(player.CurrentFrame(), 0);
  std::vector<std::uint32_t> pixels(200 * 150, 0);
  Canvas canvas{reinterpret_cast<std::uint8_t*>(pixels.data()), 200, 150, 200 * 4};
  ASSERT_TRUE(player.Render(canvas).ok);
  EXPECT_EQ(canvas.Pixel(10, 10), 0xFFFF0000u) << "the first frame's square is drawn before any tick";
  ASSERT_TRUE(player.SetVariable("late", "set after Load").ok);
  ASSERT_TRUE(player.SetVariable("child.inner.v", "deep").ok) << "the first frame's clips are there";
  player.MouseMove(5, 5);  // input before the first tick does not start the frame
  EXPECT_TRUE(rec.Take().empty());

  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("fs order|child load", "fs order|inner f1", "fs order|child f1",
                                      "fs order|root f1", "trace set after Load"));
  EXPECT_EQ(player.CurrentFrame(), 0);
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("fs order|inner f2", "fs order|child enterFrame", "fs order|child f2",
                                      "fs order|root f2"));
  EXPECT_EQ(player.CurrentFrame(), 1);
  EXPECT_EQ(player.GetVariable("child.inner.v"), std::optional<std::string>("deep"));

  // A movie loaded again starts on the clock again.
  Load(NestedClipsMovie());
  EXPECT_TRUE(rec.Take().empty());
  player.AdvanceFrame();
  EXPECT_EQ(rec.Take().size(), 5u);
}

}  // namespace
}  // namespace kestrun::player::test

namespace kestrun::player::test {
namespace {

TEST_F(PlayerTest, InitialVariablesAreThereForTheFirstFrame) {
  swf::MovieWriter w(6, kStage, 12);
  w.Action(Asm().TraceVar("VeskoKestrunPresent").TraceVar("ParamCount").Op(op::Stop).Bytes());
  w.ShowFrame();
  auto bytes = w.Finish(false);
  std::vector<std::pair<std::string, std::string>> vars = {{"VeskoKestrunPresent", "1"}, {"ParamCount", "0"}};
  ASSERT_TRUE(player.Load(bytes, {}, vars).ok);
  EXPECT_THAT(rec.Take(), ElementsAre("trace 1", "trace 0"));
}

}  // namespace
}  // namespace kestrun::player::test

namespace kestrun::player::test {
namespace {

// A movie creating clips without end is stopped at the display list's limit
// instead of exhausting memory; the movie itself goes on.
TEST_F(PlayerTest, ScriptCreatedClipsAreLimited) {
  using avm1::test::Int;
  Asm a;
  a.Set("i", 0.0).Set("made", 0.0);
  a.Label("top").Push({"i"}).Op(op::GetVariable).Push({120000.0}).Op(op::Less2).Op(op::Not).If("done");
  a.Push({"c"}).Push({"i"}).Op(op::GetVariable).Push({"c"}).Push({"i"}).Op(op::GetVariable).Op(op::Add2);
  a.Push({Int{2}, "_root"}).Op(op::GetVariable).Push({"createEmptyMovieClip"}).Op(op::CallMethod).Op(op::SetVariable);
  a.Push({"c"}).Op(op::GetVariable).Op(op::TypeOf).Push({"movieclip"}).Op(op::StrictEquals).Op(op::Not).If("next");
  a.Push({"made", "made"}).Op(op::GetVariable).Op(op::Increment).Op(op::SetVariable);
  a.Label("next").Push({"i", "i"}).Op(op::GetVariable).Op(op::Increment).Op(op::SetVariable).Jump("top");
  a.Label("done").TraceVar("made").Op(op::Stop);
  swf::MovieWriter w(6, kStage, 12);
  w.Action(a.Bytes());
  w.ShowFrame();
  player.SetScriptStepBudget(50'000'000);
  Load(w);
  EXPECT_THAT(rec.Take(), ElementsAre("trace 100000"));
}

}  // namespace
}  // namespace kestrun::player::test
