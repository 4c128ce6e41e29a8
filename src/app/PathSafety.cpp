#include "src/app/PathSafety.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kestrun::app {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The digits Windows accepts after "COM" and "LPT": 0-9, and the superscripts
// one, two and three of the ANSI code page (0xB9, 0xB2, 0xB3).
bool IsDevicePortDigit(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= '0' && c <= '9') || byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
}

// Windows opens a device for these names whatever extension follows.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && (base.back() == ' ')) base.remove_suffix(1);
  const std::string name = Upper(base);
  static constexpr std::array<std::string_view, 8> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                                               "CLOCK$", "CONFIG$"};
  if (std::find(kDevices.begin(), kDevices.end(), name) != kDevices.end()) return true;
  if (name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) && IsDevicePortDigit(name[3]))
    return true;
  return false;
}

// Characters no Windows file name may hold: ":" opens a stream or names a
// drive, the others are wildcards, redirections or quotes.
bool IsForbiddenCharacter(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' ||
         c == '|' || c == '"';
}

// One path component; "." (this folder) is allowed only where `allowDot`.
bool IsSafeComponent(std::string_view component, bool allowDot) {
  if (component.empty()) return false;
  if (component == ".") return allowDot;
  // Windows drops trailing dots and spaces: "name." would be written as
  // "name", and ".. " or "..." would be the parent folder.
  if (component.back() == '.' || component.back() == ' ') return false;
  if (std::any_of(component.begin(), component.end(), IsForbiddenCharacter)) return false;
  return !IsDeviceName(component);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

bool IsSafePayloadFileName(std::string_view name) {
  if (std::any_of(name.begin(), name.end(), IsSeparator)) return false;
  return IsSafeComponent(name, false);
}

bool IsSafeTagPath(std::string_view tag) {
  if (tag.empty() || IsSeparator(tag.front())) return false;  // absolute, UNC, "\\?\"
  size_t start = 0;
  while (start <= tag.size()) {
    size_t end = start;
    while (end < tag.size() && !IsSeparator(tag[end])) ++end;
    const std::string_view component = tag.substr(start, end - start);
    // An empty component only at the end ("folder\") or doubled separators.
    if (!component.empty() && !IsSafeComponent(component, true)) return false;
    if (end == tag.size()) break;
    start = end + 1;
  }
  return true;
}

bool FitsPathLimit(std::string_view path) { return path.size() <= kMaxPayloadPathLength; }

}  // namespace kestrun::app
