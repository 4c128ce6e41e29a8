/*
 * Turns a packed Windows version into flags and holds the one process-wide copy, which
 * FlagsFromVersion leaves untouched.
 */
#include "src/app/ProcessFlags.h"

namespace kestrun::app {

ProcessFlags& Flags() {
  static ProcessFlags flags;
  return flags;
}

ProcessFlags FlagsFromVersion(std::uint32_t version, int bitsPerPixel) {
  ProcessFlags flags;
  flags.OsVersion = version;
  const unsigned major = version & 0xFF;
  const unsigned minor = (version >> 8) & 0xFF;
  const bool nt = (version & 0x80000000u) == 0;
  flags.LayeredWindowsAvailable = major >= 5 && bitsPerPixel >= 15;
  // Each test builds on the last: 4.0 is IsWin95, 4.10 IsWin98, and 4.90 falls to IsOtherWin9x.
  flags.IsWin95 = !nt && major == 4 && minor < 10;
  flags.IsWin98 = !nt && !flags.IsWin95 && major == 4 && minor < 90;
  flags.IsOtherWin9x = !nt && !flags.IsWin95 && !flags.IsWin98;
  flags.IsNT4 = nt && major == 4;
  flags.IsWin2000 = nt && major == 5;
  return flags;
}

}  // namespace kestrun::app
