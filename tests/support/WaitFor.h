// Bounded waiting for a condition, for tests that observe something that
// happens later (a window appears, a file is written, a process ends).
// Tests never sleep for a fixed time; they poll a condition until a deadline.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestrun::testing {

// Calls `condition` every `poll` until it returns true or `timeout` has
// passed. Returns whether the condition held. `between` runs between polls
// (a message pump, for example).
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(20),
                    const std::function<void()>& between = {}) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (between) between();
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace kestrun::testing
