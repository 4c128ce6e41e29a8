#include "src/app/wiring/PlacementWiring.h"

#include <windows.h>

#include "src/app/MainForm.h"
#include "src/app/ProcessFlags.h"

namespace kestrun::app::wiring {

namespace {

shell::Rect ToRect(const RECT& r) { return shell::Rect{r.left, r.top, r.right, r.bottom}; }
RECT ToRECT(const shell::Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

}  // namespace

std::string ExecutableFileName() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string full(path, length < MAX_PATH ? length : 0);
  const std::size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

void FormPlacement::Bind(TfrmMain& form) {
  if (form_ == &form) return;
  form_ = &form;
  screen_.Attach(*this, ToRect(form.Geometry.MonitorRect), ToRect(form.Geometry.MonitorWorkArea));
}

// The form, and through it the commands' rectangle queries, use the
// chosen monitor.
void FormPlacement::PublishMonitor() {
  form_->Geometry.MonitorRect = ToRECT(screen_.MonitorRect());
  form_->Geometry.MonitorWorkArea = ToRECT(screen_.WorkArea());
}

bool FormPlacement::SelectMonitor(TfrmMain& form, int choice) {
  Bind(form);
  // These systems have no monitor functions: the primary screen it is,
  // without a message about a monitor they could never have found.
  if (Flags().IsWin95 || Flags().IsNT4) return false;
  if (!screen_.SelectMonitor(choice)) return false;
  PublishMonitor();
  return true;
}

void FormPlacement::PlaceWindowAtShow(TfrmMain& form) {
  Bind(form);
  screen_.PlaceWindowAtShow();
}

// Only a window that is fullscreen leaves it: with PermanentFullScreen a
// request to leave means "enter", which a closing window must not do.
void FormPlacement::LeaveFullScreen(TfrmMain& form) {
  Bind(form);
  if (screen_.IsFullScreen()) screen_.SetFullScreen(false);
}

void FormPlacement::SaveWindowPosition(TfrmMain& form) {
  Bind(form);
  screen_.SaveWindowPosition();
}

void FormPlacement::RestoreDisplayMode(TfrmMain& form) {
  Bind(form);
  screen_.RestoreScreenMode();
}

HWND FormPlacement::Window() const { return form_ ? form_->Handle() : nullptr; }
settings::ProjectorSettings& FormPlacement::Settings() { return form_->Settings; }

shell::placement::ScreenMode FormPlacement::RequestedMode() const {
  return effects_.requestedMode ? effects_.requestedMode() : shell::placement::ScreenMode{};
}
void FormPlacement::SetRequestedMode(const shell::placement::ScreenMode& mode) {
  if (effects_.setRequestedMode) effects_.setRequestedMode(mode);
}
void FormPlacement::SetMovieSize(std::int32_t width, std::int32_t height) {
  if (effects_.setMovieSize) effects_.setMovieSize(width, height);
}
void FormPlacement::SetMovieSizeToInnerRect() {
  if (effects_.setMovieSizeToInnerRect) effects_.setMovieSizeToInnerRect();
}
void FormPlacement::RebuildDrawingBuffer() {
  if (effects_.rebuildDrawingBuffer) effects_.rebuildDrawingBuffer();
}
void FormPlacement::DeactivateMovieUi() {
  if (effects_.deactivateUi) effects_.deactivateUi();
}
void FormPlacement::ActivateMovieUi() {
  if (effects_.activateUi) effects_.activateUi();
}
bool FormPlacement::EdgeActive() const { return form_ && form_->Geometry.EdgeActive; }
void FormPlacement::SetEdgeActive(bool on) {
  if (form_) form_->Geometry.EdgeActive = on;
}
bool FormPlacement::AlwaysOnTop() const { return form_ && form_->UserSettings[kAlwaysOnTop] == 1; }

}  // namespace kestrun::app::wiring
