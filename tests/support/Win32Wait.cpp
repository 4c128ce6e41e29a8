#include "Win32Wait.h"

#include <windows.h>

namespace kestrun::testing {

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool WaitForPumping(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds poll) {
  return WaitFor(condition, timeout, poll, PumpMessages);
}

}  // namespace kestrun::testing
