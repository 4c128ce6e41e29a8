// Stage: its size is the movie's until the movie asks for noScale; then it is
// the rendered area's, and a new size calls the onResize listeners.
#include "MovieFixture.h"
#include "Script.h"

namespace kestrun::player::test {
namespace {

using ::testing::ElementsAre;
using fidelity::Add;
using fidelity::Call;
using fidelity::E;
using fidelity::Fn;
using fidelity::Get;
using fidelity::Obj;
using fidelity::Seq;
using fidelity::SetM;
using fidelity::SetV;
using fidelity::Str;
using fidelity::Var;

E StageSize() { return Add(Add(Get(Var("Stage"), "width"), Str("x")), Get(Var("Stage"), "height")); }

class StageTest : public PlayerTest {
 protected:
  void RenderAt(int width, int height) {
    std::vector<std::uint32_t> pixels(std::size_t(width) * height);
    Canvas c{reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4};
    ASSERT_TRUE(player.Render(c).ok);
  }
};

TEST_F(StageTest, NoScaleMakesTheStageTheRenderedAreaAndReportsItsChanges) {
  swf::MovieWriter w(6, kStage, 12);
  Asm frame = Seq({
      fidelity::Trace(Add(Add(StageSize(), Str(" ")), Get(Var("Stage"), "scaleMode"))),
      SetM(Var("Stage"), "scaleMode", Str("NOSCALE")),
      fidelity::Trace(Get(Var("Stage"), "scaleMode")),
      SetM(Var("Stage"), "width", fidelity::Num(5)),
      fidelity::Trace(StageSize()),
      SetV("l", Obj({})),
      SetM(Var("l"), "onResize", Fn({}, fidelity::Trace(Add(Str("resize "), StageSize())))),
      fidelity::Do(Call(Var("Stage"), "addListener", {Var("l")})),
  });
  frame.Op(op::Stop);
  w.Action(frame.Bytes());
  w.ShowFrame();
  Load(w);
  EXPECT_THAT(rec.Take(), ElementsAre("trace 200x150 showAll", "trace noScale", "trace 200x150"));
  RenderAt(300, 200);  // the first area is no change
  player.AdvanceFrame();
  EXPECT_TRUE(rec.Take().empty());
  RenderAt(300, 200);
  player.AdvanceFrame();
  EXPECT_TRUE(rec.Take().empty());
  RenderAt(400, 250);
  player.AdvanceFrame();
  EXPECT_THAT(rec.Take(), ElementsAre("trace resize 400x250"));
}

TEST_F(StageTest, ScaleModeComesFromTheHostUntilTheMovieSetsOne) {
  swf::MovieWriter w(6, kStage, 12);
  Asm frame = fidelity::Trace(Get(Var("Stage"), "scaleMode"));
  w.Action(frame.Bytes());
  w.ShowFrame();
  w.Action(Seq({SetM(Var("Stage"), "scaleMode", Str("sideways")), fidelity::Trace(Get(Var("Stage"), "scaleMode"))})
               .Bytes());
  w.ShowFrame();
  Load(w);
  std::vector<std::uint32_t> pixels(200 * 150);
  Canvas c{reinterpret_cast<std::uint8_t*>(pixels.data()), 200, 150, 200 * 4};
  ViewOptions exact;
  exact.scaleMode = ScaleMode::ExactFit;
  ASSERT_TRUE(player.Render(c, exact).ok);
  player.AdvanceFrame();
  // An unknown mode changes nothing: the host's stands.
  EXPECT_THAT(rec.Take(), ElementsAre("trace showAll", "trace exactFit"));
}

}  // namespace
}  // namespace kestrun::player::test
