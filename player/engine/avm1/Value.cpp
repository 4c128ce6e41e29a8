#include "player/engine/avm1/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kestrun::avm1 {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads a decimal number at the start of s: digits, optional fraction,
// optional exponent. Returns how many characters it used (0: none).
size_t ScanDecimal(std::string_view s, double& out) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  std::string text(s.substr(0, i));
  out = std::strtod(text.c_str(), nullptr);
  return i;
}

}  // namespace

std::string NumberToString(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
  if (n == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", n);
  std::string s = buf;
  // "1e+021" / "1.5e-07" -> "1e+21" / "1.5e-7"
  auto e = s.find('e');
  if (e != std::string::npos && e + 2 < s.size()) {
    size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
  }
  return s;
}

std::string NumberToStringRadix(double n, int radix) {
  if (radix < 2 || radix > 36 || radix == 10 || std::isnan(n) || std::isinf(n)) return NumberToString(n);
  double t = std::trunc(n);
  bool negative = t < 0;
  double a = std::fabs(t);
  if (a > 9007199254740992.0) return NumberToString(n);
  auto v = static_cast<std::uint64_t>(a);
  std::string out;
  do {
    out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % radix]);
    v /= radix;
  } while (v);
  if (negative) out.insert(out.begin(), '-');
  return out;
}

double StringToNumber(std::string_view s, int version) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  s.remove_prefix(i);
  if (s.empty()) return std::numeric_limits<double>::quiet_NaN();
  if (version >= 5 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    double v = 0;
    for (size_t k = 2; k < s.size(); ++k) {
      int d = DigitValue(s[k]);
      if (d >= 16) return std::numeric_limits<double>::quiet_NaN();
      v = v * 16 + d;
    }
    return v;
  }
  if (s == "Infinity" || s == "+Infinity") return std::numeric_limits<double>::infinity();
  if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
  double v = 0;
  size_t used = ScanDecimal(s, v);
  if (used == 0) return std::numeric_limits<double>::quiet_NaN();
  // Trailing blanks are tolerated, anything else makes the string not a number.
  for (size_t k = used; k < s.size(); ++k)
    if (!IsBlank(s[k])) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

std::uint32_t ToUint32(double n) {
  if (!std::isfinite(n)) return 0;
  double t = std::trunc(n);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<std::uint32_t>(m);
}

std::int32_t ToInt32(double n) { return static_cast<std::int32_t>(ToUint32(n)); }

int ClampToInt(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 2147483647.0) return 2147483647;
  if (n <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(n);
}

double ParseInt(std::string_view s, int radix, bool haveRadix) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (!haveRadix || radix == 0) {
    radix = 10;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      radix = 16;
      i += 2;
    } else if (i + 1 < s.size() && s[i] == '0' && s[i + 1] >= '0' && s[i + 1] <= '7') {
      radix = 8;  // the player reads a leading zero as octal
    }
  } else if (radix == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    i += 2;
  }
  if (radix < 2 || radix > 36) return std::numeric_limits<double>::quiet_NaN();
  double v = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i) {
    int d = DigitValue(s[i]);
    if (d >= radix) break;
    v = v * radix + d;
    ++digits;
  }
  if (digits == 0) return std::numeric_limits<double>::quiet_NaN();
  return negative ? -v : v;
}

double ParseFloat(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  s.remove_prefix(i);
  if (s.starts_with("Infinity") || s.starts_with("+Infinity")) return std::numeric_limits<double>::infinity();
  if (s.starts_with("-Infinity")) return -std::numeric_limits<double>::infinity();
  double v = 0;
  if (ScanDecimal(s, v) == 0) return std::numeric_limits<double>::quiet_NaN();
  return v;
}

}  // namespace kestrun::avm1
