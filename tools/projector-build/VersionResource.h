// The version resource (VS_VERSIONINFO) Explorer shows in a file's
// properties: four-part numbers and one table of strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::builder {

using VersionNumber = std::array<std::uint16_t, 4>;

struct VersionInfo {
  VersionNumber fileVersion{};
  VersionNumber productVersion{};
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8, in the order written
};

// The string table's language: US English, Unicode.
inline constexpr std::uint16_t kVersionLanguage = 0x0409;
inline constexpr std::uint16_t kVersionCodePage = 1200;

// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0..65535; the rest of the text
// after the numbers when `rest` is given ("2.0 beta" gives " beta"), else it
// must be empty.
std::optional<VersionNumber> ParseVersionNumber(const std::string& text, std::string* rest = nullptr);
std::string FormatVersionNumber(const VersionNumber& number);

// Throws std::invalid_argument for a string that is not UTF-8.
std::vector<std::uint8_t> EncodeVersionResource(const VersionInfo& info);
// Nothing when the bytes are not a version resource.
std::optional<VersionInfo> DecodeVersionResource(std::span<const std::uint8_t> bytes);

}  // namespace kestrun::builder
