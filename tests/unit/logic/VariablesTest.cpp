/*
 * Compares the player's text helpers with exact expected results: splitting and unescaping URL
 * variables, escaping one component, joining a base folder with a file name, and converting
 * between Latin-1 and UTF-8. The cases stand alone and share no state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/engine/logic/Variables.h"

namespace kestrun::player {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(UrlVariables, Decode) {
  // A plain '+' becomes a space while an escaped one (%2b) stays a plus, and hex digits may be in
  // either case.
  EXPECT_EQ(DecodeUrlVariables("a=1&b=hello+world&c=%41%2b"), (Pairs{{"a", "1"}, {"b", "hello world"}, {"c", "A+"}}));
  EXPECT_EQ(DecodeUrlVariables("\xEF\xBB\xBFx=1"), (Pairs{{"x", "1"}}));
  // A name without '=' is kept with an empty value, but a pair with an empty name is dropped.
  EXPECT_EQ(DecodeUrlVariables("flag&=skip&y="), (Pairs{{"flag", ""}, {"y", ""}}));
  EXPECT_EQ(DecodeUrlVariables("bad=%4&tail=%"), (Pairs{{"bad", "%4"}, {"tail", "%"}}));
  EXPECT_EQ(DecodeUrlVariables("line=1\r\n"), (Pairs{{"line", "1\r\n"}}));
  EXPECT_TRUE(DecodeUrlVariables("").empty());
}

TEST(UrlVariables, EncodeEscapesAllButLettersAndDigits) {
  EXPECT_EQ(EncodeUrlComponent("a b&c=d/1"), "a%20b%26c%3Dd%2F1");
}

struct PathCase {
  const char* base;
  const char* name;
  const char* expected;
};

TEST(MoviePaths, Resolve) {
  // A rooted name or a URL ignores the base; otherwise the separators follow the base's style. A
  // file URL loses its scheme and its escapes.
  const PathCase cases[] = {
      {"C:\\movies", "data.txt", "C:\\movies\\data.txt"},
      {"C:\\movies\\", "sub/data.txt", "C:\\movies\\sub\\data.txt"},
      {"/home/m", "data.txt", "/home/m/data.txt"},
      {"C:\\movies", "D:\\other\\x.txt", "D:\\other\\x.txt"},
      {"C:\\movies", "\\root.txt", "\\root.txt"},
      {"C:\\movies", "http://host/x.txt", "http://host/x.txt"},
      {"C:\\movies", "file:///C:/a%20b/x.txt", "C:/a b/x.txt"},
      {"", "x.txt", "x.txt"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(ResolveMoviePath(c.base, c.name), c.expected) << c.base << " + " << c.name;
}

TEST(Latin1, RoundTripAndReplacement) {
  EXPECT_EQ(Latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(Utf8ToLatin1("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), "?");       // the euro sign is not Latin-1
  EXPECT_EQ(Utf8ToLatin1("bad\xC3"), "bad\xC3");      // cut sequence kept as a byte
}

}  // namespace
}  // namespace kestrun::player
