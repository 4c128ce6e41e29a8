/*
 * Checks the two steps that turn field text into drawable lines: stripping HTML to plain text, and
 * breaking that text by a width function the caller supplies.
 */
#include <gtest/gtest.h>

#include "player/control/DeviceTextLayout.h"

namespace kestrun::control {
namespace {

TEST(ControlDeviceTextLayout, HtmlBecomesPlainTextWithBreaksAndEntities) {
  EXPECT_EQ(PlainTextFromHtml("<P ALIGN=\"LEFT\"><FONT FACE=\"_sans\">Hi &amp; bye</FONT></P>"), "Hi & bye");
  EXPECT_EQ(PlainTextFromHtml("<p>one</p><p>two</p>"), "one\ntwo");
  EXPECT_EQ(PlainTextFromHtml("a<br>b<BR/>c"), "a\nb\nc");
  EXPECT_EQ(PlainTextFromHtml("1 &lt; 2 &gt; 0 &unknown; &"), "1 < 2 > 0 &unknown; &");
  EXPECT_EQ(PlainTextFromHtml("cut <b"), "cut ");
}

int Width(std::string_view text) { return static_cast<int>(text.size()) * 10; }  // 10 px a character

// A carriage return with its line feed counts as one break, and empty text still gives one empty
// line. The width 0 turns wrapping off.
TEST(ControlDeviceTextLayout, SplitsAtEveryKindOfLineBreak) {
  EXPECT_EQ(LayoutLines("a\r\nb\rc\nd", 0, Width), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(LayoutLines("", 0, Width), (std::vector<std::string>{""}));
  EXPECT_EQ(LayoutLines("a\n\nb", 0, Width), (std::vector<std::string>{"a", "", "b"}));
}

// At 10 px a character "hello big" measures exactly 90 and still fits; the space at the break is
// dropped.
TEST(ControlDeviceTextLayout, WrapsAtSpacesOrInsideLongWords) {
  EXPECT_EQ(LayoutLines("hello big world", 90, Width), (std::vector<std::string>{"hello big", "world"}));
  EXPECT_EQ(LayoutLines("abcdefghij", 40, Width), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(LayoutLines("ab", 5, Width), (std::vector<std::string>{"a", "b"}));  // at least one character a line
}

}  // namespace
}  // namespace kestrun::control
