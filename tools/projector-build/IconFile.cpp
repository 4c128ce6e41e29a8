#include "tools/projector-build/IconFile.h"

#include <cstring>

namespace kestrun::builder {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void CheckSize(std::size_t index, std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > 256 || height > 256)
    throw IconError("image " + std::to_string(index + 1) + " is " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels; an icon image is 1 to 256 pixels wide and high");
}

void CheckDepth(std::size_t index, std::uint32_t bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw IconError("image " + std::to_string(index + 1) + " has " + std::to_string(bits) +
                    " bits per pixel; an icon image has 1, 4, 8, 16, 24 or 32");
}

void DescribePng(std::size_t index, IconImage& image) {
  const std::span<const std::uint8_t> d = image.data;
  if (d.size() < 33 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
    throw IconError("image " + std::to_string(index + 1) + " is a damaged PNG");
  const std::uint32_t width = Be32(d, 16), height = Be32(d, 20);
  CheckSize(index, width, height);
  const std::uint32_t depth = d[24], colourType = d[25];
  const std::uint32_t channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
  image.png = true;
  image.width = width;
  image.height = height;
  image.bitCount = static_cast<std::uint16_t>(channels * depth);
  CheckDepth(index, image.bitCount);
}

void DescribeDib(std::size_t index, IconImage& image) {
  const std::span<const std::uint8_t> d = image.data;
  if (d.size() < 40 || Le32(d, 0) < 40)
    throw IconError("image " + std::to_string(index + 1) + " is neither a bitmap nor a PNG");
  const std::int32_t width = static_cast<std::int32_t>(Le32(d, 4));
  // The height counts the colour bitmap and the mask below it.
  const std::int32_t height = static_cast<std::int32_t>(Le32(d, 8)) / 2;
  CheckSize(index, width, height);
  const std::uint32_t planes = Le16(d, 12), bits = Le16(d, 14);
  CheckDepth(index, bits);
  if (planes != 1) throw IconError("image " + std::to_string(index + 1) + " has " + std::to_string(planes) + " planes");
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.bitCount = static_cast<std::uint16_t>(bits);
  image.colorCount = bits < 8 ? static_cast<std::uint8_t>(1u << bits) : 0;
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file) {
  if (file.size() < kDirectorySize || Le16(file, 0) != 0) throw IconError("not an icon file");
  if (Le16(file, 2) == 2) throw IconError("not an icon file (it is a cursor)");
  if (Le16(file, 2) != 1) throw IconError("not an icon file");
  const std::uint32_t count = Le16(file, 4);
  if (count == 0) throw IconError("not an icon file (it holds no image)");
  if (file.size() < kDirectorySize + count * kFileEntrySize)
    throw IconError("not an icon file (its directory is cut short)");
  std::vector<IconImage> images;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kDirectorySize + i * kFileEntrySize;
    const std::uint32_t size = Le32(file, entry + 8), offset = Le32(file, entry + 12);
    if (offset > file.size() || file.size() - offset < size || size == 0)
      throw IconError("image " + std::to_string(i + 1) + " lies outside the file");
    IconImage image;
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    if (size >= 8 && std::memcmp(image.data.data(), kPngSignature, 8) == 0) DescribePng(i, image);
    else DescribeDib(i, image);
    images.push_back(std::move(image));
  }
  return images;
}

std::vector<std::uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, std::uint16_t firstId) {
  std::vector<std::uint8_t> out = {0, 0, 1, 0, std::uint8_t(images.size()), std::uint8_t(images.size() >> 8)};
  std::uint16_t id = firstId;
  for (const IconImage& image : images) {
    const std::uint32_t size = static_cast<std::uint32_t>(image.data.size());
    const std::uint8_t entry[kGroupEntrySize] = {
        std::uint8_t(image.width & 0xFF), std::uint8_t(image.height & 0xFF),  // 256 is written as 0
        image.colorCount, 0, 1, 0, std::uint8_t(image.bitCount), std::uint8_t(image.bitCount >> 8),
        std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(size >> 16), std::uint8_t(size >> 24),
        std::uint8_t(id), std::uint8_t(id >> 8)};
    out.insert(out.end(), entry, entry + kGroupEntrySize);
    ++id;
  }
  return out;
}

std::vector<IconGroupEntry> ReadIconGroup(std::span<const std::uint8_t> group) {
  if (group.size() < kDirectorySize || Le16(group, 2) != 1) throw IconError("damaged icon group");
  const std::uint32_t count = Le16(group, 4);
  if (group.size() < kDirectorySize + count * kGroupEntrySize) throw IconError("damaged icon group");
  std::vector<IconGroupEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kDirectorySize + i * kGroupEntrySize;
    IconGroupEntry e;
    e.width = group[at] ? group[at] : 256;
    e.height = group[at + 1] ? group[at + 1] : 256;
    e.bitCount = static_cast<std::uint16_t>(Le16(group, at + 6));
    e.bytes = Le32(group, at + 8);
    e.id = static_cast<std::uint16_t>(Le16(group, at + 12));
    entries.push_back(e);
  }
  return entries;
}

}  // namespace kestrun::builder
