// Grammar of the movie's FSCommand requests and the argument helpers every
// command row shares.
//
// All texts here are 8-bit ANSI (the Win32 side converts the control's 16-bit
// strings with the system code page before anything is parsed). Letter-case
// folding is ASCII only, so command words compare the same on every code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrun::commands {

// --- small text helpers --------------------------------------------------------

// ASCII lower case of the text; other bytes unchanged.
std::string LowerAscii(std::string_view text);

// The text without leading and trailing blanks and control characters (every
// byte up to and including ' ').
std::string_view TrimBlanks(std::string_view text);

// Only blanks (' ') stripped from both ends; used for menu captions.
std::string_view TrimSpaces(std::string_view text);

// --- command names and channel prefixes -----------------------------------------

// The command name as every table compares it: trimmed, then lower-cased.
std::string NormaliseCommandName(std::string_view command);

// The channel prefix found at the start of an argument text ("vcommandw:",
// "vw:", "vcommand:", "v:", tested in that order, ignoring letter case).
struct ChannelPrefix {
  std::size_t length = 0;  // 0: no prefix
  bool waitForm = false;   // a "w" form was seen; the sender stays blocked
};

// Finds the prefix of `args` for the (already normalised) command name. A
// prefix counts only with the commands "exec" and "do"; with any other name
// the length is 0 but a wait form still sets `waitForm`.
ChannelPrefix FindChannelPrefix(std::string_view commandName, std::string_view args);

// Flash 6 players hand "exec" arguments with characters escaped as "_" plus
// two hexadecimal digits. From the 1-based position `start` on, every "_"
// with at least two characters after it is replaced, together with those two
// characters, by the byte they name. A non-hexadecimal digit where one is
// needed abandons the decoding: the text comes back unchanged.
std::string DecodeUnderscoreHex(std::string_view text, std::size_t start = 1);

// --- fields ------------------------------------------------------------------------

// 0 for an empty text, else 1 plus the number of commas.
int CommandFieldCount(std::string_view text);

// Field `n` (from 1) of a comma-separated text, without trimming. A field past
// the last one yields the last field again ("a,b" field 3 is "b"); n below 1
// is read as 1.
std::string CommandField(std::string_view text, int n);

// The text with its first `count` fields and their commas removed. Removing
// the last field leaves an empty text.
std::string_view RemoveCommandFields(std::string_view text, int count);

// --- integers ------------------------------------------------------------------------

// Integer text as the commands read it: leading blanks, an optional sign, then
// decimal digits or hexadecimal digits behind "$", "x" or "0x". Hexadecimal
// values take the 32-bit pattern (so "$FFFFFFFF" is -1); decimal values must
// fit 32 bits.
struct IntegerText {
  int32_t value = 0;      // whole value, or the value of the digits before the first bad character
  bool complete = false;  // the whole text is one integer
};
IntegerText ParseIntegerText(std::string_view text);

// The value when the whole text is one integer.
std::optional<int32_t> ParseWholeInteger(std::string_view text);

// --- movie variables ------------------------------------------------------------------

// Reads a movie variable (GetVariable of the control). nullopt when the read
// raised an error, which the control does for a variable that does not exist.
class VariableReader {
 public:
  virtual ~VariableReader() = default;
  virtual std::optional<std::string> GetVariable(const std::string& name) = 0;
};

// Sets a movie variable (SetVariable of the control). Replies of the commands
// arrive in the movie this way. Commands never see a failure: an
// implementation swallows the control's errors.
class VariableWriter {
 public:
  virtual ~VariableWriter() = default;
  virtual void SetVariable(const std::string& name, const std::string& value) = 0;
};

// A field that is an integer literal, or else the name of a movie variable
// whose value is read the same way; an unreadable variable counts as "0" and a
// value that is no whole integer gives the digits before its first bad
// character (0 when there are none).
int32_t ResolveIntegerArgument(std::string_view field, VariableReader& variables);

// The text with every blank and every "_" removed, so keyword arguments may be
// written "Follow The Mouse Cursor" or "always_on_top".
std::string SquashWord(std::string_view text);

// --- DDE form ----------------------------------------------------------------------------

// Service and topic names the lock-down library publishes in the shared
// control block.
struct DdeNames {
  std::string service;
  std::string topic;
};

struct DdeRequest {
  std::string target;  // text between the double quotes, when quoted
  std::string tail;    // what follows the target; " " for an unquoted request
};

// The DDE names as the lock-down library leaves them in the shared control
// block: length-prefixed 8-bit strings in 256-byte slots at 0x280 (service)
// and 0x380 (topic). nullopt when the view is too short to hold both.
inline constexpr std::size_t kDdeServiceOffset = 0x280;
inline constexpr std::size_t kDdeTopicOffset = 0x380;
std::optional<DdeNames> DdeNamesFromControlBlock(const unsigned char* view, std::size_t size);

// "dde:<service>:<topic>:<request>" (only "dde:" ignores letter case). Yields
// the parsed request when the text has the DDE form, i.e. the tail is not
// empty; such a text is never run as a command line.
std::optional<DdeRequest> ParseDdeForm(std::string_view args, const DdeNames& names);

}  // namespace kestrun::commands
