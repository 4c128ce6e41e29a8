// Small value types of the SWF format shared by the reader, the display list,
// the renderer and the SWF writer. Distances are in twips (1/20 pixel) unless
// a name says otherwise.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cmath>

namespace kestrun::player {

constexpr int kTwipsPerPixel = 20;

// Axis-aligned rectangle in twips. An empty rectangle has xMax < xMin.
struct Rect {
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;

  static Rect Empty() { return Rect{1, 0, 1, 0}; }
  bool IsEmpty() const { return xMax < xMin || yMax < yMin; }
  int32_t Width() const { return IsEmpty() ? 0 : xMax - xMin; }
  int32_t Height() const { return IsEmpty() ? 0 : yMax - yMin; }
  Rect Union(const Rect& o) const {
    if (IsEmpty()) return o;
    if (o.IsEmpty()) return *this;
    return Rect{std::min(xMin, o.xMin), std::max(xMax, o.xMax), std::min(yMin, o.yMin), std::max(yMax, o.yMax)};
  }
  bool Contains(int32_t x, int32_t y) const { return !IsEmpty() && x >= xMin && x <= xMax && y >= yMin && y <= yMax; }
  bool operator==(const Rect&) const = default;
};

// Straight colour with alpha (not premultiplied).
struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// The MATRIX record exactly as stored: scale and skew in 16.16 fixed point,
// translation in twips. Kept in this form so that writing what was read gives
// the same bytes back.
//   x' = scaleX * x + rotateSkew1 * y + translateX
//   y' = rotateSkew0 * x + scaleY * y + translateY
struct Matrix {
  int32_t scaleX = 65536, scaleY = 65536;
  int32_t rotateSkew0 = 0, rotateSkew1 = 0;
  int32_t translateX = 0, translateY = 0;

  bool HasScale() const { return scaleX != 65536 || scaleY != 65536; }
  bool HasRotate() const { return rotateSkew0 != 0 || rotateSkew1 != 0; }
  static Matrix Translate(int32_t x, int32_t y) { Matrix m; m.translateX = x; m.translateY = y; return m; }
  bool operator==(const Matrix&) const = default;
};

// Affine transform in floating point for composition and rendering:
//   x' = a * x + c * y + tx,  y' = b * x + d * y + ty
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform FromMatrix(const Matrix& m) {
    return Transform{m.scaleX / 65536.0, m.rotateSkew0 / 65536.0, m.rotateSkew1 / 65536.0, m.scaleY / 65536.0,
                     double(m.translateX), double(m.translateY)};
  }
  static Transform Scale(double sx, double sy) { return Transform{sx, 0, 0, sy, 0, 0}; }
  static Transform Translation(double x, double y) { return Transform{1, 0, 0, 1, x, y}; }
  // The transform that applies `inner` first, then *this.
  Transform operator*(const Transform& inner) const {
    return Transform{a * inner.a + c * inner.b, b * inner.a + d * inner.b,
                     a * inner.c + c * inner.d, b * inner.c + d * inner.d,
                     a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
  }
  void Apply(double x, double y, double& ox, double& oy) const { ox = a * x + c * y + tx; oy = b * x + d * y + ty; }
  double Determinant() const { return a * d - b * c; }
  bool Invert(Transform& out) const {
    double det = Determinant();
    if (std::fabs(det) < 1e-12) return false;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    out = Transform{ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    return true;
  }
  Matrix ToMatrix() const {
    auto fx = [](double v) { return int32_t(std::lround(v * 65536.0)); };
    Matrix m;
    m.scaleX = fx(a); m.rotateSkew0 = fx(b); m.rotateSkew1 = fx(c); m.scaleY = fx(d);
    m.translateX = int32_t(std::lround(tx)); m.translateY = int32_t(std::lround(ty));
    return m;
  }
  // Bounding box of a rectangle after this transform.
  Rect Map(const Rect& r) const;
};

// CXFORMWITHALPHA: multipliers in 8.8 fixed point, additive terms -256..255.
struct ColorTransform {
  int16_t multR = 256, multG = 256, multB = 256, multA = 256;
  int16_t addR = 0, addG = 0, addB = 0, addA = 0;

  bool HasMult() const { return multR != 256 || multG != 256 || multB != 256 || multA != 256; }
  bool HasAdd() const { return addR != 0 || addG != 0 || addB != 0 || addA != 0; }
  bool IsIdentity() const { return !HasMult() && !HasAdd(); }
  Rgba Apply(Rgba c) const {
    auto ch = [](int v, int mult, int add) { return uint8_t(std::clamp(((v * mult) >> 8) + add, 0, 255)); };
    return Rgba{ch(c.r, multR, addR), ch(c.g, multG, addG), ch(c.b, multB, addB), ch(c.a, multA, addA)};
  }
  // The transform that applies `inner` first, then *this.
  ColorTransform operator*(const ColorTransform& inner) const {
    auto m = [](int outer, int in) { return int16_t(std::clamp((outer * in) >> 8, -32768, 32767)); };
    auto ad = [](int outerMult, int innerAdd, int outerAdd) {
      return int16_t(std::clamp(((outerMult * innerAdd) >> 8) + outerAdd, -32768, 32767));
    };
    ColorTransform r;
    r.multR = m(multR, inner.multR); r.multG = m(multG, inner.multG);
    r.multB = m(multB, inner.multB); r.multA = m(multA, inner.multA);
    r.addR = ad(multR, inner.addR, addR); r.addG = ad(multG, inner.addG, addG);
    r.addB = ad(multB, inner.addB, addB); r.addA = ad(multA, inner.addA, addA);
    return r;
  }
  bool operator==(const ColorTransform&) const = default;
};

inline Rect Transform::Map(const Rect& r) const {
  if (r.IsEmpty()) return r;
  double xs[4], ys[4];
  Apply(r.xMin, r.yMin, xs[0], ys[0]);
  Apply(r.xMax, r.yMin, xs[1], ys[1]);
  Apply(r.xMin, r.yMax, xs[2], ys[2]);
  Apply(r.xMax, r.yMax, xs[3], ys[3]);
  auto [xn, xx] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
  auto [yn, yx] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
  auto clampI = [](double v) { return int32_t(std::clamp(v, -2.0e9, 2.0e9)); };
  // Rounding noise must not widen a box by a whole unit.
  constexpr double eps = 1e-6;
  return Rect{clampI(std::floor(xn + eps)), clampI(std::ceil(xx - eps)), clampI(std::floor(yn + eps)),
              clampI(std::ceil(yx - eps))};
}

}  // namespace kestrun::player
