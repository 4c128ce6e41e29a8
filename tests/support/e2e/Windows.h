// Finding and observing top-level windows of another process.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace kestrun::e2e {

// The first visible top-level window of process `processId` whose class name
// is `className` (any class when empty), waiting up to `timeout`.
HWND WaitForProcessWindow(DWORD processId, const std::string& className, std::chrono::milliseconds timeout);

// Every visible top-level window of process `processId` of class
// `className`, as the system lists them (topmost first).
std::vector<HWND> VisibleProcessWindows(DWORD processId, const std::string& className);

std::string ClassNameOf(HWND window);
std::string TextOf(HWND window);

}  // namespace kestrun::e2e
