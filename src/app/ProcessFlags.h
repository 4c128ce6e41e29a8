// Process-wide state prepared before the entry point's own steps: the query
// message, the forced decimal separator and the system flags that the window
// shell and the movie host read.
#pragma once

#include <cstdint>

namespace kestrun::app {

struct ProcessFlags {
  unsigned QueryMessage = 0;  // "OrvaneSRunnerSvrMessage"
  std::uint32_t OsVersion = 0;
  bool LayeredWindowsAvailable = false;
  bool IsWin95 = false;
  bool IsWin98 = false;
  bool IsOtherWin9x = false;
  bool IsNT4 = false;
  bool IsWin2000 = false;
};

ProcessFlags& Flags();

// Portable rule: the flags of a GetVersion result and a screen depth.
ProcessFlags FlagsFromVersion(std::uint32_t version, int bitsPerPixel);

// Fills Flags() from the running system (Win32).
void InitProcessFlags();

}  // namespace kestrun::app
