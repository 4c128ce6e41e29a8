/*
 * Keeps one Windows thread timer in step with the object's interval, enabled flag and handler:
 * both setters and the destructor end in Update, which kills the running timer and starts a new
 * one only when all three allow it.
 */
#include "src/forms/Timer.h"

#include <map>

#include "src/forms/Application.h"

namespace kestrun::forms {

namespace {

std::map<UINT_PTR, TTimer*>& ActiveTimers() {
  static std::map<UINT_PTR, TTimer*> timers;
  return timers;
}

}  // namespace

TTimer::~TTimer() {
  enabled_ = false;
  Update();
}

void TTimer::SetInterval(UINT milliseconds) {
  interval_ = milliseconds;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Update();
}

void TTimer::Update() {
  if (id_) {
    KillTimer(nullptr, id_);
    ActiveTimers().erase(id_);
    id_ = 0;
  }
  // Assigning OnTimer doesn't run this test: a first handler set after SetEnabled(true) waits for
  // the next setter call.
  if (enabled_ && interval_ > 0 && OnTimer) {
    id_ = SetTimer(nullptr, 0, interval_, &TTimer::TimerProc);
    if (id_) ActiveTimers()[id_] = this;
  }
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = ActiveTimers().find(id);
  if (found == ActiveTimers().end()) return;
  TTimer* timer = found->second;
  try {
    if (timer->OnTimer) timer->OnTimer();
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  }
}

}  // namespace kestrun::forms
