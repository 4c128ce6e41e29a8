#include <windows.h>

#include <clocale>

#include "src/app/ProcessFlags.h"

namespace kestrun::app {

void InitProcessFlags() {
  // "." is the decimal separator for all number formatting and parsing.
  std::setlocale(LC_NUMERIC, "C");
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  const unsigned query = RegisterWindowMessageA("OrvaneSRunnerSvrMessage");
  Flags() = FlagsFromVersion(static_cast<std::uint32_t>(GetVersion()), bits);
  Flags().QueryMessage = query;
}

}  // namespace kestrun::app
