// The WM_COPYDATA put block: well-formed blocks, and lengths that run past
// the data the message really carries.
#include <gtest/gtest.h>

#include <string>

#include "host/CopyDataFile.h"

using kestrun::host::BuildCopyDataFile;
using kestrun::host::ParseCopyDataFile;

namespace {

std::string Le(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

TEST(CopyDataFile, ParsesWhatTheBuilderWrites) {
  const std::string contents("a=1&b=\0\xff", 8);
  const std::string block = BuildCopyDataFile("vars.txt", contents);
  const auto file = ParseCopyDataFile(block.data(), block.size());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "vars.txt");
  EXPECT_EQ(file->contents, contents);

  const std::string padded = block + "trailing";
  ASSERT_TRUE(ParseCopyDataFile(padded.data(), padded.size()));
  const std::string empty = BuildCopyDataFile("e.txt", "");
  ASSERT_TRUE(ParseCopyDataFile(empty.data(), empty.size()));
}

TEST(CopyDataFile, RejectsLengthsBeyondTheData) {
  struct Case {
    const char* what;
    std::string block;
  } cases[] = {
      {"nothing", ""},
      {"short first length", std::string("\x03\0\0", 3)},
      {"name runs past", Le(5) + "abc"},
      {"huge name length", Le(0xFFFFFFFF) + "abc"},
      {"second length missing", Le(3) + "abc"},
      {"second length cut", Le(3) + "abc" + std::string("\x01\0", 2)},
      {"contents run past", Le(3) + "abc" + Le(10) + "12345"},
      {"huge contents length", Le(3) + "abc" + Le(0xFFFFFFFC) + "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseCopyDataFile(c.block.data(), c.block.size()));
  }
  // A block whose lengths fit only if cbData is believed larger than it is.
  const std::string block = BuildCopyDataFile("name", "contents");
  EXPECT_FALSE(ParseCopyDataFile(block.data(), block.size() - 1));
  EXPECT_FALSE(ParseCopyDataFile(nullptr, 100));
}

}  // namespace
