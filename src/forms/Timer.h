// A timer component: fires OnTimer every Interval milliseconds while enabled.
// Runs on the thread's message loop (a thread timer with a callback), so it
// needs no window of its own.
#pragma once

#include <windows.h>

#include <functional>

namespace kestrun::forms {

class TTimer {
 public:
  TTimer() = default;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();

  std::function<void()> OnTimer;

  void SetInterval(UINT milliseconds);
  UINT Interval() const { return interval_; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }

 private:
  void Update();
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD);

  UINT interval_ = 1000;
  bool enabled_ = false;
  UINT_PTR id_ = 0;
};

}  // namespace kestrun::forms
