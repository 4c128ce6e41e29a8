// Whole movies written with the writer and read back: header, dictionary, timelines.
#include "player/engine/Movie.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;
using Bytes = std::vector<uint8_t>;

// Builds movies in memory with MovieWriter, loads them back and compares the result with what was
// written. Definitions are looked up by the id the writer returned, while placements, removals and
// actions are found in the tag list of their frame. A definition has to be written before
// something can use its id, and ShowFrame closes the frame that collects the preceding tags. This
// helper supplies the shared 550 x 400 pixel stage, in twentieths of a pixel.
Rect Stage550() { return Rect{0, 11000, 0, 8000}; }

TEST(MovieHeader, PlainAndCompressedMoviesGiveTheSameHeaderAndTags) {
  MovieWriter w(7, Stage550(), 24.0);
  w.SetBackground({0x11, 0x22, 0x33, 255});
  w.ShowFrame();
  w.ShowFrame();
  // Finish runs twice on one writer, so the first call must leave the collected tags intact for
  // the second.
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    Bytes bytes = w.Finish(compress);
    EXPECT_EQ(bytes[0], compress ? 'C' : 'F');
    SwfFile f = ReadSwfFile(bytes);
    EXPECT_EQ(f.header.compressed, compress);
    EXPECT_EQ(f.header.version, 7);
    EXPECT_EQ(f.header.frameSize, Stage550());
    // The rate is fixed point with eight fraction bits: 24 * 256 = 6144.
    EXPECT_EQ(f.header.frameRate, 24 * 256);
    EXPECT_EQ(f.header.frameCount, 2);
    // The length field gives the unpacked size, so for the compressed movie it is compared with
    // the expanded data, not with the bytes passed in.
    EXPECT_EQ(f.header.fileLength, f.data.size());
    // One background tag and two ShowFrame tags; the list holds no End tag.
    ASSERT_EQ(f.tags.size(), 3u);
    EXPECT_EQ(f.tags[0].code, tag::SetBackgroundColor);
    EXPECT_TRUE(f.warning.empty()) << f.warning;
    auto movie = LoadMovie(bytes);
    ASSERT_TRUE(movie->backgroundColor);
    EXPECT_EQ(*movie->backgroundColor, (Rgba{0x11, 0x22, 0x33, 255}));
    EXPECT_EQ(movie->timeline.FrameCount(), 2);
  }
}

TEST(MovieHeader, FractionalFrameRateIsEightDotEight) {
  MovieWriter w(6, Stage550(), 12.5);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  // 12.5 * 256 = 3200 = 0x0C80.
  EXPECT_EQ(movie->header.frameRate, 0x0C80);
  EXPECT_DOUBLE_EQ(movie->header.FrameRate(), 12.5);
}

TEST(MovieTimeline, FramesLabelsPlacementsAndActionsArePerFrame) {
  MovieWriter w(8, Stage550(), 12);
  ShapeBuilder b;
  b.AddRect(0, 0, 100, 100, b.AddSolidFill({1, 2, 3, 255}), 0);
  uint16_t shape = w.DefineShape(b);
  w.PlaceNew(shape, 1, Matrix::Translate(20, 40), "first");
  w.Label("Start");
  w.Action(ActionBuilder().Stop().Bytes());
  w.ShowFrame();
  w.Move(1, Matrix::Translate(60, 0));
  w.Label("second");
  w.ShowFrame();
  w.Remove(1);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(true));
  const Timeline& t = movie->timeline;
  ASSERT_EQ(t.FrameCount(), 3);
  EXPECT_EQ(t.FindLabel("Start"), 1);
  // Labels match without regard to case. Frame numbers start at 1, which leaves 0 free to mean not
  // found.
  EXPECT_EQ(t.FindLabel("SECOND"), 2);
  EXPECT_EQ(t.FindLabel("third"), 0);
  // Only the placement and the action are stored here: the shape went to the dictionary and the
  // label to the label lookup. The vector counts from 0, so frames[0] is frame 1.
  ASSERT_EQ(t.frames[0].tags.size(), 2u);
  const auto& place = std::get<PlaceObject>(t.frames[0].tags[0]);
  EXPECT_EQ(place.depth, 1);
  EXPECT_EQ(place.characterId, shape);
  EXPECT_EQ(place.name, "first");
  EXPECT_EQ(place.matrix->translateY, 40);
  // 0x07 is the stop action and the zero ends the list.
  EXPECT_EQ(std::get<DoAction>(t.frames[0].tags[1]).actions, (Bytes{0x07, 0x00}));
  const auto& move = std::get<PlaceObject>(t.frames[1].tags[0]);
  EXPECT_TRUE(move.move);
  // With no character id, the move changes what already sits at that depth instead of replacing
  // it.
  EXPECT_FALSE(move.characterId);
  EXPECT_EQ(std::get<RemoveObject>(t.frames[2].tags[0]).depth, 1);
}

TEST(MovieDefinitions, SpriteKeepsItsOwnTimeline) {
  MovieWriter w(8, Stage550(), 12);
  ShapeBuilder b;
  b.AddRect(0, 0, 100, 100, b.AddSolidFill({1, 2, 3, 255}), 0);
  uint16_t shape = w.DefineShape(b);
  SpriteWriter s(8);
  s.PlaceNew(shape, 1);
  s.Label("in");
  s.ShowFrame();
  // The goto is stored as code 0x81, a 16-bit length of 2 with the low byte first, then frame 0;
  // play (0x06) and the end byte follow.
  s.Action(ActionBuilder().GotoFrame(1).Play().Bytes());
  s.ShowFrame();
  uint16_t sprite = w.DefineSprite(s);
  // The init action is written to the main movie and names its sprite by id, so it is read back
  // from the main timeline, ahead of the placement.
  w.InitAction(sprite, ActionBuilder().Stop().Bytes());
  w.PlaceNew(sprite, 1);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto def = movie->FindAs<SpriteDefinition>(sprite);
  ASSERT_TRUE(def);
  // The count declared in the sprite's header and the number of frames actually built are separate
  // values and must agree.
  EXPECT_EQ(def->frameCount, 2);
  ASSERT_EQ(def->timeline.FrameCount(), 2);
  EXPECT_EQ(def->timeline.FindLabel("in"), 1);
  // goto frame 1 is stored 0-based.
  EXPECT_EQ(std::get<DoAction>(def->timeline.frames[1].tags[0]).actions, (Bytes{0x81, 0x02, 0x00, 0x00, 0x00, 0x06, 0x00}));
  const auto& init = std::get<DoInitAction>(movie->timeline.frames[0].tags[0]);
  EXPECT_EQ(init.spriteId, sprite);
  EXPECT_EQ(init.actions, (Bytes{0x07, 0x00}));
}

TEST(MovieDefinitions, ButtonRecordsStatesAndConditionActions) {
  MovieWriter w(8, Stage550(), 12);
  ShapeBuilder b;
  b.AddRect(0, 0, 100, 100, b.AddSolidFill({1, 2, 3, 255}), 0);
  uint16_t up = w.DefineShape(b);
  // One builder can be written twice; each call gives a new id, which lets the two records be told
  // apart.
  uint16_t over = w.DefineShape(b);
  ButtonRecord r1;
  r1.states = ButtonStateUp | ButtonStateHitTest;
  r1.characterId = up;
  r1.depth = 1;
  ButtonRecord r2;
  r2.states = ButtonStateOver | ButtonStateDown;
  r2.characterId = over;
  r2.depth = 2;
  r2.matrix = Matrix::Translate(10, 10);
  // 256 stands for 1.0, so 128 halves the alpha.
  r2.colorTransform.multA = 128;
  Bytes release = ActionBuilder().FsCommand("quit", "").Bytes();
  Bytes key = ActionBuilder().Play().Bytes();
  // Two action blocks of different length show that the reader finds where the first ends. The
  // last argument sets trackAsMenu.
  uint16_t button = w.DefineButton2({r1, r2}, {ButtonAction{0x0008, release}, ButtonAction{uint16_t(13 << 9), key}}, true);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto def = movie->FindAs<ButtonDefinition>(button);
  ASSERT_TRUE(def);
  EXPECT_TRUE(def->trackAsMenu);
  ASSERT_EQ(def->records.size(), 2u);
  // Whole records are compared, so r1 also covers a matrix and colour transform left at their
  // defaults.
  EXPECT_EQ(def->records[0], r1);
  EXPECT_EQ(def->records[1], r2);
  ASSERT_EQ(def->actions.size(), 2u);
  EXPECT_EQ(def->actions[0].conditions, 0x0008);
  EXPECT_EQ(def->actions[0].actions, release);
  EXPECT_EQ(def->actions[1].conditions >> 9, 13);
  EXPECT_EQ(def->actions[1].actions, key);
}

TEST(MovieDefinitions, EditTextFieldsSurvive) {
  MovieWriter w(8, Stage550(), 12);
  uint16_t font = w.DefineDeviceFont("Arial");
  EditTextDefinition e;
  e.bounds = {0, 2000, 0, 400};
  e.fontId = font;
  e.fontHeight = 360;
  // The format stores the colour only when this flag is set.
  e.hasTextColor = true;
  e.textColor = {10, 20, 30, 200};
  e.multiline = e.wordWrap = e.border = e.html = e.readOnly = true;
  e.maxLength = 40;
  e.align = 2;
  e.leftMargin = 20;
  // A negative value checks the sign: the 16 bits of -2 read as unsigned would give 65534.
  e.leading = -2;
  e.variableName = "_root.status";
  e.initialText = "<b>Hello</b>";
  uint16_t id = w.DefineEditText(e);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto back = movie->FindAs<EditTextDefinition>(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bounds, e.bounds);
  EXPECT_EQ(back->fontId, font);
  EXPECT_EQ(back->fontHeight, 360);
  EXPECT_EQ(back->textColor, e.textColor);
  EXPECT_TRUE(back->multiline && back->wordWrap && back->border && back->html && back->readOnly);
  // The one flag here left unset, to catch a reader that mixes up neighbouring bits.
  EXPECT_FALSE(back->password);
  EXPECT_EQ(back->maxLength, 40);
  EXPECT_EQ(back->align, 2);
  EXPECT_EQ(back->leftMargin, 20);
  EXPECT_EQ(back->leading, -2);
  EXPECT_EQ(back->variableName, "_root.status");
  EXPECT_EQ(back->initialText, "<b>Hello</b>");
  EXPECT_EQ(movie->FindAs<FontDefinition>(font)->name, "Arial");
}

TEST(MovieDefinitions, LosslessBitmapsDecodeToPremultipliedPixels) {
  MovieWriter w(8, Stage550(), 12);
  // The second and third pixels matter most: green at alpha 128 becomes 255 * 128 / 255 = 128, and
  // blue at alpha 0 loses its colour entirely.
  std::vector<Rgba> px{{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {255, 255, 255, 255}};
  uint16_t opaque = w.DefineBitmap(2, 2, px, false);
  uint16_t alpha = w.DefineBitmap(2, 2, px, true);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto a = movie->FindAs<BitmapDefinition>(opaque);
  auto b = movie->FindAs<BitmapDefinition>(alpha);
  ASSERT_TRUE(a && b);
  // Fatal, because the slices below would run past an empty pixel buffer if decoding had failed.
  ASSERT_TRUE(a->decoded && b->decoded);
  EXPECT_EQ(a->width, 2);
  EXPECT_EQ(a->height, 2);
  // BGRA bytes: opaque bitmap ignores alpha, the other is premultiplied.
  EXPECT_EQ(Bytes(a->bgra.begin() + 4, a->bgra.begin() + 8), (Bytes{0, 255, 0, 255}));
  // Four bytes a pixel, so bytes 4 to 7 are the second pixel of the top row.
  EXPECT_EQ(Bytes(b->bgra.begin() + 4, b->bgra.begin() + 8), (Bytes{0, 128, 0, 128}));
  EXPECT_EQ(Bytes(b->bgra.begin() + 8, b->bgra.begin() + 12), (Bytes{0, 0, 0, 0}));
}

TEST(MovieDefinitions, SoundsExportsAndStartSound) {
  MovieWriter w(8, Stage550(), 12);
  // Left at its defaults, which the checks below spell out: format 3, rate code 2, 16 bits, mono.
  SoundFormat f;
  // Three 16-bit mono samples take six bytes, low byte first: 1, 2, 3.
  Bytes samples{1, 0, 2, 0, 3, 0};
  uint16_t sound = w.DefineSound(f, 3, samples);
  w.Export(sound, "Beep");
  w.StartSound(sound);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto s = movie->FindAs<SoundDefinition>(sound);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->format, 3);
  EXPECT_EQ(s->rateCode, 2);
  EXPECT_TRUE(s->sixteenBit);
  EXPECT_FALSE(s->stereo);
  EXPECT_EQ(s->sampleCount, 3u);
  EXPECT_EQ(s->data, samples);
  // Export names ignore case too, and the lookup gives the same object as the dictionary rather
  // than a copy.
  EXPECT_EQ(movie->FindExport("beep"), movie->Find(sound));
  EXPECT_EQ(std::get<StartSound>(movie->timeline.frames[0].tags[0]).soundId, sound);
}

TEST(MovieDefinitions, StaticTextWithEmbeddedGlyphs) {
  MovieWriter w(8, Stage550(), 12);
  ShapeBuilder glyph(1);
  // Glyph outlines carry no colour of their own; the text record supplies it. Negative y lies
  // above the baseline.
  glyph.AddRect(0, -1024, 512, 1024, 1, 0);
  // Glyphs and codes are parallel lists: position 0 is 'A', position 1 is 'B'.
  uint16_t font = w.DefineFont("Blocky", {glyph.Build(0), glyph.Build(0)}, {'A', 'B'});
  TextRecord r;
  r.fontId = font;
  r.color = {255, 0, 0, 255};
  r.xOffset = 100;
  r.yOffset = 400;
  r.height = 400;
  // Each pair is a glyph index and an advance. The index is a position in the font, not a
  // character code.
  r.glyphs = {{0, 250}, {1, 250}};
  uint16_t text = w.DefineText({0, 1000, 0, 500}, {r});
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(false));
  auto f = movie->FindAs<FontDefinition>(font);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "Blocky");
  ASSERT_EQ(f->glyphs.size(), 2u);
  EXPECT_EQ(f->codes, (std::vector<uint16_t>{'A', 'B'}));
  // A closed rectangle gives four edges, none lost or added on the way through the font tag.
  EXPECT_EQ(f->glyphs[0]->edges.size(), 4u);
  auto t = movie->FindAs<TextDefinition>(text);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->records.size(), 1u);
  EXPECT_EQ(t->records[0].fontId, font);
  EXPECT_EQ(t->records[0].color, r.color);
  EXPECT_EQ(t->records[0].xOffset, 100);
  EXPECT_EQ(t->records[0].height, 400);
  ASSERT_EQ(t->records[0].glyphs.size(), 2u);
  EXPECT_EQ(t->records[0].glyphs[1].index, 1);
  EXPECT_EQ(t->records[0].glyphs[1].advance, 250);
}

TEST(MovieTags, ActionScript3AndUnknownTagsAreSkipped) {
  MovieWriter w(10, Stage550(), 12);
  // Bit 0x08 is what marks the movie as ActionScript 3.
  w.FileAttributes(0x08);
  // At 100 bytes the body needs the long tag header, since the short form holds lengths up to 62.
  // The filler is not valid bytecode, so the reader has to step over it by length.
  w.RawTag(tag::DoABC, Bytes(100, 0xEE));
  w.RawTag(tag::SymbolClass, {0x01, 0x00, 0x00, 0x00, 'M', 0});
  w.RawTag(200, {1, 2, 3});  // not a tag anybody defines
  ShapeBuilder b;
  b.AddRect(0, 0, 100, 100, b.AddSolidFill({1, 2, 3, 255}), 0);
  uint16_t shape = w.DefineShape(b);
  w.PlaceNew(shape, 1);
  w.ShowFrame();
  auto movie = LoadMovie(w.Finish(true));
  EXPECT_TRUE(movie->actionScript3);
  // Skipped tags are not damage and leave no warning. The shape and frame after them load only if
  // each skip ended on the exact tag boundary.
  EXPECT_TRUE(movie->warning.empty()) << movie->warning;
  EXPECT_TRUE(movie->Find(shape));
  EXPECT_EQ(movie->timeline.FrameCount(), 1);
}

}  // namespace
