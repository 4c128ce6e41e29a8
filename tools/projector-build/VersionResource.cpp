#include "tools/projector-build/VersionResource.h"

#include <cstdio>

#include "tools/projector-build/ResourceSection.h"

namespace kestrun::builder {
namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedSize = 52;

void Append16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Append16(out, v & 0xFFFF);
  Append16(out, v >> 16);
}
void Pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// One block: wLength, wValueLength, wType, key, padding, value, padding, children.
std::vector<std::uint8_t> Block(const std::u16string& key, std::uint16_t valueLength, bool text,
                                const std::vector<std::uint8_t>& value,
                                const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> out(6, 0);
  for (char16_t c : key) Append16(out, c);
  Append16(out, 0);
  Pad4(out);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    Pad4(out);
    out.insert(out.end(), child.begin(), child.end());
  }
  if (out.size() > 0xFFFF) throw std::invalid_argument("version information longer than 64 KiB");
  out[0] = std::uint8_t(out.size());
  out[1] = std::uint8_t(out.size() >> 8);
  out[2] = std::uint8_t(valueLength);
  out[3] = std::uint8_t(valueLength >> 8);
  out[4] = text ? 1 : 0;
  return out;
}

std::uint32_t High(const VersionNumber& n) { return std::uint32_t(n[0]) << 16 | n[1]; }
std::uint32_t Low(const VersionNumber& n) { return std::uint32_t(n[2]) << 16 | n[3]; }

std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

struct Node {
  std::u16string key;
  std::span<const std::uint8_t> value;
  std::uint32_t valueLength = 0;
  std::vector<Node> children;
};

std::size_t Align4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// Reads one block at the start of `bytes`; nothing when it does not fit.
std::optional<Node> ReadNode(std::span<const std::uint8_t> bytes, bool stringValue, int depth) {
  if (bytes.size() < 6 || depth > 4) return std::nullopt;
  const std::size_t length = Le16(bytes, 0);
  if (length < 6 || length > bytes.size()) return std::nullopt;
  bytes = bytes.first(length);
  Node node;
  node.valueLength = Le16(bytes, 2);
  std::size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > bytes.size()) return std::nullopt;
    const char16_t c = char16_t(Le16(bytes, at));
    if (c == 0) break;
    node.key += c;
  }
  at = Align4(at + 2);
  const std::size_t valueBytes = stringValue ? 2 * std::size_t(node.valueLength) : node.valueLength;
  if (at > bytes.size() || valueBytes > bytes.size() - at) return std::nullopt;
  node.value = bytes.subspan(at, valueBytes);
  at = Align4(at + valueBytes);
  while (at + 6 <= bytes.size()) {
    const bool childText = node.key == u"StringFileInfo" || (depth == 2 && stringValue);
    auto child = ReadNode(bytes.subspan(at), childText, depth + 1);
    if (!child) return std::nullopt;
    at = Align4(at + Le16(bytes, at));
    node.children.push_back(std::move(*child));
  }
  return node;
}

}  // namespace

std::optional<VersionNumber> ParseVersionNumber(const std::string& text, std::string* rest) {
  VersionNumber number{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    std::uint32_t value = 0;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + std::uint32_t(text[at++] - '0');
      if (value > 0xFFFF) return std::nullopt;
    }
    if (at == start) return std::nullopt;
    number[part] = static_cast<std::uint16_t>(value);
    if (part == 3 || at == text.size() || text[at] != '.' || at + 1 == text.size() || text[at + 1] < '0' ||
        text[at + 1] > '9')
      break;
    ++at;
  }
  if (rest) *rest = text.substr(at);
  else if (at != text.size()) return std::nullopt;
  return number;
}

std::string FormatVersionNumber(const VersionNumber& n) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", n[0], n[1], n[2], n[3]);
  return text;
}

std::vector<std::uint8_t> EncodeVersionResource(const VersionInfo& info) {
  std::vector<std::uint8_t> fixed;
  Append32(fixed, kFixedSignature);
  Append32(fixed, 0x00010000);  // structure version 1.0
  Append32(fixed, High(info.fileVersion));
  Append32(fixed, Low(info.fileVersion));
  Append32(fixed, High(info.productVersion));
  Append32(fixed, Low(info.productVersion));
  Append32(fixed, 0x3F);     // every flag is meaningful
  Append32(fixed, 0);        // none set: a release build
  Append32(fixed, 0x40004);  // VOS_NT_WINDOWS32
  Append32(fixed, 1);        // VFT_APP
  Append32(fixed, 0);
  Append32(fixed, 0);  // no file date: the same inputs give the same bytes
  Append32(fixed, 0);

  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& [key, value] : info.strings) {
    const std::u16string text = Utf16FromUtf8(value);
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) Append16(bytes, c);
    Append16(bytes, 0);
    if (text.size() + 1 > 0xFFFF) throw std::invalid_argument(key + " is too long");
    strings.push_back(Block(Utf16FromUtf8(key), static_cast<std::uint16_t>(text.size() + 1), true, bytes, {}));
  }
  char language[16];
  std::snprintf(language, sizeof language, "%04X%04X", kVersionLanguage, kVersionCodePage);
  const auto table = Block(Utf16FromUtf8(language), 0, true, {}, strings);
  const auto stringInfo = Block(u"StringFileInfo", 0, true, {}, {table});
  std::vector<std::uint8_t> translation;
  Append16(translation, kVersionLanguage);
  Append16(translation, kVersionCodePage);
  const auto var = Block(u"Translation", 4, false, translation, {});
  const auto varInfo = Block(u"VarFileInfo", 0, true, {}, {var});
  return Block(u"VS_VERSION_INFO", kFixedSize, false, fixed, {stringInfo, varInfo});
}

std::optional<VersionInfo> DecodeVersionResource(std::span<const std::uint8_t> bytes) {
  const auto root = ReadNode(bytes, false, 0);
  if (!root || root->key != u"VS_VERSION_INFO" || root->value.size() < kFixedSize ||
      Le32(root->value, 0) != kFixedSignature)
    return std::nullopt;
  VersionInfo info;
  auto number = [&](std::size_t at) {
    const std::uint32_t high = Le32(root->value, at), low = Le32(root->value, at + 4);
    return VersionNumber{std::uint16_t(high >> 16), std::uint16_t(high), std::uint16_t(low >> 16), std::uint16_t(low)};
  };
  info.fileVersion = number(8);
  info.productVersion = number(16);
  for (const Node& child : root->children) {
    if (child.key != u"StringFileInfo") continue;
    for (const Node& table : child.children)
      for (const Node& s : table.children) {
        std::u16string value;
        for (std::size_t i = 0; i + 1 < s.value.size(); i += 2) {
          const char16_t c = char16_t(Le16(s.value, i));
          if (c == 0) break;
          value += c;
        }
        info.strings.emplace_back(Utf8FromUtf16(s.key), Utf8FromUtf16(value));
      }
  }
  return info;
}

}  // namespace kestrun::builder
