// The main window handler's views of the movie host and the painter: the
// form builds these over its FlashControlHost and MoviePainter and hands
// them to MainWindowMessages.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/flash/FlashControlHost.h"
#include "shell/MainWindowMessages.h"
#include "shell/window/MoviePainter.h"

namespace kestrun::shell {

// The movie's stage in twips (the movie header's xMin, yMin, xMax, yMax).
struct StageTwips {
  std::int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

class FlashMovieControl final : public MovieControl {
 public:
  FlashMovieControl(host::flash::FlashControlHost& host, StageTwips stage) : host_(host), stage_(stage) {}

  bool ControlExists() const override { return host_.HasControl(); }
  bool WindowlessReady() const override { return host_.WindowlessObject() != nullptr; }
  bool ForwardMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void SetMenu(bool on) override;
  void ReactivateUi(HWND form) override;
  void UiActivate() override;
  void InvalidateNotification(HWND form) override { host_.HandleInvalidateNotification(form); }
  RECT Bounds() const override { return host_.Bounds(); }
  void SetBounds(const RECT& bounds) override { host_.SetBounds(bounds); }
  bool IsPlaying() override;
  void Play() override { host_.Play(); }
  void Stop() override { host_.Stop(); }
  void Back() override { host_.Back(); }
  void Forward() override { host_.Forward(); }
  void Rewind() override { host_.Rewind(); }
  void ZoomToWholeStage() override { host_.SetZoomRect(stage_.xMin, stage_.yMin, stage_.xMax, stage_.yMax); }
  void SetHighQuality() override;

 private:
  host::flash::FlashControlHost& host_;
  StageTwips stage_;
};

class MoviePainterPaint final : public MoviePaint {
 public:
  explicit MoviePainterPaint(window::MoviePainter& painter) : painter_(painter) {}
  bool OpaqueMode() const override { return painter_.Mode() == DisplayMode::Opaque; }
  bool PaintingEnabled() const override { return painter_.PaintingEnabled(); }
  void Paint() override { painter_.OnPaint(); }
  void CarryOutPendingMove() override { painter_.CarryOutPendingMove(); }
  bool MovieSizeLocked() const override { return painter_.MovieSizeLocked(); }

 private:
  window::MoviePainter& painter_;
};

}  // namespace kestrun::shell
