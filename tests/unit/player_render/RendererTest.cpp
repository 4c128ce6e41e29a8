// Drawing stages: background and transparency, colour transforms, nested
// matrices, fills of every kind, and the text and hairline callbacks.
#include "player/engine/DisplayList.h"
#include "player/engine/Movie.h"
#include "player/engine/Renderer.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;

// Builds tiny one-frame movies with the writer, loads them back and checks single pixels or
// callback records after drawing. OneFrame turns a lambda of definitions and placements into a
// loaded movie, and Draw starts a Stage on it, fits a view to 100 x 100 pixels and returns the
// bitmap with the texts and hairlines handed to the callbacks. Two tests drive the Stage
// themselves, one to change an object between redraws and one to draw a single object. Movie
// coordinates are in twips, 20 to a pixel, while expected positions are in pixels, so lengths are
// multiplied by kTw on the way in.
constexpr int kTw = 20;

// Pixels are 32-bit words with alpha in the top byte, then red, green and blue, and the colours
// are premultiplied by alpha.
uint32_t A(uint32_t p) { return p >> 24; }

// A 100 x 100 pixel movie whose frame 1 is built by `fill`.
template <class F>
std::shared_ptr<Movie> OneFrame(F fill) {
  // Rect takes its values as left, right, top, bottom, not as two corner points.
  MovieWriter w(8, Rect{0, 100 * kTw, 0, 100 * kTw}, 12);
  // Opaque blue, so that a background pixel (0xFF0000FF) cannot be mistaken for an untouched one
  // (0).
  w.SetBackground({0, 0, 255, 255});
  fill(w);
  // Closes the frame after the lambda's placements; they have to be recorded before this call to
  // belong to frame 1.
  w.ShowFrame();
  return LoadMovie(w.Finish(false));
}

// Defines a square with its top left corner at the shape's origin, so a placement matrix moves
// that corner. The side is in pixels but the line width is in twips: 20 gives a 1 px outline. A
// width of 0 adds no line style and passes index 0, which means no outline.
uint16_t Square(MovieWriter& w, int px, Rgba c, int line = 0, Rgba lineColor = {0, 0, 0, 255}) {
  ShapeBuilder b;
  auto f = b.AddSolidFill(c);
  uint32_t l = line > 0 ? b.AddLine(uint16_t(line), lineColor) : 0;
  b.AddRect(0, 0, px * kTw, px * kTw, f, l);
  return w.DefineShape(b);
}

// The bitmap has the same pixel size as the movies from OneFrame, so one movie pixel lands on one
// bitmap pixel.
struct Drawn {
  Bitmap32 bmp{100, 100};
  std::vector<DeviceText> texts;
  std::vector<Hairline> hairlines;
};

// Draws the first frame with a fresh Renderer, so no state passes from one call to the next. Text
// is always collected, but the hairline callback is installed only on request, which lets a test
// compare both paths.
Drawn Draw(const std::shared_ptr<Movie>& movie, bool opaque, bool hairlineCallback = false) {
  Drawn d;
  Stage stage(movie);
  stage.Start();
  StageView view;
  // The frame size is 2000 x 2000 twips and the viewport 100 x 100 pixels, which gives a scale of
  // 1/20.
  view.SetStage(movie->header.frameSize);
  view.SetViewport(100, 100);
  RenderOptions o;
  o.opaque = opaque;
  o.background = movie->backgroundColor.value_or(Rgba{255, 255, 255, 255});
  RenderCallbacks cb;
  cb.drawText = [&](const DeviceText& t) { d.texts.push_back(t); };
  if (hairlineCallback)
    cb.drawHairline = [&](const Hairline& h) {
      d.hairlines.push_back(h);
      return true;
    };
  Renderer().RenderStage(stage, view, d.bmp.View(), o, cb);
  return d;
}

TEST(Renderer, UncoveredPixelsKeepAlphaZeroUnlessOpaque) {
  auto movie = OneFrame([](MovieWriter& w) { w.PlaceNew(Square(w, 10, {255, 0, 0, 255}), 1); });
  Drawn transparent = Draw(movie, false);
  EXPECT_EQ(transparent.bmp.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(transparent.bmp.Pixel(50, 50), 0u);
  Drawn opaque = Draw(movie, true);
  EXPECT_EQ(opaque.bmp.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(opaque.bmp.Pixel(50, 50), 0xFF0000FFu) << "background colour";
}

TEST(Renderer, ColourTransformsMultiplyAndAddAndNest) {
  auto movie = OneFrame([](MovieWriter& w) {
    uint16_t sq = Square(w, 10, {200, 100, 0, 255});
    SpriteWriter s(8);
    PlaceObject inner;
    inner.depth = 1;
    inner.characterId = sq;
    ColorTransform add;
    add.addB = 50;
    inner.colorTransform = add;
    s.Place(inner);
    s.ShowFrame();
    uint16_t sprite = w.DefineSprite(s);
    PlaceObject outer;
    outer.depth = 1;
    outer.characterId = sprite;
    ColorTransform half;
    // Multipliers count in 256ths, so 128 halves red and alpha. Blue keeps the 50 added by the
    // inner transform, because the outer one leaves its multiplier alone.
    half.multR = 128;
    half.multA = 128;
    outer.colorTransform = half;
    w.Place(outer);
  });
  uint32_t px = Draw(movie, false).bmp.Pixel(5, 5);
  // r = 200 * 0.5 = 100, g = 100, b = 50, alpha 128; stored premultiplied.
  EXPECT_NEAR(double(A(px)), 128, 1);
  // Premultiplying scales by alpha: 100 * 128 / 255 is about 50. The tolerance of 1 leaves room
  // for rounding.
  EXPECT_NEAR(double((px >> 16) & 255), 100 * 128 / 255.0, 1);
  EXPECT_NEAR(double((px >> 8) & 255), 100 * 128 / 255.0, 1);
  EXPECT_NEAR(double(px & 255), 50 * 128 / 255.0, 1);
}

TEST(Renderer, NestedMatricesCompose) {
  auto movie = OneFrame([](MovieWriter& w) {
    uint16_t sq = Square(w, 10, {0, 255, 0, 255});
    SpriteWriter s(8);
    s.PlaceNew(sq, 1, Matrix::Translate(10 * kTw, 0));  // child moved 10 px right
    s.ShowFrame();
    uint16_t sprite = w.DefineSprite(s);
    Matrix m;
    // Scales are 16.16 fixed point, so 2 << 16 stands for 2.0.
    m.scaleX = m.scaleY = 2 << 16;  // sprite scaled twice, placed at (20, 20)
    m.translateX = m.translateY = 20 * kTw;
    w.PlaceNew(sprite, 1, m);
  });
  Drawn d = Draw(movie, false);
  // The square covers x 20 + 2*10 .. 20 + 2*20 = 40..60, y 20..40.
  EXPECT_EQ(d.bmp.Pixel(41, 21), 0xFF00FF00u);
  // The last pixel inside: pixel 59 spans 59 to 60, where the square ends.
  EXPECT_EQ(d.bmp.Pixel(59, 39), 0xFF00FF00u);
  EXPECT_EQ(d.bmp.Pixel(39, 30), 0u);
  EXPECT_EQ(d.bmp.Pixel(61, 30), 0u);
  EXPECT_EQ(d.bmp.Pixel(50, 41), 0u);
}

TEST(Renderer, ThinLinesGoToTheHairlineCallbackThickOnesAreFilled) {
  auto movie = OneFrame([](MovieWriter& w) {
    // 20 twips make a 1 px line, thin enough for the callback; the 100 twips of the next square
    // make 5 px and are filled instead.
    w.PlaceNew(Square(w, 20, {255, 255, 255, 255}, 20, {255, 0, 0, 255}), 1, Matrix::Translate(10 * kTw, 10 * kTw));
    w.PlaceNew(Square(w, 20, {255, 255, 255, 255}, 100, {0, 255, 0, 255}), 2, Matrix::Translate(50 * kTw, 50 * kTw));
  });
  Drawn d = Draw(movie, false, true);
  // Stops the test here if the count is off, since the next line indexes the vector.
  ASSERT_EQ(d.hairlines.size(), 1u);
  const Hairline& h = d.hairlines[0];
  EXPECT_EQ(h.color, (Rgba{255, 0, 0, 255}));
  ASSERT_EQ(h.points.size(), 5u);  // closed square: back to the start
  EXPECT_DOUBLE_EQ(h.points[0].x, 10);
  EXPECT_DOUBLE_EQ(h.points[0].y, 10);
  // Point 2 is the corner opposite the start, 10 + 20 = 30 in both directions.
  EXPECT_DOUBLE_EQ(h.points[2].x, 30);
  EXPECT_DOUBLE_EQ(h.points[2].y, 30);
  // The 5 px green line is drawn by the rasteriser around its square.
  EXPECT_EQ(d.bmp.Pixel(50, 60), 0xFF00FF00u);
  // Inside the second square, which spans 50 to 70, and clear of its outline, which reaches only
  // 2.5 px inwards.
  EXPECT_EQ(d.bmp.Pixel(60, 60), 0xFFFFFFFFu);
  // Without a callback the hairline is drawn as a 1 px line.
  Drawn own = Draw(movie, false, false);
  EXPECT_GT(A(own.bmp.Pixel(10, 20)), 100u);
  EXPECT_GT((own.bmp.Pixel(10, 20) >> 16) & 255, 100u);
}

TEST(Renderer, EditTextGoesToTheTextCallbackWithItsDeviceBox) {
  uint16_t font = 0;
  auto movie = OneFrame([&](MovieWriter& w) {
    font = w.DefineDeviceFont("Verdana");
    EditTextDefinition e;
    e.bounds = {0, 40 * kTw, 0, 10 * kTw};
    e.fontId = font;
    e.fontHeight = 12 * kTw;
    e.hasTextColor = true;
    e.textColor = {10, 20, 30, 255};
    e.align = 2;
    e.initialText = "Hello";
    uint16_t id = w.DefineEditText(e);
    Matrix m;
    m.scaleX = m.scaleY = 2 << 16;
    m.translateX = 5 * kTw;
    m.translateY = 6 * kTw;
    w.PlaceNew(id, 1, m);
  });
  Drawn d = Draw(movie, false);
  ASSERT_EQ(d.texts.size(), 1u);
  const DeviceText& t = d.texts[0];
  EXPECT_EQ(t.text, "Hello");
  EXPECT_EQ(t.fontName, "Verdana");
  // The matrix scales the font as well as the box: 12 px * 2 = 24.
  EXPECT_DOUBLE_EQ(t.fontHeight, 24);
  EXPECT_DOUBLE_EQ(t.left, 5);
  EXPECT_DOUBLE_EQ(t.top, 6);
  // The 40 x 10 px box doubles to 80 x 20 and moves by (5, 6), so it ends at 5 + 80 = 85 and 6 +
  // 20 = 26.
  EXPECT_DOUBLE_EQ(t.right, 85);
  EXPECT_DOUBLE_EQ(t.bottom, 26);
  EXPECT_EQ(t.color, (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(t.align, 2);
  ASSERT_NE(t.object, nullptr);
}

TEST(Renderer, StaticTextWithGlyphOutlinesIsDrawnAsShapes) {
  auto movie = OneFrame([](MovieWriter& w) {
    ShapeBuilder glyph(1);
    glyph.AddRect(0, -1024, 1024, 1024, 1, 0);  // a full-em block above the baseline
    uint16_t font = w.DefineFont("Blocks", {glyph.Build(0)}, {'X'});
    TextRecord r;
    r.fontId = font;
    r.color = {255, 0, 255, 255};
    r.xOffset = 10 * kTw;
    // This is the baseline. The block rises 20 px from it, so the first glyph covers x 10 to 30
    // and y 10 to 30.
    r.yOffset = 30 * kTw;
    r.height = 20 * kTw;
    // Both entries use glyph 0 and advance by 20 px, which puts the second block at x 30 to 50.
    r.glyphs = {{0, 20 * kTw}, {0, 20 * kTw}};
    w.PlaceNew(w.DefineText({0, 100 * kTw, 0, 40 * kTw}, {r}), 1);
  });
  Drawn d = Draw(movie, false);
  EXPECT_TRUE(d.texts.empty());
  EXPECT_EQ(d.bmp.Pixel(15, 15), 0xFFFF00FFu);
  EXPECT_EQ(d.bmp.Pixel(45, 15), 0xFFFF00FFu) << "second glyph after the advance";
  EXPECT_EQ(d.bmp.Pixel(55, 15), 0u);
  EXPECT_EQ(d.bmp.Pixel(15, 35), 0u) << "below the baseline";
}

TEST(Renderer, BitmapFillsAndPlacedBitmaps) {
  auto movie = OneFrame([](MovieWriter& w) {
    // Rows run from the top: red and green, then blue and half-transparent white.
    std::vector<Rgba> px{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
    uint16_t bmp = w.DefineBitmap(2, 2, px, true);
    ShapeBuilder b;
    FillStyle f;
    f.type = FillStyle::RepeatingBitmap;
    f.bitmapId = bmp;
    f.matrix.scaleX = f.matrix.scaleY = 10 * kTw << 16;  // each bitmap pixel 10 screen pixels
    b.AddRect(0, 0, 40 * kTw, 40 * kTw, b.AddFill(f), 0);
    w.PlaceNew(w.DefineShape(b), 1);
    w.PlaceNew(bmp, 2, Matrix::Translate(60 * kTw, 60 * kTw));  // 2 x 2 pixels at (60, 60)
  });
  Drawn d = Draw(movie, false);
  EXPECT_EQ(d.bmp.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(d.bmp.Pixel(15, 5), 0xFF00FF00u);
  EXPECT_EQ(d.bmp.Pixel(5, 15), 0xFF0000FFu);
  EXPECT_EQ(d.bmp.Pixel(15, 15), 0x80808080u);
  // x = 25 falls in bitmap column 2, which wraps round to column 0.
  EXPECT_EQ(d.bmp.Pixel(25, 5), 0xFFFF0000u) << "repeats";
  EXPECT_EQ(d.bmp.Pixel(60, 60), 0xFFFF0000u);
  EXPECT_EQ(d.bmp.Pixel(61, 61), 0x80808080u);
  EXPECT_EQ(d.bmp.Pixel(62, 62), 0u);
}

TEST(Renderer, LinearGradientRunsAcrossItsBox) {
  auto movie = OneFrame([](MovieWriter& w) {
    ShapeBuilder b;
    FillStyle g;
    g.type = FillStyle::LinearGradient;
    g.gradient = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    // The gradient square (32768 twips) scaled onto 100 px, centred at 50 px.
    Transform m{100.0 * kTw / 32768, 0, 0, 100.0 * kTw / 32768, 50.0 * kTw, 50.0 * kTw};
    // The gradient square runs from -16384 to 16384. With the scale 2000 / 32768 and the offset
    // 1000, its ends land on 0 and 2000 twips, the two sides of the box.
    g.matrix = m.ToMatrix();
    b.AddRect(0, 0, 100 * kTw, 100 * kTw, b.AddFill(g), 0);
    w.PlaceNew(w.DefineShape(b), 1);
  });
  Drawn d = Draw(movie, false);
  auto red = [&](int x) { return double((d.bmp.Pixel(x, 50) >> 16) & 255); };
  EXPECT_NEAR(red(0), 0, 4);
  EXPECT_NEAR(red(50), 128, 4);
  EXPECT_NEAR(red(99), 255, 4);
  EXPECT_LT(red(25), red(75));
}

TEST(Renderer, InvisibleObjectsAndMaskLayersAreNotDrawn) {
  auto movie = OneFrame([](MovieWriter& w) {
    w.PlaceNew(Square(w, 10, {255, 0, 0, 255}), 1);
    PlaceObject mask;
    mask.depth = 2;
    mask.characterId = Square(w, 50, {0, 255, 0, 255});
    // The mask reaches up to depth 5, but nothing is placed there. Any green in the result would
    // therefore come from the mask shape itself.
    mask.clipDepth = 5;
    w.Place(mask);
  });
  Stage stage(movie);
  stage.Start();
  StageView view;
  view.SetStage(movie->header.frameSize);
  view.SetViewport(100, 100);
  Bitmap32 bmp(100, 100);
  Renderer r;
  r.RenderStage(stage, view, bmp.View(), RenderOptions{});
  EXPECT_EQ(bmp.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(bmp.Pixel(30, 30), 0u);
  // ChildAt takes a depth, so this hides the red square and not the mask.
  stage.Root().ChildAt(1)->visible = false;
  r.RenderStage(stage, view, bmp.View(), RenderOptions{});
  // The bitmap still held the red square from the first drawing, so a zero here also shows that
  // RenderStage clears the old pixels.
  EXPECT_EQ(bmp.Pixel(5, 5), 0u);
}

TEST(Renderer, RenderObjectUsesTheGivenPlacementInsteadOfItsOwn) {
  auto movie = OneFrame([](MovieWriter& w) { w.PlaceNew(Square(w, 10, {255, 0, 0, 255}), 1, Matrix::Translate(50 * kTw, 50 * kTw)); });
  Stage stage(movie);
  stage.Start();
  // Too small to contain the object's own position at (50, 50), so red can only appear through the
  // transform passed in.
  Bitmap32 bmp(20, 20);
  ColorTransform half;
  half.multA = 128;
  // Twips to pixels, placed at (5, 5), half transparent: the object's own (50, 50) is ignored.
  Renderer().RenderObject(*stage.Root().ChildAt(1), Transform{0.05, 0, 0, 0.05, 5, 5}, half, bmp.View());
  EXPECT_EQ(bmp.Pixel(7, 7), 0x7F7F0000u);  // alpha 255 * 128 / 256, premultiplied
  EXPECT_EQ(bmp.Pixel(2, 2), 0u);
}

TEST(Renderer, MorphShapesAreDrawnBetweenStartAndEndByRatio) {
  uint16_t morph = 0;
  auto movie = OneFrame([&](MovieWriter& w) {
    // Both shapes are built by the same calls, so their edges pair up one to one; the morph needs
    // this to move between them.
    ShapeBuilder a, b;
    a.AddRect(0, 0, 10 * kTw, 10 * kTw, a.AddSolidFill({255, 0, 0, 255}), 0);
    b.AddRect(0, 0, 50 * kTw, 50 * kTw, b.AddSolidFill({0, 0, 255, 255}), 0);
    morph = w.DefineMorphShape(a, b);
    PlaceObject p;
    p.depth = 1;
    p.characterId = morph;
    // Ratios run from 0 to 65535, so this is half way: the side is 10 + (50 - 10) / 2 = 30 px,
    // with red and blue both near 127.
    p.ratio = 32768;
    w.Place(p);
  });
  auto def = movie->FindAs<MorphShapeDefinition>(morph);
  ASSERT_TRUE(def);
  ASSERT_EQ(def->endEdges.size(), def->edges.size());
  EXPECT_EQ(def->endBounds, (Rect{0, 50 * kTw, 0, 50 * kTw}));
  Drawn d = Draw(movie, false);
  // Half way: a 30 px square in the mixed colour.
  uint32_t mid = d.bmp.Pixel(25, 25);
  EXPECT_EQ(mid >> 24, 255u);
  EXPECT_NEAR(double((mid >> 16) & 255), 127, 2);
  EXPECT_NEAR(double(mid & 255), 128, 2);
  EXPECT_EQ(d.bmp.Pixel(31, 10), 0u);
  // The largest ratio must give exactly the end shape, with no trace of the start colour or size.
  ShapeDefinition end = def->At(65535);
  EXPECT_EQ(end.fills[0].color, (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(end.edges[1].x1, 50 * kTw);
}

TEST(Renderer, MaskLayersShowTheirSiblingsOnlyThroughTheMaskShape) {
  auto movie = OneFrame([](MovieWriter& w) {
    ShapeBuilder disc;
    disc.AddCircle(50 * kTw, 50 * kTw, 20 * kTw, disc.AddSolidFill({0, 255, 0, 40}), 0);  // colour and alpha do not matter
    PlaceObject mask;
    mask.depth = 1;
    mask.characterId = w.DefineShape(disc);
    // The mask covers the depths above its own up to and including 3, so the square at depth 2 is
    // clipped and the one at depth 4 is not.
    mask.clipDepth = 3;
    w.Place(mask);
    w.PlaceNew(Square(w, 100, {255, 0, 0, 255}), 2);                                 // masked
    w.PlaceNew(Square(w, 10, {0, 0, 255, 255}), 4, Matrix::Translate(80 * kTw, 0));  // above the mask's reach
  });
  Drawn d = Draw(movie, false);
  EXPECT_EQ(d.bmp.Pixel(50, 50), 0xFFFF0000u) << "inside the disc";
  EXPECT_EQ(d.bmp.Pixel(50, 25), 0u) << "square outside the disc is hidden";
  EXPECT_EQ(d.bmp.Pixel(10, 10), 0u);
  EXPECT_EQ(d.bmp.Pixel(85, 5), 0xFF0000FFu) << "not masked";
  // The pixel's near corner is 14 * 1.414 = 19.8 px from the centre and its far corner 21.2, so
  // the 20 px radius passes through it.
  uint32_t edge = d.bmp.Pixel(64, 64);  // on the disc's rim: partly covered
  EXPECT_GT(edge >> 24, 0u);
  EXPECT_LT(edge >> 24, 255u);
}

}  // namespace
