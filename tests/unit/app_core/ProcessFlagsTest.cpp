/*
 * Pins down how a packed Windows version number and a bit depth turn into the flags for system
 * family and layered windows. Version() builds the number, FlagsFromVersion decodes it, and the
 * checks also name neighbouring flags that must stay off.
 */
#include <gtest/gtest.h>

#include "src/app/ProcessFlags.h"

using kestrun::app::FlagsFromVersion;

namespace {

// GetVersion: low byte major, next byte minor, bit 31 set on Windows 9x.
constexpr std::uint32_t Version(unsigned major, unsigned minor, bool nt) {
  // Windows 98 is 4.10, so Version(4, 10, false) gives 4 | 0xA00 | 0x80000000 = 0x80000A04.
  return major | (minor << 8) | (nt ? 0u : 0x80000000u);
}

}  // namespace

TEST(ProcessFlags, NameTheSystemFamilies) {
  auto win95 = FlagsFromVersion(Version(4, 0, false), 16);
  EXPECT_TRUE(win95.IsWin95);
  EXPECT_FALSE(win95.IsWin98 || win95.IsOtherWin9x || win95.IsNT4 || win95.IsWin2000);
  auto win98 = FlagsFromVersion(Version(4, 10, false), 16);
  EXPECT_TRUE(win98.IsWin98);
  EXPECT_FALSE(win98.IsWin95 || win98.IsOtherWin9x);
  EXPECT_TRUE(FlagsFromVersion(Version(4, 90, false), 16).IsOtherWin9x);  // Me
  // The same 4.0 as Windows 95; only the clear top bit makes it NT 4.
  EXPECT_TRUE(FlagsFromVersion(Version(4, 0, true), 16).IsNT4);
  auto win2000 = FlagsFromVersion(Version(5, 0, true), 32);
  EXPECT_TRUE(win2000.IsWin2000);
  EXPECT_FALSE(win2000.IsNT4 || win2000.IsWin95);
  auto win7 = FlagsFromVersion(Version(6, 1, true), 32);
  EXPECT_FALSE(win7.IsWin2000 || win7.IsNT4 || win7.IsWin95 || win7.IsWin98 || win7.IsOtherWin9x);
}

TEST(ProcessFlags, LayeredWindowsNeedVersion5AndFifteenBits) {
  EXPECT_TRUE(FlagsFromVersion(Version(5, 0, true), 15).LayeredWindowsAvailable);
  EXPECT_FALSE(FlagsFromVersion(Version(5, 0, true), 8).LayeredWindowsAvailable);
  EXPECT_FALSE(FlagsFromVersion(Version(4, 0, true), 32).LayeredWindowsAvailable);
  EXPECT_TRUE(FlagsFromVersion(Version(6, 1, true), 24).LayeredWindowsAvailable);
}
