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
  if (n == 0) return "0";  // -0 too
  // Fifteen significant digits, rounded; a value so close to the largest
  // double that rounding up would overflow keeps its digits cut instead.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", n);
  if (std::isinf(std::strtod(buf, nullptr))) {
    std::snprintf(buf, sizeof buf, "%.20e", n);
    std::string full = buf;
    std::size_t keep = (n < 0 ? 1 : 0) + 16;  // sign, "d." and 14 digits
    std::string cut = full.substr(0, keep) + full.substr(full.find('e'));
    std::snprintf(buf, sizeof buf, "%s", cut.c_str());
  }
  // buf: [-]d.dddddddddddddde[+-]x
  std::string text = buf;
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  auto ePos = text.find('e');
  int exponent = std::atoi(text.c_str() + ePos + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, ePos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exponent < -5 || exponent >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<int>(digits.size()) <= exponent + 1) {
    out = digits + std::string(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." + digits.substr(static_cast<std::size_t>(exponent + 1));
  }
  return negative ? "-" + out : out;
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
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  s.remove_prefix(i);
  if (s.empty()) return nan;
  // From version 6 on: "0x" hex (no sign), and a leading zero makes octal
  // when every digit is an octal one.
  if (version >= 6) {
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      if (s.size() == 2) return nan;
      double v = 0;
      for (size_t k = 2; k < s.size(); ++k) {
        int d = DigitValue(s[k]);
        if (d >= 16) return nan;
        v = v * 16 + d;
      }
      return v;
    }
    size_t k = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (k + 1 < s.size() && s[k] == '0') {
      bool octal = true;
      for (size_t j = k; j < s.size() && octal; ++j) octal = s[j] >= '0' && s[j] <= '7';
      if (octal) {
        double v = 0;
        for (size_t j = k; j < s.size(); ++j) v = v * 8 + (s[j] - '0');
        return s[0] == '-' ? -v : v;
      }
    }
  }
  // Decimal: sign, digits, fraction, an exponent whose digits may be missing;
  // nothing may follow, not even blanks.
  size_t j = 0;
  if (s[j] == '+' || s[j] == '-') ++j;
  size_t digits = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++digits;
  }
  if (digits == 0) return nan;
  size_t mantissaEnd = j;
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    size_t expStart = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j > expStart) mantissaEnd = j;  // else "1e": the bare "e" is ignored
  }
  if (j != s.size()) return nan;
  std::string text(s.substr(0, mantissaEnd));
  return std::strtod(text.c_str(), nullptr);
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
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (haveRadix && (radix < 2 || radix > 36)) return nan;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  // "0x" hex takes no sign.
  if ((!haveRadix || radix == 16) && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    radix = 16;
    i += 2;
  } else {
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negative = s[i++] == '-';
      if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) return nan;
    }
    if (!haveRadix) {
      radix = 10;
      // A leading zero reads as octal when the digits that follow are all octal.
      if (i + 1 < s.size() && s[i] == '0') {
        size_t j = i;
        while (j < s.size() && s[j] >= '0' && s[j] <= '7') ++j;
        if (j == s.size() || s[j] < '0' || s[j] > '9') radix = 8;
      }
    }
    double v = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i, ++digits) {
      int d = DigitValue(s[i]);
      if (d >= radix) break;
      v = v * radix + d;
    }
    if (digits == 0) return nan;
    return negative ? -v : v;
  }
  double v = 0;
  size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    int d = DigitValue(s[i]);
    if (d >= 16) break;
    v = v * 16 + d;
  }
  return digits == 0 ? nan : v;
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
