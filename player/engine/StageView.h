// Where the stage lands in the player's viewport: scale modes, zoom and the
// zoom rectangle. Pure arithmetic; the renderer and input mapping use the
// transform it computes.
#pragma once

#include "player/engine/SwfTypes.h"

namespace kestrun::player {

// Values of the control's ScaleMode property.
enum class ScaleMode : int { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };

class StageView {
 public:
  void SetStage(const Rect& stageTwips);
  void SetViewport(int widthPixels, int heightPixels);
  void SetScaleMode(ScaleMode mode) { mode_ = mode; }
  ScaleMode GetScaleMode() const { return mode_; }

  // Zoom(percent): 0 shows the whole movie again; otherwise the visible area
  // is scaled by percent / 100 around its centre (50 halves it, so content
  // looks twice as big; 200 doubles it). Negative values are ignored.
  void Zoom(int percent);
  // Shows exactly this stage rectangle (twips), fitted by the scale mode. An
  // empty rectangle shows the whole movie.
  void SetZoomRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // The stage rectangle currently shown (twips, floating point).
  void VisibleArea(double& left, double& top, double& right, double& bottom) const;

  // Stage twips -> viewport pixels.
  Transform StageToDevice() const;
  // Viewport pixels -> stage twips (for mouse input).
  Transform DeviceToStage() const;

  int ViewportWidth() const { return viewW_; }
  int ViewportHeight() const { return viewH_; }

 private:
  Rect stage_{0, 11000, 0, 8000};
  int viewW_ = 550, viewH_ = 400;
  ScaleMode mode_ = ScaleMode::ShowAll;
  bool zoomed_ = false;
  double zl_ = 0, zt_ = 0, zr_ = 0, zb_ = 0;  // visible area when zoomed
};

}  // namespace kestrun::player
