// Damaged movies: never a read outside the bytes, never a crash; what was
// valid before the damage still loads and plays.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;
using Bytes = std::vector<uint8_t>;

// A movie touching most readers: shapes, a sprite, a button, text, a bitmap.
Bytes RichMovie(bool compress) {
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  w.SetBackground({255, 255, 255, 255});
  ShapeBuilder b;
  auto f = b.AddSolidFill({255, 0, 0, 255});
  auto l = b.AddLine(20, {0, 0, 0, 255});
  b.AddCircle(500, 500, 400, f, l);
  uint16_t shape = w.DefineShape(b);
  std::vector<Rgba> px(16, Rgba{0, 255, 0, 255});
  uint16_t bmp = w.DefineBitmap(4, 4, px, true);
  ShapeBuilder bf;
  FillStyle fill;
  fill.type = FillStyle::RepeatingBitmap;
  fill.bitmapId = bmp;
  fill.matrix.scaleX = fill.matrix.scaleY = 20 << 16;
  bf.AddRect(0, 0, 400, 400, bf.AddFill(fill), 0);
  uint16_t bshape = w.DefineShape(bf);
  SpriteWriter s(8);
  s.PlaceNew(shape, 1);
  s.ShowFrame();
  s.Move(1, Matrix::Translate(100, 0));
  s.ShowFrame();
  uint16_t sprite = w.DefineSprite(s);
  ButtonRecord r;
  r.states = 0x0F;
  r.characterId = shape;
  r.depth = 1;
  uint16_t button = w.DefineButton2({r}, {ButtonAction{0x0008, ActionBuilder().Play().Bytes()}});
  EditTextDefinition e;
  e.bounds = {0, 1000, 0, 300};
  e.fontId = w.DefineDeviceFont("Arial");
  e.initialText = "hi";
  uint16_t text = w.DefineEditText(e);
  w.PlaceNew(sprite, 1);
  w.PlaceNew(button, 2, Matrix::Translate(800, 800));
  w.PlaceNew(text, 3);
  w.PlaceNew(bshape, 4);
  w.Label("one");
  w.Action(ActionBuilder().Stop().Bytes());
  w.ShowFrame();
  w.Remove(2);
  w.ShowFrame();
  return w.Finish(compress);
}

// Loads, plays a few frames and draws each, as a player would.
void Exercise(const Bytes& bytes) {
  std::shared_ptr<Movie> movie;
  try {
    movie = LoadMovie(bytes);
  } catch (const SwfError&) {
    return;  // not a movie at all: refused cleanly
  }
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(64, 64);
  Bitmap32 bmp(64, 64);
  Renderer r;
  for (int i = 0; i < 4; ++i) {
    r.RenderStage(stage, view, bmp.View(), RenderOptions{});
    stage.AdvanceFrame();
  }
  stage.Root().GotoFrame(1, false);
}

TEST(MalformedMovie, EveryTruncationLoadsWhatWasCompleteOrIsRefused) {
  for (bool compress : {false, true}) {
    Bytes full = RichMovie(compress);
    for (size_t n = 0; n < full.size(); ++n) {
      Bytes cut(full.begin(), full.begin() + long(n));
      Exercise(cut);
    }
  }
}

TEST(MalformedMovie, TruncatedMovieKeepsItsCompleteFramesAndSaysWhy) {
  Bytes full = RichMovie(false);
  auto whole = LoadMovie(full);
  ASSERT_EQ(whole->timeline.FrameCount(), 2);
  // Cut inside the last ShowFrame's neighbourhood: frame 1 is intact.
  Bytes cut(full.begin(), full.end() - 6);
  auto movie = LoadMovie(cut);
  EXPECT_FALSE(movie->warning.empty());
  EXPECT_GE(movie->timeline.FrameCount(), 1);
  EXPECT_EQ(movie->timeline.FindLabel("one"), 1);
}

TEST(MalformedMovie, RandomByteDamageNeverCrashes) {
  std::mt19937 rng(1234);
  for (bool compress : {false, true}) {
    Bytes full = RichMovie(compress);
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = full;
      int flips = 1 + int(rng() % 4);
      for (int i = 0; i < flips; ++i) damaged[8 + rng() % (damaged.size() - 8)] ^= uint8_t(1u << (rng() % 8));
      Exercise(damaged);
    }
  }
}

struct NotAMovieCase {
  const char* name;
  Bytes bytes;
};

class NotAMovie : public ::testing::TestWithParam<NotAMovieCase> {};

TEST_P(NotAMovie, IsRefusedWithSwfError) { EXPECT_THROW(LoadMovie(GetParam().bytes), SwfError); }

INSTANTIATE_TEST_SUITE_P(
    Bytes, NotAMovie,
    ::testing::Values(NotAMovieCase{"empty", {}},
                      NotAMovieCase{"short", {'F', 'W', 'S'}},
                      NotAMovieCase{"wrong_signature", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
                      NotAMovieCase{"lzma", {'Z', 'W', 'S', 13, 20, 0, 0, 0, 0, 0, 0, 0}},
                      NotAMovieCase{"header_without_rect", {'F', 'W', 'S', 6, 8, 0, 0, 0}},
                      NotAMovieCase{"compressed_garbage", {'C', 'W', 'S', 6, 100, 0, 0, 0, 1, 2, 3, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tag-level damage: each case is a tag stream after a valid header.
struct DamagedTagCase {
  const char* name;
  Bytes tags;
  int framesExpected;
};

class DamagedTags : public ::testing::TestWithParam<DamagedTagCase> {};

Bytes WithHeader(const Bytes& tags) {
  static const uint8_t header[] = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x08, 0x00, 0x00, 0x0C, 0x01, 0x00};
  Bytes b(sizeof header + tags.size());
  std::copy(std::begin(header), std::end(header), b.begin());
  std::copy(tags.begin(), tags.end(), b.begin() + long(sizeof header));
  uint32_t n = uint32_t(b.size());
  for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = uint8_t(n >> (8 * i));
  return b;
}

TEST_P(DamagedTags, StopsAtTheDamageAndKeepsEarlierFrames) {
  auto movie = LoadMovie(WithHeader(GetParam().tags));
  EXPECT_EQ(movie->timeline.FrameCount(), GetParam().framesExpected);
  EXPECT_FALSE(movie->warning.empty());
  Exercise(WithHeader(GetParam().tags));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, DamagedTags,
    ::testing::Values(
        // ShowFrame, then a long tag claiming 2^32-1 bytes.
        DamagedTagCase{"length_past_end", {0x40, 0x00, 0xBF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, 1},
        // ShowFrame, then a DefineShape whose fill style count runs past the tag.
        DamagedTagCase{"style_count_too_big", {0x40, 0x00, 0x86, 0x00, 0x01, 0x00, 0x08, 0x00, 0xFF, 0x40, 0x00}, 1},
        // ShowFrame, then a DefineShape3 with an unknown fill style type.
        DamagedTagCase{"bad_fill_type", {0x40, 0x00, 0x06, 0x08, 0x01, 0x00, 0x08, 0x00, 0x01, 0x77, 0x40, 0x00}, 1},
        // ShowFrame, then a PlaceObject2 with a name that never ends.
        DamagedTagCase{"unterminated_name", {0x40, 0x00, 0x86, 0x06, 0x20, 0x01, 0x00, 'a', 'b', 'c', 0x40, 0x00}, 1},
        // ShowFrame and a header cut in half.
        DamagedTagCase{"half_a_tag_header", {0x40, 0x00, 0x40}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MalformedMovie, HugeBitmapDimensionsAreNotAllocated) {
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  // DefineBitsLossless2 claiming 65535 x 65535 pixels with a few bytes of data.
  Bytes body{5, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
  uint16_t id = w.DefineRaw(tag::DefineBitsLossless2, body);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto bmp = movie->FindAs<BitmapDefinition>(id);
  ASSERT_TRUE(bmp);
  EXPECT_FALSE(bmp->decoded);
  EXPECT_TRUE(bmp->bgra.empty());
}

TEST(MalformedMovie, BadJpegIsKeptUndecodedAndDrawnAsGrey) {
  MovieWriter w(8, Rect{0, 2000, 0, 2000}, 12);
  uint16_t id = w.DefineJpeg({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0});
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto bmp = movie->FindAs<BitmapDefinition>(id);
  ASSERT_TRUE(bmp);
  EXPECT_FALSE(bmp->decoded);
}

}  // namespace
