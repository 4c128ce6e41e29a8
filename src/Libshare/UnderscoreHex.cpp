#include "src/Libshare/UnderscoreHex.h"

namespace kestrun {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeUnderscoreHex(std::string_view text, std::size_t start) {
  if (start < 1) start = 1;
  if (start > text.size()) return std::string(text);
  std::string result(text.substr(0, start - 1));
  for (std::size_t i = start - 1; i < text.size(); ++i) {
    if (text[i] == '_' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::string(text);
      result.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

}  // namespace kestrun
