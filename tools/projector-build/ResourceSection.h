// An executable's resources as a flat list (type, name, language, bytes), read
// from its resource section and written back as a new one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/projector-build/PeImage.h"

namespace kestrun::builder {

inline constexpr std::uint32_t kResourceIcon = 3;
inline constexpr std::uint32_t kResourceGroupIcon = 14;
inline constexpr std::uint32_t kResourceVersion = 16;

// A resource type or name: a number, or a name when `name` is not empty.
struct ResourceId {
  std::uint32_t id = 0;
  std::u16string name;

  bool IsName() const { return !name.empty(); }
  bool operator==(const ResourceId&) const = default;
};

struct Resource {
  ResourceId type;
  ResourceId name;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
};

// Throws PeError when the resource directory is damaged. An image without
// resources gives an empty list.
std::vector<Resource> ReadResources(std::span<const std::uint8_t> image, const PeLayout& layout);

// The bytes of a resource section that will sit at `sectionRva`. Named
// entries come before numbered ones, each group in ascending order, as the
// loader's binary search expects; the same list gives the same bytes.
std::vector<std::uint8_t> EncodeResourceSection(const std::vector<Resource>& resources, std::uint32_t sectionRva);

std::string Utf8FromUtf16(std::u16string_view text);
// Throws std::invalid_argument for bytes that are not UTF-8.
std::u16string Utf16FromUtf8(std::string_view text);
// "MAINICON" or "#14".
std::string DescribeResourceId(const ResourceId& id);

}  // namespace kestrun::builder
