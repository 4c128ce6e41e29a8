// Anti-aliased polygon rasteriser into a premultiplied 32-bit BGRA buffer.
// Coordinates are device pixels (floating point, y down). Coverage is exact
// horizontally and sampled on kSubScanlines rows per pixel vertically.
#pragma once

#include "player/engine/SwfTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrun::player {

// A pixel buffer the renderer draws into. Pixels are 32-bit little-endian
// words 0xAARRGGBB (bytes B, G, R, A), premultiplied by alpha, rows top-down,
// `stride` bytes apart. The buffer is not owned.
struct Canvas {
  uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  int stride = 0;  // bytes per row (may be negative for bottom-up buffers)

  uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(pixels + ptrdiff_t(y) * stride); }
  uint32_t Pixel(int x, int y) const { return Row(y)[x]; }
  void Fill(uint32_t premultiplied) const;
};

// An owning canvas.
class Bitmap32 {
 public:
  Bitmap32() = default;
  Bitmap32(int width, int height) { Resize(width, height); }
  void Resize(int width, int height);
  Canvas View() { return Canvas{reinterpret_cast<uint8_t*>(data_.data()), width_, height_, width_ * 4}; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t Pixel(int x, int y) const { return data_[size_t(y) * width_ + x]; }
  const std::vector<uint32_t>& Data() const { return data_; }

 private:
  std::vector<uint32_t> data_;
  int width_ = 0, height_ = 0;
};

uint32_t Premultiply(Rgba c);

struct PointF {
  double x = 0, y = 0;
};

// Contours made of straight segments (curves are flattened on the way in).
// Contours started with MoveTo are closed by the rasteriser; those started
// with MoveToOpen are not, for fills given as loose edges (shape fills, whose
// edges only close up taken together).
class Path {
 public:
  void MoveTo(double x, double y);
  void MoveToOpen(double x, double y);
  void Clear() { points_.clear(); starts_.clear(); closed_.clear(); }
  void LineTo(double x, double y);
  // Quadratic curve, flattened so that no point of the polyline is further
  // than `tolerance` pixels from the curve.
  void QuadTo(double cx, double cy, double x, double y, double tolerance = 0.2);
  void AddRect(double x0, double y0, double x1, double y1);
  void AddCircle(double cx, double cy, double r, double tolerance = 0.2);
  bool Empty() const { return points_.empty(); }

  const std::vector<PointF>& Points() const { return points_; }
  const std::vector<size_t>& ContourStarts() const { return starts_; }
  bool ContourClosed(size_t contour) const { return closed_[contour]; }

 private:
  std::vector<PointF> points_;
  std::vector<size_t> starts_;  // index of each contour's first point
  std::vector<bool> closed_;
};

enum class FillRule { NonZero, EvenOdd };

// What a filled area is painted with.
struct Paint {
  enum class Kind { Solid, LinearGradient, RadialGradient, Bitmap } kind = Kind::Solid;
  uint32_t color = 0;  // Solid: premultiplied
  // Gradients: 256 premultiplied colours; the inverse maps device pixels to
  // the gradient square (-16384..16384 twips on x for linear, radius 16384 for radial).
  std::shared_ptr<const std::vector<uint32_t>> ramp;
  uint8_t spread = 0;  // 0 pad, 1 reflect, 2 repeat
  // Bitmap: premultiplied BGRA pixels (top-down) and device -> bitmap pixel transform.
  const uint32_t* bitmap = nullptr;
  int bitmapWidth = 0, bitmapHeight = 0;
  bool repeat = true;
  bool smooth = false;
  Transform inverse;  // device pixel centre -> paint space
  // Bitmap: colour transform applied to each bitmap pixel (when not identity).
  bool hasColorTransform = false;
  ColorTransform colorTransform;
};

// Fills paths into a canvas with anti-aliasing.
class Rasterizer {
 public:
  static constexpr int kSubScanlines = 4;

  // Rows of the canvas drawn together when a batch is flushed.
  static constexpr int kBandRows = 32;

  Rasterizer() = default;
  explicit Rasterizer(const Canvas& canvas);
  // Draws into another canvas from now on (clip reset). Flush first. The
  // working memory is kept, so one rasteriser can serve frame after frame.
  void SetCanvas(const Canvas& canvas);
  // Limits drawing to a device rectangle (clipped to the canvas).
  void SetClip(int x0, int y0, int x1, int y1);
  void ResetClip();
  // Fills `path` (device pixels) with `paint`, compositing source-over.
  // While batching, the fill is recorded and drawn by the next Flush.
  void Fill(const Path& path, FillRule rule, const Paint& paint);

  // Batching: fills are kept until Flush, which draws them band by band of
  // kBandRows rows, every fill in order within a band, so the rows being
  // painted stay in cache. Each pixel row is computed independently of the
  // others, so the pixels are exactly those of drawing each fill at once.
  // Flush before anything else writes to the canvas.
  void BeginBatch() { batching_ = true; }
  void Flush();
  void EndBatch() { Flush(); batching_ = false; }
  // The whole canvas is to be filled with `premultiplied` before anything is
  // drawn. The next Flush does it band by band, each band just before its
  // fills, while those rows are in cache (or the next immediate Fill, at once).
  void ClearFirst(uint32_t premultiplied) {
    clearPending_ = true;
    clearColor_ = premultiplied;
  }

 private:
  struct Edge {
    double x0, y0, y1;  // top end (x0, y0), bottom y1
    double slope;       // dx / dy
    int dir;
  };
  // The centre of row y's last sub-scanline: the scan takes up the edges
  // whose top is at or above it.
  static double RowLast(int y) { return y + (kSubScanlines - 0.5) / kSubScanlines; }
  struct Crossing {
    double x;
    int dir;
    uint32_t edge;  // index into the job's edges
  };
  // One fill, scanned row by row from `y` up to `yEnd`.
  struct Job {
    std::vector<Edge> edges;  // the first edgeCount, in the order they are taken up
    size_t edgeCount = 0;
    std::vector<uint32_t> active;  // the first activeCount: indexes into edges
    size_t activeCount = 0;
    size_t nextEdge = 0;
    int y = 0, yEnd = 0;
    int clipX0 = 0, clipX1 = 0;
    FillRule rule = FillRule::NonZero;
    Paint paint;
  };
  bool Prepare(const Path& path, FillRule rule, const Paint& paint, Job& job);
  void ScanRows(Job& job, int untilY);
  template <FillRule kRule, bool kSolid>
  void ScanRowsOf(Job& job, int untilY);
  void CompositeRow(int y, int x0, int x1, const Paint& paint);
  void PaintSpan(uint32_t* row, int y, int x0, int x1, int32_t coverage, const Paint& paint);
  void ClearRows(int y0, int y1) const;

  Canvas canvas_;
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;
  bool batching_ = false;
  bool clearPending_ = false;  // ClearFirst: clearColor_ over the whole canvas, not done yet
  uint32_t clearColor_ = 0;
  Job single_;             // the fill being drawn at once
  std::vector<Job> jobs_;  // recorded fills; the first jobCount_ are pending
  size_t jobCount_ = 0;
  // Coverage accumulation of one row, per pixel (+ 2 guard cells): the cell's
  // own part in the low 32 bits plus 2^32 times the full-coverage change that
  // carries on to its right, so that each span end is one addition.
  std::vector<int64_t> cells_;
  std::vector<Crossing> crossBuf_;  // crossings of one row, kSubScanlines blocks
  std::vector<uint32_t> spanColors_;
  std::vector<Edge> edgeScratch_;      // a path's edges as found
  std::vector<uint32_t> edgeRows_;     // the row (from the job's first) taking up each
  std::vector<uint32_t> rowCounts_;    // edges per row, then where each row's edges go
  std::vector<uint64_t> touchedBits_;  // cells of the current row with coverage changes
};

// Composes `content` over `dst` inside [x0, x1) x [y0, y1), each pixel scaled
// by the alpha of `mask` there (mask layers). All three have the same size.
void CompositeMasked(const Canvas& dst, const Canvas& content, const Canvas& mask, int x0, int y0, int x1, int y1);
// Clears [x0, x1) x [y0, y1) to transparent.
void ClearRect(const Canvas& c, int x0, int y0, int x1, int y1);

// Outline of a stroke as a fill (non-zero): each segment becomes a rectangle,
// each joint and end a round cap. `width` in device pixels.
void StrokePolyline(Path& out, const std::vector<PointF>& points, bool closed, double width);

}  // namespace kestrun::player
