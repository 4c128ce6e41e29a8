// A movie written in the text format (shapes, a sprite, labels, several
// frames) renders frame by frame to the expected pixels; mistakes in the
// source are reported with their line.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"
#include "tools/swf/SwfText.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;
using kestrun::swf::CompileSwfText;
using kestrun::swf::SwfTextError;

// Compiles movies from text source and passes the bytes to LoadMovie, so compiler and reader are
// tested together. The first test plays this movie through Stage and compares rendered pixels
// frame by frame; the second inspects the loaded definitions without drawing. The last group feeds
// broken sources and expects a SwfTextError carrying the right line number.
const char* kMovie = R"(
movie version=8 width=100 height=50 rate=10 background=#000080 compress=yes
// a red square and a green circle with a black outline
shape square
  fill solid #ff0000
  rect 0 0 20 20
end
shape dot
  fill solid #00ff00
  line 2 #000000
  circle 0 0 8 line=1
end
sprite walker
  place dot depth=1
  show
  move depth=1 x=10
  show
  move depth=1 x=20
  show
end
place square depth=1 x=5 y=5
label intro
show
place walker depth=2 name=w x=50 y=25
label walk
show
remove depth=1
move depth=2 x=50 y=25 alpha=0.5
show
)";

// The pixel value is 0xAARRGGBB, in bitmap coordinates.
struct Probe {
  int x, y;
  uint32_t pixel;
};

struct FrameExpectation {
  int frame;
  std::vector<Probe> probes;
};

TEST(TextFormatMovie, RendersFrameByFrameToTheExpectedPixels) {
  auto movie = LoadMovie(CompileSwfText(kMovie));
  ASSERT_TRUE(movie->warning.empty()) << movie->warning;
  EXPECT_TRUE(movie->header.compressed);
  // The three show lines inside the sprite count towards its own timeline, not this one.
  EXPECT_EQ(movie->timeline.FrameCount(), 3);
  // A label belongs to the frame that the next show completes. "walk" comes after the first show,
  // so it names frame 2.
  EXPECT_EQ(movie->timeline.FindLabel("walk"), 2);
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  // Same size as the movie, so one movie pixel is one bitmap pixel and the probes can use source
  // coordinates.
  view.SetViewport(100, 50);
  Bitmap32 bmp(100, 50);
  Renderer renderer;
  const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, navy = 0xFF000080;
  // The square covers 5 up to but not including 25, so 24 is red and 25 is background. The dot
  // reaches 8 plus half its 2 pixel line, 9 from its centre, so x = 60 is clear in frame 2.
  const std::vector<FrameExpectation> frames = {
      {1, {{10, 10, red}, {24, 24, red}, {25, 25, navy}, {50, 25, navy}}},
      // The sprite's first frame: dot centred at (50, 25).
      {2, {{10, 10, red}, {50, 25, green}, {60, 25, navy}, {50, 40, navy}}},
      // The sprite moved on (dot at 60, 25), the square is gone, the sprite is half transparent.
      {3, {{10, 10, navy}, {50, 25, navy}}},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.frame);
    // Fatal on mismatch, because the probes mean nothing on another frame. Start has already put
    // the stage on frame 1; AdvanceFrame at the end of the loop moves it on.
    ASSERT_EQ(stage.Root().CurrentFrame(), f.frame);
    RenderOptions o;
    o.opaque = true;
    // The colour is optional; dereferencing it relies on the background given in the source.
    o.background = *movie->backgroundColor;
    renderer.RenderStage(stage, view, bmp.View(), o);
    for (const Probe& p : f.probes) EXPECT_EQ(bmp.Pixel(p.x, p.y), p.pixel) << p.x << "," << p.y;
    // Two moves add up here: the parent keeps the sprite at x = 50 while the sprite's own second
    // frame shifts the dot by 10.
    if (f.frame == 3) {
      // Half of green over navy: (0, 128, 64) give or take rounding.
      uint32_t px = bmp.Pixel(60, 25);
      EXPECT_NEAR(double((px >> 8) & 255), 128, 2);
      EXPECT_NEAR(double(px & 255), 64, 2);
      // The sprite is half transparent but the background is opaque, so the blended pixel stays
      // fully opaque.
      EXPECT_EQ(px >> 24, 255u);
    }
    stage.AdvanceFrame();
  }
  // Transparent mode: nothing outside the content, and a label goto comes back.
  stage.Root().GotoLabel("intro", false);
  // The bitmap still holds the last opaque drawing. Reading 0 at (90, 45) shows that RenderStage
  // clears old pixels, and red at (10, 10) that going back restores the removed square.
  renderer.RenderStage(stage, view, bmp.View(), RenderOptions{});
  EXPECT_EQ(bmp.Pixel(10, 10), red);
  EXPECT_EQ(bmp.Pixel(90, 45), 0u);
}

TEST(TextFormatMovie, ButtonsActionsTextAndBitmapsCompile) {
  const char* src = R"(
movie width=200 height=100
bitmap checker 2 2 alpha
  #ff0000ff #00ff00ff
  #0000ffff #ffffff80
end
shape tile
  fill bitmap checker scale=5
  rect 0 0 40 40
end
button go menu
  record up,hit tile depth=1
  record over,down tile depth=1 alpha=0.5
  on release : fscommand "exec" "vcommand:go"; stop
  on key=13 : play
end
text status 0 60 200 20 size=14 color=#202020 variable=status border "ready"
sound beep rate=11025 tone=880 duration=0.1
sprite holder
  place go depth=1
  show
end
export holder "Holder"
initaction holder : trace "init"
place holder depth=1 name=h
action set "ready" "1"; gotoAndPlay "end"
show
label end
action bytes 07
show
)";
  auto movie = LoadMovie(CompileSwfText(src));
  ASSERT_TRUE(movie->warning.empty()) << movie->warning;
  EXPECT_TRUE(movie->FindExport("Holder"));
  size_t buttons = 0, texts = 0, bitmaps = 0, sounds = 0;
  // Each comparison adds 0 or 1. Shapes and the sprite are in the same dictionary and are simply
  // not counted.
  for (const auto& [id, c] : movie->characters) {
    buttons += c->Kind() == CharacterKind::Button;
    texts += c->Kind() == CharacterKind::EditText;
    bitmaps += c->Kind() == CharacterKind::Bitmap;
    sounds += c->Kind() == CharacterKind::Sound;
    // The kind check is what makes the static_cast below valid.
    if (c->Kind() == CharacterKind::Button) {
      const auto& b = static_cast<const ButtonDefinition&>(*c);
      EXPECT_TRUE(b.trackAsMenu);
      ASSERT_EQ(b.actions.size(), 2u);
      EXPECT_EQ(b.actions[0].conditions, 0x0008);
      // The key code sits above the low nine condition bits: 13 << 9 = 0x1A00.
      EXPECT_EQ(b.actions[1].conditions, 13 << 9);
      EXPECT_EQ(b.actions[1].actions, (std::vector<uint8_t>{0x06, 0x00}));
    }
    if (c->Kind() == CharacterKind::EditText) {
      const auto& t = static_cast<const EditTextDefinition&>(*c);
      EXPECT_EQ(t.initialText, "ready");
      EXPECT_EQ(t.variableName, "status");
      // Text height is kept in twentieths of a pixel: 14 * 20 = 280.
      EXPECT_EQ(t.fontHeight, 280);
      EXPECT_TRUE(t.border);
    }
  }
  EXPECT_EQ(buttons, 1u);
  EXPECT_EQ(texts, 1u);
  EXPECT_EQ(bitmaps, 1u);
  EXPECT_EQ(sounds, 1u);
  // Index 1 is the second frame. The label before the action takes no place in the tag list, and
  // the compiler adds the closing zero after the raw byte 07.
  EXPECT_EQ(std::get<DoAction>(movie->timeline.frames[1].tags[0]).actions, (std::vector<uint8_t>{0x07, 0x00}));
}

// Lines count from 1, and the \n escapes in the source separate them.
struct BadSource {
  const char* name;
  const char* source;
  int line;
};

class TextFormatErrors : public ::testing::TestWithParam<BadSource> {};

// Compiling without an exception fails through FAIL; an exception of another type is not caught
// here and fails the test too.
TEST_P(TextFormatErrors, NameTheLine) {
  try {
    CompileSwfText(GetParam().source);
    FAIL() << "compiled";
  } catch (const SwfTextError& e) {
    EXPECT_EQ(e.Line(), GetParam().line) << e.what();
  }
}

// Errors found late differ in where they point: an unclosed block names its opening line, while a
// bitmap with 1 of its 4 pixels names the end line, where the count is known to be short.
INSTANTIATE_TEST_SUITE_P(
    Sources, TextFormatErrors,
    ::testing::Values(BadSource{"unknown_symbol", "movie\nplace nothing depth=1\n", 2},
                      BadSource{"unclosed_block", "shape a\n  rect 0 0 1 1\n", 1},
                      BadSource{"bad_colour", "shape a\n  fill solid #12345\nend\n", 2},
                      BadSource{"movie_not_first", "show\nmovie width=10\n", 2},
                      BadSource{"bad_number", "shape a\n  rect 0 0 x 1\nend\n", 2},
                      BadSource{"unterminated_string", "label \"abc\n", 1},
                      BadSource{"missing_depth", "shape a\nend\nplace a\n", 3},
                      BadSource{"bitmap_pixel_count", "bitmap b 2 2\n  #000000\nend\n", 3},
                      BadSource{"unknown_action", "action jump\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
