// Writer -> reader round trips of the format's records, against fixed bytes.
#include "player/engine/Movie.h"
#include "tools/swf/SwfWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrun::player;
using namespace kestrun::swf;
using Bytes = std::vector<uint8_t>;

struct RectCase {
  Rect value;
  Bytes bytes;
};

class RectRoundTrip : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectRoundTrip, EncodesToKnownBytesAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeRect(c.value), c.bytes);
  EXPECT_EQ(DecodeRect(c.bytes), c.value);
}

INSTANTIATE_TEST_SUITE_P(Records, RectRoundTrip,
                         ::testing::Values(RectCase{{0, 0, 0, 0}, {0x08, 0x00}},
                                           // The stage of a 550 x 400 movie, as every such header carries it.
                                           RectCase{{0, 11000, 0, 8000}, {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}},
                                           RectCase{{-20, 20, -40, 40}, {0x3E, 0xC2, 0x96, 0x14, 0x00}}));

struct MatrixCase {
  Matrix value;
  Bytes bytes;
};

Matrix M(int32_t sx, int32_t sy, int32_t r0, int32_t r1, int32_t tx, int32_t ty) {
  Matrix m;
  m.scaleX = sx; m.scaleY = sy; m.rotateSkew0 = r0; m.rotateSkew1 = r1; m.translateX = tx; m.translateY = ty;
  return m;
}

class MatrixRoundTrip : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(MatrixRoundTrip, EncodesToKnownBytesAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeMatrix(c.value), c.bytes);
  EXPECT_EQ(DecodeMatrix(c.bytes), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Records, MatrixRoundTrip,
    ::testing::Values(MatrixCase{Matrix{}, {0x00}},
                      MatrixCase{M(65536, 65536, 0, 0, 20, 40), {0x0E, 0x51, 0x40}},
                      MatrixCase{M(65536, 65536, 0, 0, -1, 0), {0x03, 0x00}},
                      MatrixCase{M(131072, 32768, 0, 0, 0, 0), {0xCD, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00}},
                      MatrixCase{M(0, 0, 65536, -65536, 200, -200),
                                 {0x84, 0xC9, 0x00, 0x00, 0xC0, 0x00, 0x12, 0xC8, 0x9C, 0x00}}));

struct CxCase {
  ColorTransform value;
  bool withAlpha;
  Bytes bytes;
};

ColorTransform Cx(int mr, int mg, int mb, int ma, int ar, int ag, int ab, int aa) {
  ColorTransform c;
  c.multR = int16_t(mr); c.multG = int16_t(mg); c.multB = int16_t(mb); c.multA = int16_t(ma);
  c.addR = int16_t(ar); c.addG = int16_t(ag); c.addB = int16_t(ab); c.addA = int16_t(aa);
  return c;
}

class ColorTransformRoundTrip : public ::testing::TestWithParam<CxCase> {};

TEST_P(ColorTransformRoundTrip, EncodesToKnownBytesAndDecodesBack) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeColorTransform(c.value, c.withAlpha), c.bytes);
  EXPECT_EQ(DecodeColorTransform(c.bytes, c.withAlpha), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ColorTransformRoundTrip,
    ::testing::Values(CxCase{Cx(256, 256, 256, 128, 0, 0, 0, 0), true, {0x69, 0x00, 0x40, 0x10, 0x02, 0x00}},
                      CxCase{Cx(256, 256, 256, 256, 255, 0, -255, 0), false, {0xA5, 0xFE, 0x00, 0x80, 0x80}},
                      CxCase{Cx(128, 128, 128, 256, 10, 20, 30, 0), true,
                             {0xE8, 0x80, 0x20, 0x08, 0x04, 0x00, 0x0A, 0x05, 0x01, 0xE0, 0x00}}));

// ---------------------------------------------------------------- PlaceObject

PlaceObject FullPlace() {
  PlaceObject p;
  p.depth = 7;
  p.characterId = 3;
  p.matrix = M(65536, 65536, 0, 0, 200, 400);
  p.colorTransform = Cx(256, 256, 256, 128, 0, 0, 0, 0);
  p.ratio = 9;
  p.name = "clip";
  p.clipDepth = 12;
  ClipAction load;
  load.events = ClipEventLoad | ClipEventEnterFrame;
  load.actions = {0x07, 0x00};
  ClipAction key;
  key.events = ClipEventKeyPress;
  key.keyCode = 13;
  key.actions = {0x06, 0x00};
  p.clipActions = {load, key};
  p.allEventFlags = ClipEventLoad | ClipEventEnterFrame | ClipEventKeyPress;
  return p;
}

TEST(PlaceObjectRoundTrip, EveryFieldOfPlaceObject2SurvivesWriterAndReader) {
  PlaceObject p = FullPlace();
  for (uint8_t version : {uint8_t(6), uint8_t(8)}) {
    SCOPED_TRACE(int(version));
    EXPECT_EQ(DecodePlaceObject(tag::PlaceObject2, EncodePlaceObject(p, version), version), p);
  }
}

TEST(PlaceObjectRoundTrip, Swf5ClipEventsAreSixteenBits) {
  PlaceObject p;
  p.depth = 1;
  p.characterId = 2;
  ClipAction a;
  a.events = ClipEventEnterFrame;
  a.actions = {0x00};
  p.clipActions = {a};
  p.allEventFlags = ClipEventEnterFrame;
  Bytes bytes = EncodePlaceObject(p, 5);
  // flags, depth, id, reserved, all flags (2), record flags (2), size (4), action, end flags (2)
  Bytes expected{0x82, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(DecodePlaceObject(tag::PlaceObject2, bytes, 5), p);
}

TEST(PlaceObjectRoundTrip, MoveWithMatrixOnlyHasKnownBytes) {
  PlaceObject p;
  p.version = 2;
  p.move = true;
  p.depth = 1;
  p.matrix = M(65536, 65536, 0, 0, 20, 40);
  // flags (move | matrix), depth 1, matrix bytes.
  Bytes expected{0x05, 0x01, 0x00, 0x0E, 0x51, 0x40};
  EXPECT_EQ(EncodePlaceObject(p, 8), expected);
  EXPECT_EQ(DecodePlaceObject(tag::PlaceObject2, expected, 8), p);
}

TEST(PlaceObjectRoundTrip, Version1CarriesIdDepthMatrixAndOptionalColour) {
  PlaceObject p;
  p.version = 1;
  p.characterId = 2;
  p.depth = 5;
  p.matrix = Matrix{};
  EXPECT_EQ(EncodePlaceObject(p, 4), (Bytes{0x02, 0x00, 0x05, 0x00, 0x00}));
  EXPECT_EQ(DecodePlaceObject(tag::PlaceObject, EncodePlaceObject(p, 4), 4), p);
  p.colorTransform = Cx(256, 256, 256, 256, 255, 0, -255, 0);
  EXPECT_EQ(DecodePlaceObject(tag::PlaceObject, EncodePlaceObject(p, 4), 4), p);
}

// ---------------------------------------------------------------- shapes

struct ShapeCase {
  const char* name;
  int version;
  std::function<void(ShapeBuilder&)> build;
};

class ShapeRoundTrip : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeRoundTrip, RecordsStylesAndBytesSurvive) {
  const auto& c = GetParam();
  ShapeBuilder b(c.version);
  c.build(b);
  ShapeDefinition built = b.Build(42);
  Bytes body = EncodeShape(built);
  auto back = DecodeShape(b.TagCode(), body);
  EXPECT_EQ(back->id, 42);
  EXPECT_EQ(back->bounds, built.bounds);
  EXPECT_EQ(back->fills, built.fills);
  EXPECT_EQ(back->lines, built.lines);
  EXPECT_EQ(back->records, built.records);
  EXPECT_EQ(EncodeShape(*back), body);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeRoundTrip,
    ::testing::Values(
        ShapeCase{"solid_rect_v1", 1, [](ShapeBuilder& b) { b.AddRect(0, 0, 200, 100, b.AddSolidFill({255, 0, 0, 255}), 0); }},
        ShapeCase{"alpha_circle_with_line_v3", 3,
                  [](ShapeBuilder& b) {
                    auto f = b.AddSolidFill({0, 128, 255, 100});
                    auto l = b.AddLine(40, {0, 0, 0, 255});
                    b.AddCircle(500, 500, 300, f, l);
                  }},
        ShapeCase{"gradient_and_bitmap_fills_v3", 3,
                  [](ShapeBuilder& b) {
                    FillStyle g;
                    g.type = FillStyle::RadialGradient;
                    g.gradient = {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 128}}};
                    g.matrix = M(3276, 3276, 0, 0, 100, 100);
                    FillStyle bmp;
                    bmp.type = FillStyle::ClippedBitmap;
                    bmp.bitmapId = 7;
                    bmp.matrix = M(20 << 16, 20 << 16, 0, 0, 0, 0);
                    b.AddRect(0, 0, 200, 200, b.AddFill(g), 0);
                    b.AddRect(-4000, -4000, 100, 100, b.AddFill(bmp), 0);
                  }},
        ShapeCase{"open_curved_path_line_only", 2,
                  [](ShapeBuilder& b) {
                    auto l = b.AddLine(20, {1, 2, 3, 255});
                    b.AddPath(0, 0, {{true, 100, -300, 200, 0}, {false, 0, 0, 200, 9000}}, false, 0, l);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShapeDecoding, RectangleEdgesCarryTheFillOnTheirInside) {
  ShapeBuilder b(3);
  auto f = b.AddSolidFill({255, 0, 0, 255});
  b.AddRect(100, 200, 300, 400, f, 0);
  auto s = DecodeShape(tag::DefineShape3, EncodeShape(b.Build(1)));
  ASSERT_EQ(s->edges.size(), 4u);
  EXPECT_EQ(s->edges[0].x0, 100);
  EXPECT_EQ(s->edges[0].y0, 200);
  EXPECT_EQ(s->edges[0].x1, 400);
  EXPECT_EQ(s->edges[2].x1, 100);
  EXPECT_EQ(s->edges[2].y1, 600);
  for (const auto& e : s->edges) {
    // Clockwise on screen: the inside is on the right of each edge.
    EXPECT_EQ(e.fill1, 1u);
    EXPECT_EQ(e.fill0, 0u);
  }
  EXPECT_EQ(s->bounds, (Rect{100, 400, 200, 600}));
}

TEST(ShapeDecoding, NewStylesInAStyleChangeAreIndexedAfterTheFirstTable) {
  // Hand-built records: first path with style 1 of the initial table, then
  // a style change bringing a new table whose style 1 is global style 2.
  ShapeDefinition s;
  s.id = 1;
  s.shapeVersion = 2;
  s.bounds = {0, 100, 0, 100};
  FillStyle red, blue;
  red.color = {255, 0, 0, 255};
  blue.color = {0, 0, 255, 255};
  s.fills = {red};
  s.initialFillCount = 1;
  ShapeRecord a;
  a.kind = ShapeRecord::StyleChange;
  a.hasMove = a.hasFill1 = true;
  a.fill1 = 1;
  ShapeRecord e1;
  e1.kind = ShapeRecord::StraightEdge;
  e1.dx = 100;
  ShapeRecord b;
  b.kind = ShapeRecord::StyleChange;
  b.hasNewStyles = b.hasFill1 = true;
  b.fill1 = 1;
  b.newFills = {blue};
  ShapeRecord e2;
  e2.kind = ShapeRecord::StraightEdge;
  e2.dy = 100;
  s.records = {a, e1, b, e2};
  auto back = DecodeShape(tag::DefineShape2, EncodeShape(s));
  ASSERT_EQ(back->fills.size(), 2u);
  EXPECT_EQ(back->fills[1].color, blue.color);
  ASSERT_EQ(back->edges.size(), 2u);
  EXPECT_EQ(back->edges[0].fill1, 1u);
  EXPECT_EQ(back->edges[1].fill1, 2u);
}

// ---------------------------------------------------------------- tags and headers

struct TagHeaderCase {
  uint16_t code;
  size_t length;
  Bytes header;
};

class TagHeaderRoundTrip : public ::testing::TestWithParam<TagHeaderCase> {};

TEST_P(TagHeaderRoundTrip, ShortAndLongHeaders) {
  const auto& c = GetParam();
  Bytes body(c.length, 0xAB);
  Bytes tagBytes = EncodeTag(c.code, body);
  ASSERT_GE(tagBytes.size(), c.header.size());
  EXPECT_EQ(Bytes(tagBytes.begin(), tagBytes.begin() + long(c.header.size())), c.header);
  std::string warning;
  Bytes stream = tagBytes;
  stream.insert(stream.end(), {0x00, 0x00});
  auto tags = SplitTags(stream, 0, &warning);
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].code, c.code);
  EXPECT_EQ(tags[0].length, c.length);
  EXPECT_EQ(tags[0].offset, c.header.size());
  EXPECT_TRUE(warning.empty()) << warning;
}

INSTANTIATE_TEST_SUITE_P(Tags, TagHeaderRoundTrip,
                         ::testing::Values(TagHeaderCase{tag::ShowFrame, 0, {0x40, 0x00}},
                                           TagHeaderCase{tag::SetBackgroundColor, 3, {0x43, 0x02}},
                                           TagHeaderCase{tag::DoAction, 62, {0x3E, 0x03}},
                                           TagHeaderCase{tag::DoAction, 63, {0x3F, 0x03, 0x3F, 0x00, 0x00, 0x00}},
                                           TagHeaderCase{tag::DefineBitsLossless, 10, {0x3F, 0x05, 0x0A, 0x00, 0x00, 0x00}}));

}  // namespace
