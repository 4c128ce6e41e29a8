// The grammar every command relies on: names, channel prefixes, the Flash 6
// escapes, fields, integers that may name variables, keyword squashing and
// the DDE form.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "commands/CommandGrammar.h"

namespace kestrun::commands {
namespace {

// Trimming works on both ends and also drops tabs and line ends. An inner blank survives, so "set
// movement" is a different name from "setmovement", unlike keyword values, where SquashWord
// removes blanks.
TEST(CommandsCommandName, IsTrimmedOfBlanksAndControlsAndLowerCased) {
  EXPECT_EQ(NormaliseCommandName("EXEC "), "exec");
  EXPECT_EQ(NormaliseCommandName("\t Fas.Win.SetXY\r\n"), "fas.win.setxy");
  EXPECT_EQ(NormaliseCommandName("  "), "");
  EXPECT_EQ(NormaliseCommandName("set movement"), "set movement");  // inner blanks stay
}

struct PrefixCase {
  const char* name;
  const char* args;
  // The number of characters of args that the prefix takes up, colon included, or 0 when no prefix
  // applies: "vcommandw:" is 10, "vcommand:" 9, "vw:" 3 and "v:" 2.
  std::size_t length;
  bool waitForm;
};

class CommandsChannelPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(CommandsChannelPrefixTest, FindsTheFirstMatchingPrefixInOrder) {
  const PrefixCase& c = GetParam();
  const ChannelPrefix prefix = FindChannelPrefix(c.name, c.args);
  EXPECT_EQ(prefix.length, c.length) << c.name << " " << c.args;
  EXPECT_EQ(prefix.waitForm, c.waitForm) << c.name << " " << c.args;
}

// The command name must already be normalised: "EXEC" finds nothing, while the prefix itself
// matches in any letter case. Since the wait flag can be true with a length of 0, a caller has to
// test the length to know whether a prefix was found. A missing colon means no prefix.
INSTANTIATE_TEST_SUITE_P(
    Prefixes, CommandsChannelPrefixTest,
    ::testing::Values(PrefixCase{"exec", "vcommandw:quit", 10, true}, PrefixCase{"exec", "VW:setup", 3, true},
                      PrefixCase{"exec", "VCommand:quit", 9, false}, PrefixCase{"do", "v:quit", 2, false},
                      PrefixCase{"exec", "V:\\tools\\run.exe", 2, false},  // a drive V: collides with "v:"
                      PrefixCase{"exec", "vcommand", 0, false}, PrefixCase{"exec", "notepad.exe", 0, false},
                      PrefixCase{"exec", "", 0, false},
                      // Only "exec" and "do" take a prefix; the wait flag is still seen.
                      PrefixCase{"fscommand", "vcommand:quit", 0, false},
                      PrefixCase{"fscommand", "vcommandw:quit", 0, true}, PrefixCase{"EXEC", "v:quit", 0, false}));

struct DecodeCase {
  const char* text;
  // Counts from 1, not 0: with start 1 the escape at the very beginning of "_41" is decoded. With
  // start 3, "_41_42" keeps its first escape and decodes the second, giving "_41B".
  std::size_t start;
  const char* decoded;
};

class CommandsDecodeUnderscoreHexTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(CommandsDecodeUnderscoreHexTest, Decodes) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(DecodeUnderscoreHex(c.text, c.start), c.decoded) << c.text;
}

// Decoding is a single pass. In "mydoc_25_2Fa.txt", "_25" becomes "%" and "_2F" becomes "/", and
// the scan goes on after each decoded character.
INSTANTIATE_TEST_SUITE_P(
    Escapes, CommandsDecodeUnderscoreHexTest,
    ::testing::Values(DecodeCase{"vcommand_3Aquit", 1, "vcommand:quit"}, DecodeCase{"notepad_2Eexe", 1, "notepad.exe"},
                      DecodeCase{"mydoc_25_2Fa.txt", 1, "mydoc%/a.txt"},
                      DecodeCase{"a_zz.exe", 1, "a_zz.exe"},     // not hexadecimal: unchanged
                      DecodeCase{"ok_41_zzend", 1, "ok_41_zzend"},  // one bad escape abandons all
                      DecodeCase{"tail_4", 1, "tail_4"},         // "_" needs two characters after it
                      DecodeCase{"ab_", 1, "ab_"}, DecodeCase{"_41", 1, "A"}, DecodeCase{"_41_42", 3, "_41B"}, DecodeCase{"", 1, ""}));

TEST(CommandsDecodeUnderscoreHex, ProducesEmbeddedZeroBytes) {
  // The length 3 is needed in the expected value: built from the literal alone, the string would
  // end at the zero byte and hold just "x".
  EXPECT_EQ(DecodeUnderscoreHex("x_00y"), std::string("x\0y", 3));
}

// Empty text has no fields; other text has one more than its commas, so "," has two. Asking past
// the end gives the last field again, which is empty for "a,b,", and asking for field 0 gives the
// first. This is why one number can serve a command that takes two.
TEST(CommandsCommandFields, CountAndFieldFollowTheScanningRule) {
  EXPECT_EQ(CommandFieldCount(""), 0);
  EXPECT_EQ(CommandFieldCount(","), 2);
  EXPECT_EQ(CommandFieldCount("a,,c"), 3);
  EXPECT_EQ(CommandFieldCount(" "), 1);

  struct FieldCase {
    const char* text;
    int n;
    const char* field;
  };
  const FieldCase cases[] = {
      {"a,,c", 1, "a"}, {"a,,c", 2, ""}, {"a,,c", 3, "c"},
      {"a,b", 3, "b"},   // past the last field: the last again
      {"x", 5, "x"},     {"", 2, ""},     {" a , b", 2, " b"},  // no trimming
      {"a,b,", 3, ""},   {"a,b,", 9, ""}, {"a,b", 0, "a"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(CommandField(c.text, c.n), c.field) << c.text << " field " << c.n;
  }
}

// Differs from reading a field: nothing repeats once the fields run out. Taking two from "800,600"
// leaves an empty text, so an optional third value can be told apart from a repeated second one.
TEST(CommandsCommandFields, RemovingFieldsConsumesTheLastOneToo) {
  EXPECT_EQ(RemoveCommandFields("1,2,3,4", 2), "3,4");
  EXPECT_EQ(RemoveCommandFields("800,600", 2), "");
  EXPECT_EQ(RemoveCommandFields("800,600,", 2), "");
  EXPECT_EQ(RemoveCommandFields("800,600,16", 2), "16");
  EXPECT_EQ(RemoveCommandFields("x", 2), "");
}

struct IntegerCase {
  const char* text;
  int32_t value;
  // True when the whole text was a number. Leading blanks are allowed but trailing ones are not,
  // so "12 " gives the value 12 and false.
  bool complete;
};

class CommandsIntegerTextTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(CommandsIntegerTextTest, Parses) {
  const IntegerCase& c = GetParam();
  const IntegerText parsed = ParseIntegerText(c.text);
  EXPECT_EQ(parsed.value, c.value) << c.text;
  EXPECT_EQ(parsed.complete, c.complete) << c.text;
}

// Decimal digits stop before the one that would overflow: 2147483648 keeps 214748364. Hexadecimal
// may fill all 32 bits, so $FFFFFFFF is -1, and a ninth digit is dropped, leaving 0x10000000 from
// $100000000.
INSTANTIATE_TEST_SUITE_P(
    Literals, CommandsIntegerTextTest,
    ::testing::Values(IntegerCase{"12", 12, true}, IntegerCase{"  -7", -7, true}, IntegerCase{"+3", 3, true},
                      IntegerCase{" $1F", 31, true}, IntegerCase{"x1f", 31, true}, IntegerCase{"0X10", 16, true},
                      IntegerCase{"-$10", -16, true}, IntegerCase{"$FFFFFFFF", -1, true},
                      IntegerCase{"2147483647", 2147483647, true}, IntegerCase{"-2147483648", INT32_MIN, true},
                      // Incomplete: the digits before the first bad character count.
                      IntegerCase{"2147483648", 214748364, false}, IntegerCase{"$100000000", 0x10000000, false},
                      IntegerCase{"12 ", 12, false}, IntegerCase{"12abc", 12, false}, IntegerCase{"abc", 0, false},
                      IntegerCase{"", 0, false}, IntegerCase{"-", 0, false}, IntegerCase{"$", 0, false},
                      IntegerCase{"0x", 0, false}, IntegerCase{"0", 0, true}, IntegerCase{"1.5", 1, false},
                      IntegerCase{"99999999999999999999", 999999999, false}));

class MapVariables : public VariableReader {
 public:
  std::map<std::string, std::string> values;
  std::vector<std::string> reads;
  std::optional<std::string> GetVariable(const std::string& name) override {
    // Recorded before the lookup, so failed reads are listed too and a test can prove that no read
    // took place.
    reads.push_back(name);
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

TEST(CommandsResolveIntegerArgument, LiteralsNeedNoVariable) {
  MapVariables variables;
  EXPECT_EQ(ResolveIntegerArgument(" $1F", variables), 31);
  EXPECT_EQ(ResolveIntegerArgument("-40", variables), -40);
  EXPECT_TRUE(variables.reads.empty());
}

// The variable's text is parsed as a number and not looked up again: "fast" gives 0 without a read
// of a variable by that name. An incomplete number still counts up to its first bad character, so
// "35px" gives 35. Even an empty name is read.
TEST(CommandsResolveIntegerArgument, OtherTextNamesAMovieVariable) {
  MapVariables variables;
  variables.values = {{"speed", "12"}, {"hex", "$20"}, {"partial", "35px"}, {"word", "fast"}};
  EXPECT_EQ(ResolveIntegerArgument("speed", variables), 12);
  EXPECT_EQ(ResolveIntegerArgument("hex", variables), 32);
  EXPECT_EQ(ResolveIntegerArgument("partial", variables), 35);
  EXPECT_EQ(ResolveIntegerArgument("word", variables), 0);
  EXPECT_EQ(ResolveIntegerArgument("missing", variables), 0);  // the read fails: "0"
  EXPECT_EQ(ResolveIntegerArgument("", variables), 0);
  EXPECT_EQ(variables.reads, (std::vector<std::string>{"speed", "hex", "partial", "word", "missing", ""}));
}

// A tab or a hyphen stays, and so does the letter case, so a caller that wants to ignore case must
// do that separately.
TEST(CommandsSquashWord, RemovesBlanksAndUnderscoresOnly) {
  EXPECT_EQ(SquashWord("Follow The Mouse Cursor"), "FollowTheMouseCursor");
  EXPECT_EQ(SquashWord("always_on _top"), "alwaysontop");
  EXPECT_EQ(SquashWord("a\tb-c"), "a\tb-c");
  EXPECT_EQ(SquashWord(" _ "), "");
}

struct DdeCase {
  const char* args;
  bool ddeForm;
  const char* target;
  const char* tail;
};

class CommandsDdeFormTest : public ::testing::TestWithParam<DdeCase> {};

TEST_P(CommandsDdeFormTest, Recognises) {
  const DdeCase& c = GetParam();
  const DdeNames names{"IExplore", "WWW_OpenURL"};
  const auto request = ParseDdeForm(c.args, names);
  // Asserted first because the target and tail exist just for a recognised form. In the rows that
  // expect none, the empty strings are fillers and are not compared.
  ASSERT_EQ(request.has_value(), c.ddeForm) << c.args;
  if (request) {
    EXPECT_EQ(request->target, c.target);
    EXPECT_EQ(request->tail, c.tail);
  }
}

// The leading "dde:" matches in any letter case, but the service and topic must match exactly and
// be followed by a colon. For a quoted target, blanks before the opening quote are skipped, and
// the tail is what follows the closing quote with its end trimmed: ",1 " becomes ",1". An unquoted
// target takes the rest, may be empty, and gets a tail of one blank.
INSTANTIATE_TEST_SUITE_P(
    Forms, CommandsDdeFormTest,
    ::testing::Values(DdeCase{"DDE:IExplore:WWW_OpenURL:http://x", true, "http://x", " "},
                      DdeCase{"dde:IExplore:WWW_OpenURL: \"http://x\",1 ", true, "http://x", ",1"},
                      DdeCase{"dde:IExplore:WWW_OpenURL:\"http://x\"", false, "", ""},  // quoted, no tail
                      DdeCase{"dde:IExplore:WWW_OpenURL:\"open", false, "", ""},       // no closing quote
                      DdeCase{"dde:iexplore:WWW_OpenURL:http://x", false, "", ""},     // names keep their case
                      DdeCase{"dde:IExplore:WWW_OpenURL", false, "", ""}, DdeCase{"dde:", false, "", ""},
                      DdeCase{"notepad.exe", false, "", ""},
                      DdeCase{"dde:IExplore:WWW_OpenURL:", true, "", " "}));

}  // namespace
}  // namespace kestrun::commands

namespace kestrun::commands {
namespace {

TEST(CommandsDdeNames, AreReadFromTheControlBlockSlots) {
  std::vector<unsigned char> block(2524, 0);
  const std::string service = "IExplore";
  const std::string topic(255, 't');  // the longest a length byte allows
  // A name is stored as a length byte followed by its characters, with no terminator, so the text
  // is copied to one past the offset.
  block[kDdeServiceOffset] = static_cast<unsigned char>(service.size());
  std::copy(service.begin(), service.end(), block.begin() + kDdeServiceOffset + 1);
  block[kDdeTopicOffset] = static_cast<unsigned char>(topic.size());
  std::copy(topic.begin(), topic.end(), block.begin() + kDdeTopicOffset + 1);

  const auto names = DdeNamesFromControlBlock(block.data(), block.size());
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(names->service, service);
  EXPECT_EQ(names->topic, topic);

  // One byte short: the topic takes its length byte plus 255 characters, 256 in all from its
  // offset, so the block is refused instead of being read past its end.
  EXPECT_FALSE(DdeNamesFromControlBlock(block.data(), kDdeTopicOffset + 255).has_value());
  EXPECT_FALSE(DdeNamesFromControlBlock(nullptr, 4096).has_value());
  const std::vector<unsigned char> empty(2524, 0);
  // Zero length bytes give empty names in a valid result, not a missing one, which is why the
  // result can be dereferenced directly here.
  EXPECT_EQ(DdeNamesFromControlBlock(empty.data(), empty.size())->service, "");
}

}  // namespace
}  // namespace kestrun::commands
