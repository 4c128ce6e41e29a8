#include "shell/SizingRules.h"

#include <cmath>
#include <cstdlib>

namespace kestrun::shell {
namespace {

class Fitter {
 public:
  Fitter(Rect& r, const SizingContext& c) : r_(r), c_(c) {}

  bool ClampLeft() {
    if (r_.right - r_.left > c_.maxWidth) return Set(r_.left, r_.right - c_.maxWidth);
    if (r_.right - r_.left < kMinSizingWidth) return Set(r_.left, r_.right - kMinSizingWidth);
    return false;
  }
  bool ClampRight() {
    if (r_.right > r_.left + c_.maxWidth) return Set(r_.right, r_.left + c_.maxWidth);
    if (r_.right < r_.left + kMinSizingWidth) return Set(r_.right, r_.left + kMinSizingWidth);
    return false;
  }
  bool ClampTop() {
    if (r_.bottom - r_.top > c_.maxHeight) return Set(r_.top, r_.bottom - c_.maxHeight);
    if (r_.bottom - r_.top < kMinSizingHeight) return Set(r_.top, r_.bottom - kMinSizingHeight);
    return false;
  }
  bool ClampBottom() {
    if (r_.bottom > r_.top + c_.maxHeight) return Set(r_.bottom, r_.top + c_.maxHeight);
    if (r_.bottom < r_.top + kMinSizingHeight) return Set(r_.bottom, r_.top + kMinSizingHeight);
    return false;
  }

  bool FitLeft() {
    r_.left = r_.right - WidthForHeight() - c_.extraWidth;
    return ClampLeft();
  }
  bool FitRight() {
    r_.right = r_.left + WidthForHeight() + c_.extraWidth;
    return ClampRight();
  }
  bool FitTop() {
    r_.top = r_.bottom - HeightForWidth() - c_.extraHeight;
    return ClampTop();
  }
  bool FitBottom() {
    r_.bottom = r_.top + HeightForWidth() + c_.extraHeight;
    return ClampBottom();
  }

 private:
  std::int32_t WidthForHeight() const { return MulDiv(c_.movieWidth, r_.bottom - r_.top - c_.extraHeight, c_.movieHeight); }
  std::int32_t HeightForWidth() const { return MulDiv(c_.movieHeight, r_.right - r_.left - c_.extraWidth, c_.movieWidth); }
  static bool Set(std::int32_t& field, std::int32_t value) {
    const bool changed = field != value;
    field = value;
    return changed;
  }

  Rect& r_;
  const SizingContext& c_;
};

using Step = bool (Fitter::*)();

// first, second, and first again when the second one's clamp changed something.
void FitInOrder(Fitter& f, Step first, Step second) {
  (f.*first)();
  if ((f.*second)()) (f.*first)();
}

}  // namespace

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t q = product / c;
  const std::int64_t rem = product % c;
  // Round half away from zero.
  if (std::llabs(rem) * 2 >= std::llabs(static_cast<std::int64_t>(c))) q += ((product < 0) != (c < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<std::int32_t>(q);
}

void ApplySizingRules(std::int32_t edge, Rect& r, const SizingContext& c) {
  const auto e = static_cast<SizingEdge>(edge);
  if (c.docked) {
    if (e == SizingEdge::Left || e == SizingEdge::TopLeft || e == SizingEdge::BottomLeft) r.left = r.right - c.barWidth;
    if (e == SizingEdge::Right || e == SizingEdge::TopRight || e == SizingEdge::BottomRight) r.right = r.left + c.barWidth;
    if (e == SizingEdge::Bottom || e == SizingEdge::BottomLeft || e == SizingEdge::BottomRight) r.bottom = r.top + c.barHeight;
    if (e == SizingEdge::Top || e == SizingEdge::TopLeft || e == SizingEdge::TopRight) r.top = r.bottom - c.barHeight;
    return;
  }
  Fitter f(r, c);
  if (c.keepAspectRatio && c.movieWidth > 0 && c.movieHeight > 0) {
    // Corners: the axis the cursor moved less along follows the other one.
    auto cornerDistances = [&](bool leftSide, bool topSide) {
      const std::int32_t cx = leftSide ? c.current.left : c.current.right;
      const std::int32_t cy = topSide ? c.current.top : c.current.bottom;
      return std::abs(c.cursorX - cx) < std::abs(c.cursorY - cy);
    };
    switch (e) {
      case SizingEdge::Left: FitInOrder(f, &Fitter::FitBottom, &Fitter::FitLeft); break;
      case SizingEdge::Right: FitInOrder(f, &Fitter::FitBottom, &Fitter::FitRight); break;
      case SizingEdge::Top: FitInOrder(f, &Fitter::FitRight, &Fitter::FitTop); break;
      case SizingEdge::Bottom: FitInOrder(f, &Fitter::FitRight, &Fitter::FitBottom); break;
      case SizingEdge::TopLeft:
        if (cornerDistances(true, true)) FitInOrder(f, &Fitter::FitTop, &Fitter::FitLeft);
        else FitInOrder(f, &Fitter::FitLeft, &Fitter::FitTop);
        break;
      case SizingEdge::TopRight:
        if (cornerDistances(false, true)) FitInOrder(f, &Fitter::FitTop, &Fitter::FitRight);
        else FitInOrder(f, &Fitter::FitRight, &Fitter::FitTop);
        break;
      case SizingEdge::BottomLeft:
        if (cornerDistances(true, false)) FitInOrder(f, &Fitter::FitBottom, &Fitter::FitLeft);
        else FitInOrder(f, &Fitter::FitLeft, &Fitter::FitBottom);
        break;
      case SizingEdge::BottomRight:
        if (cornerDistances(false, false)) FitInOrder(f, &Fitter::FitBottom, &Fitter::FitRight);
        else FitInOrder(f, &Fitter::FitRight, &Fitter::FitBottom);
        break;
    }
    return;
  }
  switch (e) {
    case SizingEdge::Left: f.ClampLeft(); break;
    case SizingEdge::Right: f.ClampRight(); break;
    case SizingEdge::Top: f.ClampTop(); break;
    case SizingEdge::TopLeft: f.ClampTop(); f.ClampLeft(); break;
    case SizingEdge::TopRight: f.ClampTop(); f.ClampRight(); break;
    case SizingEdge::Bottom: f.ClampBottom(); break;
    case SizingEdge::BottomLeft: f.ClampBottom(); f.ClampLeft(); break;
    case SizingEdge::BottomRight: f.ClampBottom(); f.ClampRight(); break;
  }
}

void FitMovieAspect(std::int32_t& width, std::int32_t& height, std::int32_t movieWidth, std::int32_t movieHeight) {
  if (movieWidth <= 0 || movieHeight <= 0 || width <= 0 || height <= 0) return;
  const double q = static_cast<double>(movieWidth) / movieHeight;
  const double ratio = static_cast<double>(width) / height;
  if (std::fabs(ratio - q) <= 0.00001) return;
  if (ratio > q) width = static_cast<std::int32_t>(std::trunc(height * q));
  else height = static_cast<std::int32_t>(std::trunc(width / q));
}

}  // namespace kestrun::shell
