// Waiting helpers for Win32 tests: like WaitFor, but the calling thread keeps
// its message queue running, so windows it owns stay responsive while it waits.
#pragma once

#include <chrono>
#include <functional>

#include "WaitFor.h"

namespace kestrun::testing {

// Dispatches every message waiting in this thread's queue.
void PumpMessages();

// WaitFor with this thread's messages pumped between polls.
bool WaitForPumping(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(10));

}  // namespace kestrun::testing
