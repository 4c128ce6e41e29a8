#include "player/engine/Raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define KESTRUN_ALWAYS_INLINE __attribute__((always_inline))
#else
#define KESTRUN_ALWAYS_INLINE
#endif

namespace kestrun::player {

namespace {

// x * f / 255 on two 8-bit channels packed as 0x00XX00YY.
inline uint32_t MulDiv255Packed(uint32_t x, uint32_t f) {
  uint32_t t = x * f + 0x00800080u;
  t = ((t >> 8) & 0x00FF00FFu) + t;
  return (t >> 8) & 0x00FF00FFu;
}

// Scales a premultiplied pixel by f / 255.
inline uint32_t ScalePixel(uint32_t p, uint32_t f) {
  return MulDiv255Packed(p & 0x00FF00FFu, f) | (MulDiv255Packed((p >> 8) & 0x00FF00FFu, f) << 8);
}

// Branch-free: edge pixels come in unpredictable alphas, and with inv = 0
// ScalePixel gives 0 anyway.
inline uint32_t SourceOver(uint32_t dst, uint32_t src) { return src + ScalePixel(dst, 255 - (src >> 24)); }

#if defined(__SSE2__)
// x * f / 255 on 16-bit lanes holding 8-bit values, rounded as MulDiv255Packed.
inline __m128i MulDiv255Lanes(__m128i x, __m128i f) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, f), _mm_set1_epi16(0x80));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// Coverage 0..256 as an alpha 0..255 (256 is full, 255).
inline uint32_t CoverageAlpha(int32_t c) { return uint32_t(c) * 255 >> 8; }

inline void FillPixels(uint32_t* p, int n, uint32_t v) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i value = _mm_set1_epi32(int32_t(v));
  for (; x + 4 <= n; x += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), value);
#endif
  for (; x < n; ++x) p[x] = v;
}

// SourceOver(dst, ScalePixel(color, alpha)) for one pixel; `colorLanes` is
// `color` spread on 16-bit lanes (SSE2) and only used there.
template <class Lanes>
inline uint32_t BlendSolidPixel(uint32_t dst, uint32_t color, [[maybe_unused]] const Lanes& colorLanes, uint32_t alpha) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i src = MulDiv255Lanes(colorLanes, _mm_set1_epi16(int16_t(alpha)));
  // 255 - the source's alpha, on every lane.
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(src, 0xFF));
  const __m128i d = MulDiv255Lanes(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(dst)), zero), inv);
  // Added as whole words, as SourceOver does.
  return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(_mm_packus_epi16(src, zero), _mm_packus_epi16(d, zero))));
#else
  return SourceOver(dst, ScalePixel(color, alpha));
#endif
}

// Composes `color` (premultiplied) scaled by `alpha` over the `n` pixels at `p`.
KESTRUN_ALWAYS_INLINE inline void BlendSolidRun(uint32_t* p, int n, uint32_t color, uint32_t alpha) {
  const uint32_t src = alpha == 255 ? color : ScalePixel(color, alpha);
  if (src == 0) return;
  const uint32_t inv = 255 - (src >> 24);
  if (inv == 0) {
    FillPixels(p, n, src);
    return;
  }
#if defined(__SSE2__)
  // Four pixels at a time, the same arithmetic as ScalePixel on 16-bit lanes
  // (x * inv + 128 stays below 65536), then the rest one by one.
  const __m128i factor = _mm_set1_epi16(int16_t(inv)), zero = _mm_setzero_si128();
  const __m128i source = _mm_set1_epi32(int32_t(src));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
    __m128i lo = MulDiv255Lanes(_mm_unpacklo_epi8(d, zero), factor), hi = MulDiv255Lanes(_mm_unpackhi_epi8(d, zero), factor);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_add_epi32(source, _mm_packus_epi16(lo, hi)));
  }
  for (; x < n; ++x) {
    __m128i d = MulDiv255Lanes(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(p[x])), zero), factor);
    p[x] = uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(source, _mm_packus_epi16(d, zero))));
  }
#else
  for (int x = 0; x < n; ++x) p[x] = src + ScalePixel(p[x], inv);
#endif
}

}  // namespace

uint32_t Premultiply(Rgba c) {
  uint32_t a = c.a;
  auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
  return a << 24 | m(c.r) << 16 | m(c.g) << 8 | m(c.b);
}

void Canvas::Fill(uint32_t premultiplied) const {
  for (int y = 0; y < height; ++y) FillPixels(Row(y), width, premultiplied);
}

void CompositeMasked(const Canvas& dst, const Canvas& content, const Canvas& mask, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y) {
    uint32_t* d = dst.Row(y);
    const uint32_t* c = content.Row(y);
    const uint32_t* m = mask.Row(y);
    int x = x0;
#if defined(__SSE2__)
    // Four pixels at a time, branch-free: the same arithmetic as below (a
    // mask alpha of 255 keeps the content, 0 or no content keeps the pixel).
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
    auto alphas = [](__m128i lanes) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF); };
    for (; x + 4 <= x1; x += 4) {
      const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(mv, 24), zero)) == 0xFFFF) continue;  // masked out
      const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
      const __m128i srcLo = MulDiv255Lanes(_mm_unpacklo_epi8(cv, zero), alphas(_mm_unpacklo_epi8(mv, zero)));
      const __m128i srcHi = MulDiv255Lanes(_mm_unpackhi_epi8(cv, zero), alphas(_mm_unpackhi_epi8(mv, zero)));
      const __m128i dstLo = MulDiv255Lanes(_mm_unpacklo_epi8(dv, zero), _mm_sub_epi16(full, alphas(srcLo)));
      const __m128i dstHi = MulDiv255Lanes(_mm_unpackhi_epi8(dv, zero), _mm_sub_epi16(full, alphas(srcHi)));
      // Added as whole words, as SourceOver does.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_add_epi32(_mm_packus_epi16(srcLo, srcHi), _mm_packus_epi16(dstLo, dstHi)));
    }
#endif
    for (; x < x1; ++x) {
      uint32_t a = m[x] >> 24;
      if (a == 0 || c[x] == 0) continue;
      uint32_t src = a == 255 ? c[x] : ScalePixel(c[x], a);
      d[x] = SourceOver(d[x], src);
    }
  }
}

void ClearRect(const Canvas& c, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y) std::fill(c.Row(y) + x0, c.Row(y) + x1, 0u);
}

void Bitmap32::Resize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  data_.assign(size_t(width_) * height_, 0);
}

// ------------------------------------------------------------------ Path

void Path::MoveTo(double x, double y) {
  starts_.push_back(points_.size());
  closed_.push_back(true);
  points_.push_back({x, y});
}

void Path::MoveToOpen(double x, double y) {
  starts_.push_back(points_.size());
  closed_.push_back(false);
  points_.push_back({x, y});
}

void Path::LineTo(double x, double y) {
  if (starts_.empty()) MoveTo(x, y);
  else points_.push_back({x, y});
}

void Path::QuadTo(double cx, double cy, double x, double y, double tolerance) {
  if (starts_.empty()) MoveTo(cx, cy);
  PointF p0 = points_.back();
  // The chord of a quadratic over 1/n of its parameter range is at most
  // |p0 - 2c + p1| / (4 n^2) from the curve.
  double ddx = p0.x - 2 * cx + x, ddy = p0.y - 2 * cy + y;
  double dd = std::sqrt(ddx * ddx + ddy * ddy);
  // Compared as doubles: an astronomical curve must not overflow the count.
  const double steps = std::ceil(std::sqrt(dd / (4 * std::max(tolerance, 0.01))));
  const int n = std::isnan(steps) ? 1000 : int(std::clamp(steps, 1.0, 1000.0));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    points_.push_back({u * u * p0.x + 2 * u * t * cx + t * t * x, u * u * p0.y + 2 * u * t * cy + t * t * y});
  }
}

void Path::AddRect(double x0, double y0, double x1, double y1) {
  MoveTo(x0, y0);
  LineTo(x1, y0);
  LineTo(x1, y1);
  LineTo(x0, y1);
}

namespace {

double UnitCircleAngle(int i, int n) { return -2 * M_PI * i / n; }

constexpr int kSmallCircleMax = 32;

// The points of the unit circle in n steps, for 6 <= n <= kSmallCircleMax.
const PointF* SmallUnitCircle(int n) {
  struct Tables {
    std::vector<PointF> points;
    size_t start[kSmallCircleMax + 1] = {};
    Tables() {
      for (int k = 6; k <= kSmallCircleMax; ++k) {
        start[k] = points.size();
        for (int i = 0; i < k; ++i) {
          double a = UnitCircleAngle(i, k);
          points.push_back({std::cos(a), std::sin(a)});
        }
      }
    }
  };
  static const Tables tables;
  return tables.points.data() + tables.start[n];
}

}  // namespace

void Path::AddCircle(double cx, double cy, double r, double tolerance) {
  r = std::fabs(r);
  if (r <= 0) return;
  double tol = std::min(std::max(tolerance, 0.01), r * 0.5);
  const double segments = std::ceil(M_PI / std::acos(1 - tol / r));
  const int n = std::isnan(segments) ? 128 : int(std::clamp(segments, 6.0, 128.0));
  // Clockwise on screen (y down), the same turning as StrokePolyline's rectangles.
  MoveTo(cx + r, cy);
  if (n <= kSmallCircleMax) {
    // The small circles of stroke joints and caps come by the thousand: their
    // unit circles are worked out once.
    const PointF* unit = SmallUnitCircle(n);
    for (int i = 1; i < n; ++i) LineTo(cx + r * unit[i].x, cy + r * unit[i].y);
    return;
  }
  for (int i = 1; i < n; ++i) {
    double a = UnitCircleAngle(i, n);
    LineTo(cx + r * std::cos(a), cy + r * std::sin(a));
  }
}

void StrokePolyline(Path& out, const std::vector<PointF>& input, bool closed, double width) {
  double hw = width / 2;
  if (input.empty() || hw <= 0) return;
  // Drop repeated points; a closed line returns to its start.
  std::vector<PointF> pts;
  pts.reserve(input.size() + 1);
  for (const PointF& p : input)
    if (pts.empty() || std::fabs(p.x - pts.back().x) > 1e-9 || std::fabs(p.y - pts.back().y) > 1e-9) pts.push_back(p);
  if (closed && pts.size() > 2) {
    if (std::fabs(pts.front().x - pts.back().x) > 1e-9 || std::fabs(pts.front().y - pts.back().y) > 1e-9)
      pts.push_back(pts.front());
  }
  size_t n = pts.size();
  if (n < 2) {
    out.AddCircle(pts[0].x, pts[0].y, hw, 0.1);
    return;
  }
  std::vector<PointF> normals(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    double dx = pts[i + 1].x - pts[i].x, dy = pts[i + 1].y - pts[i].y;
    double len = std::sqrt(dx * dx + dy * dy);
    normals[i] = {-dy / len * hw, dx / len * hw};
  }
  // One outline: the left side forwards, the right side backwards. It turns
  // the same way everywhere along the line, as the round pieces do, so under
  // the non-zero rule overlaps add up instead of cancelling.
  out.MoveTo(pts[0].x + normals[0].x, pts[0].y + normals[0].y);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (i > 0) out.LineTo(pts[i].x + normals[i].x, pts[i].y + normals[i].y);
    out.LineTo(pts[i + 1].x + normals[i].x, pts[i + 1].y + normals[i].y);
  }
  for (size_t k = n - 1; k-- > 0;) {
    out.LineTo(pts[k + 1].x - normals[k].x, pts[k + 1].y - normals[k].y);
    out.LineTo(pts[k].x - normals[k].x, pts[k].y - normals[k].y);
  }
  // Round joins where the direction turns noticeably (small turns leave gaps
  // far below a pixel), round caps at the ends of open lines.
  for (size_t i = 0; i < n; ++i) {
    bool end = i == 0 || i == n - 1;
    bool joint;
    if (end) {
      joint = !closed || i == 0;  // a closed line's start and end are one joint
      if (closed && i == 0 && n > 2) {
        const PointF& a = normals[n - 2];
        const PointF& b = normals[0];
        joint = (a.x * b.x + a.y * b.y) < 0.98 * hw * hw;
      }
    } else {
      const PointF& a = normals[i - 1];
      const PointF& b = normals[i];
      joint = (a.x * b.x + a.y * b.y) < 0.98 * hw * hw;
    }
    if (joint) out.AddCircle(pts[i].x, pts[i].y, hw, 0.1);
  }
}

// ------------------------------------------------------------------ Rasterizer

Rasterizer::Rasterizer(const Canvas& canvas) : canvas_(canvas) { ResetClip(); }

void Rasterizer::SetCanvas(const Canvas& canvas) {
  canvas_ = canvas;
  ResetClip();
}

void Rasterizer::ClearRows(int y0, int y1) const {
  for (int y = y0; y < y1; ++y) FillPixels(canvas_.Row(y), canvas_.width, clearColor_);
}

void Rasterizer::ResetClip() {
  clipX0_ = 0; clipY0_ = 0;
  clipX1_ = canvas_.width; clipY1_ = canvas_.height;
}

void Rasterizer::SetClip(int x0, int y0, int x1, int y1) {
  clipX0_ = std::clamp(x0, 0, canvas_.width);
  clipX1_ = std::clamp(x1, clipX0_, canvas_.width);
  clipY0_ = std::clamp(y0, 0, canvas_.height);
  clipY1_ = std::clamp(y1, clipY0_, canvas_.height);
}


void Rasterizer::Fill(const Path& path, FillRule rule, const Paint& paint) {
  if (!batching_) {
    if (clearPending_) {
      ClearRows(0, canvas_.height);
      clearPending_ = false;
    }
    if (Prepare(path, rule, paint, single_)) ScanRows(single_, single_.yEnd);
    return;
  }
  if (jobCount_ == jobs_.size()) jobs_.emplace_back();
  if (Prepare(path, rule, paint, jobs_[jobCount_])) ++jobCount_;
}

void Rasterizer::Flush() {
  if (jobCount_ == 0 && !clearPending_) return;
  int top = canvas_.height, bottom = 0;
  for (size_t i = 0; i < jobCount_; ++i) {
    top = std::min(top, jobs_[i].y);
    bottom = std::max(bottom, jobs_[i].yEnd);
  }
  const bool clear = clearPending_;
  clearPending_ = false;
  if (clear) {
    // Bands start at row 0 so that each is cleared just before it is drawn.
    top = 0;
    bottom = canvas_.height;
  }
  for (int band = top; band < bottom; band += kBandRows) {
    int bandEnd = std::min(bottom, band + kBandRows);
    if (clear) ClearRows(band, bandEnd);
    for (size_t i = 0; i < jobCount_; ++i) {
      Job& job = jobs_[i];
      if (job.y < bandEnd && job.y < job.yEnd) ScanRows(job, std::min(job.yEnd, bandEnd));
    }
  }
  for (size_t i = 0; i < jobCount_; ++i) jobs_[i].paint = Paint{};  // let go of gradient ramps
  jobCount_ = 0;
}

// Collects the edges of `path` that cross the clip rows, in the order the
// scan takes them up (by the first row that reaches them), and the rows to scan.
bool Rasterizer::Prepare(const Path& path, FillRule rule, const Paint& paint, Job& job) {
  if (clipX1_ <= clipX0_ || clipY1_ <= clipY0_) return false;
  const auto& pts = path.Points();
  const auto& starts = path.ContourStarts();
  // Each point starts at most one edge.
  if (edgeScratch_.size() < pts.size()) edgeScratch_.resize(pts.size());
  Edge* const found = edgeScratch_.data();
  size_t count = 0;
  double minY = 1e300, maxY = -1e300;
  auto addEdge = [&](PointF a, PointF b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    if (a.y == b.y) return;
    int dir = 1;
    if (a.y > b.y) { std::swap(a, b); dir = -1; }
    if (b.y <= clipY0_ || a.y >= clipY1_) return;  // never crosses a row we draw
    found[count++] = Edge{a.x, a.y, b.y, (b.x - a.x) / (b.y - a.y), dir};
    minY = std::min(minY, a.y);
    maxY = std::max(maxY, b.y);
  };
  for (size_t c = 0; c < starts.size(); ++c) {
    size_t from = starts[c], to = c + 1 < starts.size() ? starts[c + 1] : pts.size();
    if (to - from < 2) continue;
    for (size_t i = from; i + 1 < to; ++i) addEdge(pts[i], pts[i + 1]);
    if (path.ContourClosed(c)) addEdge(pts[to - 1], pts[from]);
  }
  if (count == 0) return false;
  int y0 = std::max(clipY0_, int(std::floor(std::max(minY, -1e9))));
  int y1 = std::min(clipY1_, int(std::ceil(std::min(maxY, 1e9))));
  if (y0 >= y1) return false;

  // A counting sort by the row that takes each edge up: the first row (from
  // y0) whose last sub-scanline is at or below the edge's top. Every edge
  // starts above y1, so the rows are y0..y1 (y1 itself: never reached).
  const size_t rows = size_t(y1 - y0) + 1;
  if (rowCounts_.size() < rows + 1) rowCounts_.resize(rows + 1);
  if (edgeRows_.size() < count) edgeRows_.resize(count);
  std::fill_n(rowCounts_.begin(), rows + 1, 0u);
  for (size_t i = 0; i < count; ++i) {
    const double top = found[i].y0;
    int r = y0;
    if (top > RowLast(y0)) {
      // From an estimate, then exactly as the scan compares.
      r = std::clamp(int(std::ceil(top - RowLast(0))), y0, y1);
      while (r > y0 && top <= RowLast(r - 1)) --r;
      while (r < y1 && top > RowLast(r)) ++r;
    }
    edgeRows_[i] = uint32_t(r - y0);
    ++rowCounts_[size_t(r - y0) + 1];
  }
  for (size_t r = 1; r <= rows; ++r) rowCounts_[r] += rowCounts_[r - 1];
  if (job.edges.size() < count) job.edges.resize(count);
  for (size_t i = 0; i < count; ++i) job.edges[rowCounts_[edgeRows_[i]]++] = found[i];
  job.edgeCount = count;
  // At most every edge is active at once: room for that, so that the scan
  // never grows the list.
  if (job.active.size() < count) job.active.resize(count);
  job.activeCount = 0;
  job.nextEdge = 0;
  job.y = y0;
  job.yEnd = y1;
  job.clipX0 = clipX0_;
  job.clipX1 = clipX1_;
  job.rule = rule;
  job.paint = paint;
  return true;
}

// Scans the rows of `job` from job.y up to `untilY` (exclusive) into the canvas.
void Rasterizer::ScanRows(Job& job, int untilY) {
  const bool solid = job.paint.kind == Paint::Kind::Solid;
  if (job.rule == FillRule::NonZero) {
    if (solid) ScanRowsOf<FillRule::NonZero, true>(job, untilY);
    else ScanRowsOf<FillRule::NonZero, false>(job, untilY);
  } else {
    if (solid) ScanRowsOf<FillRule::EvenOdd, true>(job, untilY);
    else ScanRowsOf<FillRule::EvenOdd, false>(job, untilY);
  }
}

// Each pixel row is scanned on kSubScanlines sub-scanlines. On each, the
// crossings of the active edges are sorted, and every span between two
// crossings inside the fill adds its exact horizontal coverage to the cells
// it touches: a partial amount to its end cells and a full-coverage step that
// runs on to the right. Then the row is painted from the touched cells in
// order, runs of constant coverage between them at once.
template <FillRule kRule, bool kSolid>
void Rasterizer::ScanRowsOf(Job& job, int untilY) {
  constexpr int S = kSubScanlines;
  static_assert(S == 4, "the crossings of a row are written for four sub-scanlines");
  constexpr int32_t kFull = 256 / S;  // one sub-scanline fully covering a pixel
  const Paint& paint = job.paint;
  const int w = canvas_.width;
  // The cells and touched bits are kept zeroed between rows (each row clears what it touched).
  if (cells_.size() != size_t(w) + 2) cells_.assign(size_t(w) + 2, 0);
  int64_t* const cells = cells_.data();
  constexpr int64_t kFullStep = int64_t(kFull) * (int64_t(1) << 32);  // +kFull on the step half of a cell
  if (touchedBits_.size() != size_t(w) / 64 + 2) touchedBits_.assign(size_t(w) / 64 + 2, 0);
  uint64_t* const touched = touchedBits_.data();
  const double cx0 = job.clipX0, cx1 = job.clipX1;
  // Written so that a NaN crossing (an overflowing slope) lands on cx0.
  auto clampX = [cx0, cx1](double x) { return x > cx0 ? (x < cx1 ? x : cx1) : cx0; };
  const Edge* const edges = job.edges.data();
  const size_t edgeCount = job.edgeCount;
  uint32_t* const act = job.active.data();
  size_t activeCount = job.activeCount;
  // Room for the crossings of every edge on every sub-scanline.
  if (crossBuf_.size() < edgeCount * S) crossBuf_.resize(edgeCount * S);
  size_t nextEdge = job.nextEdge;
  const int yEnd = job.yEnd;
#if defined(__SSE2__)
  const __m128i colorLanes = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(paint.color)), _mm_setzero_si128());
#else
  const int colorLanes = 0;
#endif

  for (int y = job.y; y < untilY; ++y) {
    const double rowTop = y + 0.5 / S, rowLast = RowLast(y);
    while (nextEdge < edgeCount && edges[nextEdge].y0 <= rowLast) act[activeCount++] = uint32_t(nextEdge++);
    // Each active edge gives its crossings of this row's sub-scanlines at once.
    const size_t cap = activeCount;
    Crossing* const list[S] = {crossBuf_.data(), crossBuf_.data() + cap, crossBuf_.data() + 2 * cap,
                               crossBuf_.data() + 3 * cap};
    Crossing *end0 = list[0], *end1 = list[1], *end2 = list[2], *end3 = list[3];
    for (size_t i = 0; i < cap; ++i) {
      const uint32_t index = act[i];
      const Edge& e = edges[index];
      if (e.y1 <= rowTop) continue;  // ended
      const double step = e.slope / S;
      const int dir = e.dir;
      if (e.y0 <= y && e.y1 >= y + 1) {
        // Through the whole row (most edges): every sub-scanline.
        const double x0 = e.x0 + (y + 0.5 / S - e.y0) * e.slope;
        const double x1 = x0 + step, x2 = x1 + step, x3 = x2 + step;
        // The four step one way, so they lie within the clip when both ends do.
        if (x0 > cx0 && x0 < cx1 && x3 > cx0 && x3 < cx1) {
          *end0++ = Crossing{x0, dir, index};
          *end1++ = Crossing{x1, dir, index};
          *end2++ = Crossing{x2, dir, index};
          *end3++ = Crossing{x3, dir, index};
        } else {
          *end0++ = Crossing{clampX(x0), dir, index};
          *end1++ = Crossing{clampX(x1), dir, index};
          *end2++ = Crossing{clampX(x2), dir, index};
          *end3++ = Crossing{clampX(x3), dir, index};
        }
        continue;
      }
      // Sub-scanlines s with y0 <= y + (s + 0.5) / S < y1.
      const int sFirst = e.y0 <= y ? 0 : std::max(0, int(std::ceil((e.y0 - y) * S - 0.5)));
      const int sEnd = e.y1 >= y + 1 ? S : std::min(S, int(std::ceil((e.y1 - y) * S - 0.5)));
      double x = e.x0 + (y + (sFirst + 0.5) / S - e.y0) * e.slope;
      if (sFirst <= 0 && 0 < sEnd) { *end0++ = Crossing{clampX(x), dir, index}; x += step; }
      if (sFirst <= 1 && 1 < sEnd) { *end1++ = Crossing{clampX(x), dir, index}; x += step; }
      if (sFirst <= 2 && 2 < sEnd) { *end2++ = Crossing{clampX(x), dir, index}; x += step; }
      if (sFirst <= 3 && 3 < sEnd) *end3++ = Crossing{clampX(x), dir, index};
    }
    const int count[S] = {int(end0 - list[0]), int(end1 - list[1]), int(end2 - list[2]), int(end3 - list[3])};

    int firstCell = w, lastCell = -1;
    // The span [xa, xb) of one sub-scanline. Its full-coverage step is put in
    // the first cell (and taken out of that cell's own part), so only the two
    // end cells are touched.
    auto addSpan = [&](double xa, double xb) KESTRUN_ALWAYS_INLINE {
      const int ia = int(xa);
      int ib = int(xb);
      if (ib >= w) ib = w - 1;
      if (ia == ib) {
        cells[ia] += int32_t((xb - xa) * kFull + 0.5);
      } else {
        cells[ia] += kFullStep + (int32_t((ia + 1 - xa) * kFull + 0.5) - kFull);
        cells[ib] += int32_t((xb - ib) * kFull + 0.5) - kFullStep;
        touched[ib >> 6] |= uint64_t(1) << (ib & 63);
      }
      touched[ia >> 6] |= uint64_t(1) << (ia & 63);
      firstCell = std::min(firstCell, ia);
      lastCell = std::max(lastCell, ib);
    };
    if (((count[0] ^ 2) | (count[1] ^ 2) | (count[2] ^ 2) | (count[3] ^ 2)) == 0) {
      // Two crossings on every sub-scanline (a convex outline, most rows):
      // one span each, inside under either rule (the winding between is +-1).
      auto addPair = [&](const Crossing* cr) KESTRUN_ALWAYS_INLINE {
        const double a = cr[0].x, b = cr[1].x;
        const double lo = a < b ? a : b, hi = a < b ? b : a;
        if (hi > lo) addSpan(lo, hi);
      };
      addPair(list[0]);
      addPair(list[1]);
      addPair(list[2]);
      addPair(list[3]);
      const bool swapped = list[3][1].x < list[3][0].x;
      act[0] = list[3][swapped ? 1 : 0].edge;
      act[1] = list[3][swapped ? 0 : 1].edge;
      activeCount = 2;
    } else {
      for (int s = 0; s < S; ++s) {
        Crossing* const cr = list[s];
        const int n = count[s];
        if (n < 2) continue;
        for (int i = 1; i < n; ++i) {
          Crossing v = cr[i];
          int j = i;
          while (j > 0 && v.x < cr[j - 1].x) {
            cr[j] = cr[j - 1];
            --j;
          }
          cr[j] = v;
        }
        int winding = 0;
        for (int i = 0; i + 1 < n; ++i) {
          winding += cr[i].dir;
          const bool inside = kRule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
          if (!inside) continue;
          const double xa = cr[i].x, xb = cr[i + 1].x;
          if (xb > xa) addSpan(xa, xb);
        }
      }
      // Keep the active edges in the order of their crossings of the last
      // sub-scanline, so that the next row's crossings come nearly sorted. An
      // edge without one ends in this row and would be dropped next row anyway.
      // (Crossings at the same x may come in either order: the winding between
      // them covers nothing.)
      activeCount = size_t(count[S - 1]);
      for (int k = 0; k < count[S - 1]; ++k) act[k] = list[S - 1][k].edge;
    }
    if (lastCell < 0) continue;

    uint32_t* const row = canvas_.Row(y);
    // Coverage is constant between the touched cells: walk those cells in
    // order (the set bits) and paint the runs between them in one go.
    int32_t run = 0;
    int next = firstCell;  // first pixel not painted yet
    for (int word = firstCell >> 6; word <= lastCell >> 6; ++word) {
      uint64_t bits = touched[word];
      touched[word] = 0;
      for (; bits; bits &= bits - 1) {
        const int x = word * 64 + __builtin_ctzll(bits);
        if (run > 0 && x > next) {
          if constexpr (kSolid) BlendSolidRun(row + next, x - next, paint.color, CoverageAlpha(std::min<int32_t>(run, 256)));
          else PaintSpan(row, y, next, x, std::min<int32_t>(run, 256), paint);
        }
        // The low half of a cell is its own part, the rest its full-coverage step.
        const int64_t cell = cells[x];
        const int32_t own = int32_t(uint32_t(uint64_t(cell)));
        run += int32_t((cell - own) >> 32);
        const int32_t c = std::min<int32_t>(own + run, 256);
        cells[x] = 0;
        if constexpr (kSolid) {
          // Branch-free: at coverage 0 the source is 0 and the pixel stays.
          row[x] = BlendSolidPixel(row[x], paint.color, colorLanes, CoverageAlpha(c));
        } else if (c > 0) {
          PaintSpan(row, y, x, x + 1, c, paint);
        }
        next = x + 1;
      }
    }
    // The edges of the rows below lie close to this row's: fetch those pixels
    // now, so that the memory latency is hidden behind this and the next row.
    if (y + 2 < yEnd) {
      const uint32_t* ahead = canvas_.Row(y + 2);
      __builtin_prefetch(ahead + firstCell, 1);
      __builtin_prefetch(ahead + lastCell, 1);
    }
  }
  job.nextEdge = nextEdge;
  job.activeCount = activeCount;
  job.y = std::max(job.y, untilY);
}

// Paints pixels [x0, x1) of row y with coverage c (0..256).
void Rasterizer::PaintSpan(uint32_t* row, int y, int x0, int x1, int32_t c, const Paint& paint) {
  uint32_t alpha = uint32_t(c >= 256 ? 255 : c * 255 / 256);
  if (alpha == 0) return;
  if (paint.kind == Paint::Kind::Solid) {
    BlendSolidRun(row + x0, x1 - x0, paint.color, alpha);
    return;
  }
  CompositeRow(y, x0, x1, paint);
  for (int x = x0; x < x1; ++x) {
    uint32_t px = spanColors_[size_t(x - x0)];
    uint32_t src = alpha == 255 ? px : ScalePixel(px, alpha);
    row[x] = SourceOver(row[x], src);
  }
}

// Computes paint colours for pixels [x0, x1) of row y into spanColors_.
void Rasterizer::CompositeRow(int y, int x0, int x1, const Paint& paint) {
  spanColors_.resize(size_t(x1 - x0));
  const Transform& m = paint.inverse;
  for (int x = x0; x < x1; ++x) {
    double px = x + 0.5, py = y + 0.5;
    double u, v;
    m.Apply(px, py, u, v);
    uint32_t color = 0;
    if (paint.kind == Paint::Kind::Bitmap) {
      if (paint.bitmap && paint.bitmapWidth > 0 && paint.bitmapHeight > 0) {
        double fu = std::floor(u), fv = std::floor(v);
        if (!std::isfinite(fu) || !std::isfinite(fv)) { spanColors_[size_t(x - x0)] = 0; continue; }
        long long iu = (long long)std::clamp(fu, -1e15, 1e15), iv = (long long)std::clamp(fv, -1e15, 1e15);
        if (paint.repeat) {
          iu %= paint.bitmapWidth; if (iu < 0) iu += paint.bitmapWidth;
          iv %= paint.bitmapHeight; if (iv < 0) iv += paint.bitmapHeight;
        } else {
          iu = std::clamp<long long>(iu, 0, paint.bitmapWidth - 1);
          iv = std::clamp<long long>(iv, 0, paint.bitmapHeight - 1);
        }
        color = paint.bitmap[size_t(iv) * paint.bitmapWidth + size_t(iu)];
        if (paint.hasColorTransform && color) {
          uint32_t a = color >> 24;
          auto un = [a](uint32_t v) { return uint8_t(a ? std::min<uint32_t>(255, v * 255 / a) : 0); };
          Rgba c{un((color >> 16) & 255), un((color >> 8) & 255), un(color & 255), uint8_t(a)};
          color = Premultiply(paint.colorTransform.Apply(c));
        }
      }
    } else if (paint.ramp && paint.ramp->size() == 256) {
      double t = paint.kind == Paint::Kind::LinearGradient ? (u + 16384.0) / 32768.0
                                                           : std::sqrt(u * u + v * v) / 16384.0;
      if (!std::isfinite(t)) t = 0;
      if (paint.spread == 1) { t = std::fmod(std::fabs(t), 2.0); if (t > 1) t = 2 - t; }
      else if (paint.spread == 2) { t = t - std::floor(t); }
      int i = int(std::clamp(t, 0.0, 1.0) * 255 + 0.5);
      color = (*paint.ramp)[size_t(i)];
    }
    spanColors_[size_t(x - x0)] = color;
  }
}

}  // namespace kestrun::player
