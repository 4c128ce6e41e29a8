/*
 * Turns the text of a movie request into the pieces the command rows work with: a normalised name,
 * a channel prefix, comma-separated fields, integers and DDE requests. The functions keep no state
 * between calls. Integer arguments go through one parser, whose completeness flag decides whether
 * a field is a literal or the name of a movie variable. Several helpers return views into the
 * caller's text, which must outlive them.
 */
#include "commands/CommandGrammar.h"

#include "src/Libshare/UnderscoreHex.h"

namespace kestrun::commands {

namespace {

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so the prefix must be passed in lower case or it can never match.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (LowerChar(text[i]) != lowerPrefix[i]) return false;
  }
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
// accented letters would be trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerChar(c);
  return result;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string NormaliseCommandName(std::string_view command) { return LowerAscii(TrimBlanks(command)); }

ChannelPrefix FindChannelPrefix(std::string_view commandName, std::string_view args) {
  ChannelPrefix prefix;
  if (StartsWithNoCase(args, "vcommandw:")) {
    prefix = {10, true};
  } else if (StartsWithNoCase(args, "vw:")) {
    prefix = {3, true};
  } else if (StartsWithNoCase(args, "vcommand:")) {
    prefix = {9, false};
  } else if (StartsWithNoCase(args, "v:")) {
    prefix = {2, false};
  }
  // Only the length is cleared: "vw:x" with another command gives length 0 and waitForm true. The
  // comparison is case-sensitive, hence the need for a normalised name.
  if (commandName != "exec" && commandName != "do") prefix.length = 0;
  return prefix;
}

std::string DecodeUnderscoreHex(std::string_view text, std::size_t start) {
  // The qualification matters: an unqualified name would find this very function and recurse
  // without end.
  return kestrun::DecodeUnderscoreHex(text, start);
}

int CommandFieldCount(std::string_view text) {
  if (text.empty()) return 0;
  int count = 1;
  for (char c : text) {
    if (c == ',') ++count;
  }
  return count;
}

// Drops one field per round until field n is in front. For "a,b,c" and n = 2, the first round
// leaves "b,c" and the second returns "b". Running out of commas returns what is left, which gives
// the last-field rule.
std::string CommandField(std::string_view text, int n) {
  std::string_view rest = text;
  for (int i = 1;; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::string(rest);
    if (i >= n) return std::string(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
}

std::string_view RemoveCommandFields(std::string_view text, int count) {
  for (int i = 0; i < count && !text.empty(); ++i) {
    const std::size_t comma = text.find(',');
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return text;
}

IntegerText ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  // Accumulate in 64 bits and stop at the first digit that would leave the
  // 32-bit range, so a long digit string never overflows.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  std::size_t digits = 0;
  bool stopped = false;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigitValue(text[i]) : ((text[i] >= '0' && text[i] <= '9') ? text[i] - '0' : -1);
    if (digit < 0) {
      stopped = true;
      break;
    }
    const uint64_t next = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (next > limit) {
      stopped = true;
      break;
    }
    magnitude = next;
    ++digits;
  }

  IntegerText result;
  const uint32_t pattern = static_cast<uint32_t>(magnitude);
  // Negating in unsigned arithmetic is defined for every pattern, including 0x80000000, which
  // stays itself and becomes the smallest int32_t. A sign also applies to hexadecimal, so "-$1" is
  // -1.
  const uint32_t signedPattern = negative ? (0u - pattern) : pattern;
  result.value = static_cast<int32_t>(signedPattern);
  // A lone sign or "0x" has no digits and is incomplete. So is "12 " because of its trailing
  // blank, though its value is still 12.
  result.complete = digits > 0 && !stopped;
  return result;
}

std::optional<int32_t> ParseWholeInteger(std::string_view text) {
  const IntegerText parsed = ParseIntegerText(text);
  if (!parsed.complete) return std::nullopt;
  return parsed.value;
}

int32_t ResolveIntegerArgument(std::string_view field, VariableReader& variables) {
  // The literal reading wins, so a field such as "xa" is hexadecimal 10 and is not looked up as a
  // variable. The variable's own text is parsed just once, so a name stored in it is not followed
  // further.
  if (const auto literal = ParseWholeInteger(field)) return *literal;
  const std::string value = variables.GetVariable(std::string(field)).value_or("0");
  return ParseIntegerText(value).value;
}

std::string SquashWord(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '_') result.push_back(c);
  }
  return result;
}

std::optional<DdeNames> DdeNamesFromControlBlock(const unsigned char* view, std::size_t size) {
  // Both slots are covered by this one test because the topic slot is the later one: 0x380 + 256
  // makes 1152 bytes the minimum.
  if (view == nullptr || size < kDdeTopicOffset + 256) return std::nullopt;
  // A length byte can name at most 255 characters, which always fit the slot.
  const auto slot = [view](std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(view + offset + 1), view[offset]);
  };
  return DdeNames{slot(kDdeServiceOffset), slot(kDdeTopicOffset)};
}

std::optional<DdeRequest> ParseDdeForm(std::string_view args, const DdeNames& names) {
  if (!StartsWithNoCase(args, "dde:")) return std::nullopt;
  std::string_view rest = args.substr(4);
  const auto takeName = [&rest](const std::string& name) {
    // The name must match exactly, case included, and be followed by a colon. The size test comes
    // first so that reading the colon stays inside the text. On success `rest` moves past both, so
    // service has to be taken before topic.
    if (rest.size() < name.size() + 1 || rest.substr(0, name.size()) != name || rest[name.size()] != ':') {
      return false;
    }
    rest.remove_prefix(name.size() + 1);
    return true;
  };
  if (!takeName(names.service) || !takeName(names.topic)) return std::nullopt;

  const std::string_view request = TrimBlanks(rest);
  DdeRequest parsed;
  if (!request.empty() && request.front() == '"') {
    const std::string_view quoted = request.substr(1);
    const std::size_t close = quoted.find('"');
    if (close == std::string_view::npos) {
      parsed.target = std::string(quoted);
    } else {
      parsed.target = std::string(quoted.substr(0, close));
      parsed.tail = std::string(quoted.substr(close + 1));
    }
  } else {
    parsed.target = std::string(request);
    // The single blank marks an unquoted request as having the DDE form, so it passes the
    // empty-tail test below even when the target is empty.
    parsed.tail.assign(1, ' ');
  }
  // Reached with an empty tail when a quoted request has no closing quote or nothing behind it.
  // `"go" x` gives target "go" and tail " x", while `"go"` alone yields nullopt.
  if (parsed.tail.empty()) return std::nullopt;
  return parsed;
}

}  // namespace kestrun::commands
