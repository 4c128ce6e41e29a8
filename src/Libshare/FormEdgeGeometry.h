// The arithmetic of the skinned window edge, apart from any window: how the
// frame is composed from a border scheme for a client size (strips tiled by
// doubling copies, mirrored right-hand pieces), how the whole skin is drawn
// into one 32-bit picture, which part of the window a point is (the hit
// test), and the rows of pixels that stay when the transparent colour is
// cut away (the window region).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/ShapeGeometry.h"
#include "shell/skins/BorderScheme.h"
#include "shell/skins/Picture.h"

namespace kestrun::formedge {

using shell::PixelView;
using shell::Rect;
using shell::skins::BorderScheme;
using shell::skins::Picture;

// Hit-test answers (the system's HT values).
namespace hit {
inline constexpr int Nowhere = 0, Client = 1, Caption = 2, Left = 10, Right = 11, Top = 12, TopLeft = 13,
                     TopRight = 14, Bottom = 15, BottomLeft = 16, BottomRight = 17;
}

// max(2 × sizing width, 40).
std::int32_t CornerLength(std::int32_t sizingWidth);

struct HitQuery {
  std::int32_t x = 0, y = 0;            // client coordinates
  std::int32_t width = 0, height = 0;   // the window's size
  std::int32_t sizingWidth = 0;
  std::int32_t cornerLength = 40;
  std::int32_t edgeTopHeight = 0;
  bool enabledChildAtPoint = false;     // an enabled visible graphic control lies there
  bool maximized = false;
};

// For a sizing width above 0; first match of the table wins, and the eight
// sizing answers become Client while the window is maximized.
int HitTest(const HitQuery& q);

// `tile` repeated end to end to `length` pixels by doubling copies.
Picture TileHorizontally(const Picture& tile, std::int32_t length);
Picture TileVertically(const Picture& tile, std::int32_t length);
Picture MirrorLeftRight(const Picture& picture);
// The same into `out`, whose storage is reused.
void TileHorizontally(const Picture& tile, std::int32_t length, Picture& out);
void TileVertically(const Picture& tile, std::int32_t length, Picture& out);
void MirrorLeftRight(const Picture& picture, Picture& out);

// Copies `source` into `target` at (x, y), clipped to the target.
void Blit(Picture& target, const Picture& source, std::int32_t x, std::int32_t y);

struct ComposedEdge {
  Picture mirroredTopCorner, mirroredBottomCorner;
  Picture topStrip, bottomStrip, leftStrip, rightStrip, backgroundStrip;
  Rect inner;  // client coordinates
  std::int32_t width = 0, height = 0;
};

// Whether the pictures fit together: EdgeTop and CornerTop of one non-zero
// height, EdgeBottom and CornerBottom likewise, and a non-zero EdgeSide width.
bool SchemeFits(const BorderScheme& scheme);

// The frame for a client of `width` × `height`, or nullopt when the pictures
// do not fit. `previous` (the last composition) keeps its background strip
// when the background cannot be tiled across this width.
std::optional<ComposedEdge> Compose(const BorderScheme& scheme, std::int32_t width, std::int32_t height,
                                    const ComposedEdge* previous = nullptr);
// The same over `edge`, the last composition, reusing its pictures' storage;
// false (and `edge` untouched) when the pictures do not fit.
bool Compose(const BorderScheme& scheme, std::int32_t width, std::int32_t height, ComposedEdge& edge);

// The background rows and the frame pieces in their drawing order, into a
// picture of the client's size that starts filled with `fill`.
// `drawBackground`: the background rows are drawn when the scheme has a
// background (otherwise the fill stays behind the frame).
Picture RenderSkin(const BorderScheme& scheme, const ComposedEdge& edge, bool drawBackground, std::uint32_t fill);
// The same into `out`, whose storage is reused when it has the size.
void RenderSkin(const BorderScheme& scheme, const ComposedEdge& edge, bool drawBackground, std::uint32_t fill,
                Picture& out);

// The client rectangles the frame pieces cover (top band, bottom band, left
// and right columns); together with the inner part they make the client.
std::vector<Rect> FramePieceAreas(const BorderScheme& scheme, const ComposedEdge& edge);

struct ChannelRange {
  std::uint8_t low = 0, high = 0;
  friend bool operator==(const ChannelRange&, const ChannelRange&) = default;
};
// Red, green, blue ranges of the colours cut away: key k and tolerance t per
// channel give [max(0, k − t div 2), min(255, k + (t + 1) div 2)]. Both
// arguments are resolved 0x00BBGGRR colours.
std::array<ChannelRange, 3> ToleranceRanges(std::uint32_t key, std::uint32_t tolerance);

// One rectangle (x0, y, x1, y + 1) per maximal run of pixels outside the
// ranges, rows top to bottom, runs left to right.
std::vector<Rect> OpaqueRuns(const PixelView& pixels, const std::array<ChannelRange, 3>& ranges);
// The same into `runs` (emptied first), reusing its storage.
void OpaqueRuns(const PixelView& pixels, const std::array<ChannelRange, 3>& ranges, std::vector<Rect>& runs);

}  // namespace kestrun::formedge
