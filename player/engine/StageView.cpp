#include "player/engine/StageView.h"

#include <algorithm>
#include <cmath>

namespace kestrun::player {

void StageView::SetStage(const Rect& stageTwips) { stage_ = stageTwips; }

void StageView::SetViewport(int widthPixels, int heightPixels) {
  viewW_ = std::max(0, widthPixels);
  viewH_ = std::max(0, heightPixels);
}

void StageView::VisibleArea(double& l, double& t, double& r, double& b) const {
  if (zoomed_) {
    l = zl_; t = zt_; r = zr_; b = zb_;
  } else {
    l = stage_.xMin; t = stage_.yMin; r = stage_.xMax; b = stage_.yMax;
  }
}

void StageView::Zoom(int percent) {
  if (percent == 0) {
    zoomed_ = false;
    return;
  }
  if (percent < 0) return;
  double l, t, r, b;
  VisibleArea(l, t, r, b);
  double cx = (l + r) / 2, cy = (t + b) / 2;
  double hw = (r - l) / 2 * percent / 100.0, hh = (b - t) / 2 * percent / 100.0;
  // Keep the visible area sane: at least a twip, at most a large multiple of the stage.
  double limit = 1000.0 * std::max({double(stage_.Width()), double(stage_.Height()), 20.0});
  hw = std::clamp(hw, 0.5, limit);
  hh = std::clamp(hh, 0.5, limit);
  zl_ = cx - hw; zr_ = cx + hw; zt_ = cy - hh; zb_ = cy + hh;
  zoomed_ = true;
}

void StageView::SetZoomRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (right <= left || bottom <= top) {
    zoomed_ = false;
    return;
  }
  zl_ = left; zt_ = top; zr_ = right; zb_ = bottom;
  zoomed_ = true;
}

Transform StageView::StageToDevice() const {
  double l, t, r, b;
  VisibleArea(l, t, r, b);
  double vw = std::max(r - l, 1.0), vh = std::max(b - t, 1.0);
  double W = viewW_, H = viewH_;
  double sx, sy;
  switch (mode_) {
    case ScaleMode::ExactFit: sx = W / vw; sy = H / vh; break;
    case ScaleMode::NoBorder: sx = sy = std::max(W / vw, H / vh); break;
    case ScaleMode::NoScale: {
      double stageW = std::max<double>(stage_.Width(), 1.0);
      sx = sy = (1.0 / kTwipsPerPixel) * (zoomed_ ? stageW / vw : 1.0);
      break;
    }
    case ScaleMode::ShowAll:
    default: sx = sy = std::min(W / vw, H / vh); break;
  }
  // Centred, on whole pixels, like the host's own bounds arithmetic. The
  // nudge keeps values that are whole in exact arithmetic from truncating
  // down when intermediate precision differs (x87 on 32-bit builds).
  auto wholePixels = [](double v) { return std::trunc(v + (v >= 0 ? 1e-7 : -1e-7)); };
  double ox = wholePixels((W - vw * sx) / 2), oy = wholePixels((H - vh * sy) / 2);
  return Transform{sx, 0, 0, sy, ox - l * sx, oy - t * sy};
}

Transform StageView::DeviceToStage() const {
  Transform inv;
  StageToDevice().Invert(inv);
  return inv;
}

}  // namespace kestrun::player
