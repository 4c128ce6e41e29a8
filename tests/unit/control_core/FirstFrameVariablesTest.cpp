// Variables set before the movie loads are seen by its first frame's actions.
#include <gtest/gtest.h>

#include "player/control/FirstFrameVariables.h"
#include "player/engine/logic/Player.h"
#include "tools/swf/SwfWriter.h"

namespace kestrun::control {
namespace {

using kestrun::player::Rect;

// The cases vary what changes the bytes ahead of the insertion point: the version, the compression
// and a leading FileAttributes tag.
struct MovieCase {
  const char* name;
  int version;
  bool compressed;
  bool fileAttributes;
};

// Frame 1 copies the host's variable into one of its own.
std::vector<std::uint8_t> CopyingMovie(const MovieCase& c) {
  // Movie coordinates are in twentieths of a pixel, so the stage is 100 by 100 pixels.
  Rect stage;
  stage.xMax = 2000;
  stage.yMax = 2000;
  swf::MovieWriter movie(static_cast<std::uint8_t>(c.version), stage, 12.0);
  // The format wants this tag ahead of all others, so the writer is called for it first.
  if (c.fileAttributes) movie.FileAttributes(0);
  movie.SetBackground({1, 2, 3, 255});
  // The target name is pushed first and stays on the stack while GetVariable swaps "Param1" for
  // its value; SetVariable then takes both.
  movie.Action(swf::ActionBuilder()
                   .PushString("seen")
                   .PushString("Param1")
                   .GetVariable()
                   .SetVariable()
                   .PushString("count")
                   .PushString("ParamCount")
                   .GetVariable()
                   .SetVariable()
                   .Bytes());
  movie.ShowFrame();
  movie.ShowFrame();
  return movie.Finish(c.compressed);
}

class FirstFrameVariablesCase : public ::testing::TestWithParam<MovieCase> {};

TEST_P(FirstFrameVariablesCase, FirstFrameSeesTheHostsVariables) {
  const auto movie = CopyingMovie(GetParam());
  // The accented letters are UTF-8 and must come back unchanged from the version 5 movie as well.
  const auto changed = WithFirstFrameVariables(movie, {{"Param1", "C:\\d\xC3\xA9j\xC3\xA0"}, {"ParamCount", "1"}});
  ASSERT_TRUE(changed.has_value());
  // The result is uncompressed even when the input was compressed.
  EXPECT_EQ((*changed)[0], 'F');
  player::Player player;
  ASSERT_TRUE(player.Load(*changed)) << "the changed movie still loads";
  EXPECT_EQ(player.GetVariable("seen"), "C:\\d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(player.GetVariable("count"), "1");
  // Two frames went in, so the added actions must not bring a frame of their own.
  EXPECT_EQ(player.TotalFrames(), 2);
  EXPECT_EQ(player.BackgroundColor(), 0x010203u) << "the tags after the block are intact";
}

INSTANTIATE_TEST_SUITE_P(Control, FirstFrameVariablesCase,
                         ::testing::Values(MovieCase{"Version6", 6, false, false},
                                           MovieCase{"Compressed", 6, true, false},
                                           MovieCase{"FileAttributesFirst", 8, true, true},
                                           MovieCase{"Latin1Movie", 5, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty result means the caller has no changed movie to load and must keep the original.
TEST(ControlFirstFrameVariables, UnreadableMoviesAreLeftAlone) {
  const std::vector<std::uint8_t> notAMovie = {'Z', 'W', 'S', 6, 20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(WithFirstFrameVariables(notAMovie, {{"a", "b"}}).has_value());
  const std::vector<std::uint8_t> badZlib = {'C', 'W', 'S', 6, 40, 0, 0, 0, 1, 2, 3, 4, 5};
  EXPECT_FALSE(WithFirstFrameVariables(badZlib, {{"a", "b"}}).has_value());
  // The header is whole, but the stage rectangle is not: the top five bits of 0xFF ask for four
  // fields of 31 bits, 129 bits in all, and one byte is there.
  const std::vector<std::uint8_t> truncated = {'F', 'W', 'S', 6, 9, 0, 0, 0, 0xFF};
  EXPECT_FALSE(WithFirstFrameVariables(truncated, {{"a", "b"}}).has_value());
}

}  // namespace
}  // namespace kestrun::control
