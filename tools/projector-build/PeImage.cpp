#include "tools/projector-build/PeImage.h"

#include <algorithm>
#include <cstring>

namespace kestrun::builder {
namespace {

constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kResourceCharacteristics = 0x40000040;  // initialised data, readable

std::uint32_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  const std::uint64_t aligned = (value + alignment - 1) / alignment * alignment;
  if (aligned > 0xFFFFFFFFull) throw PeError("the image would exceed 4 GiB");
  return static_cast<std::uint32_t>(aligned);
}

bool IsPowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) throw PeError("truncated at offset " + std::to_string(at));
  return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) throw PeError("truncated at offset " + std::to_string(at));
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at + 1);
  bytes[at] = std::uint8_t(value);
  bytes[at + 1] = std::uint8_t(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  bytes.at(at + 3);
  for (int i = 0; i < 4; ++i) bytes[at + i] = std::uint8_t(value >> (8 * i));
}

bool LooksLikePe(std::span<const std::uint8_t> file) {
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  const std::uint32_t pe = Get32(file, 0x3C);
  return pe <= file.size() - 4 && std::memcmp(file.data() + pe, "PE\0\0", 4) == 0;
}

PeLayout ReadPeLayout(std::span<const std::uint8_t> file) {
  if (!LooksLikePe(file)) throw PeError("not a Windows executable (no MZ and PE headers)");
  PeLayout layout;
  layout.peOffset = Get32(file, 0x3C);
  const std::size_t coff = layout.peOffset + 4;
  const std::uint16_t sectionCount = Get16(file, coff + 2);
  layout.symbolTableOffset = Get32(file, coff + 8);
  const std::uint16_t optionalSize = Get16(file, coff + 16);
  layout.optionalHeaderOffset = coff + 20;
  const std::size_t opt = layout.optionalHeaderOffset;
  const std::uint16_t magic = Get16(file, opt);
  if (magic != 0x10B && magic != 0x20B) throw PeError("unknown optional header magic");
  const bool plus = magic == 0x20B;
  layout.sectionAlignment = Get32(file, opt + 32);
  layout.fileAlignment = Get32(file, opt + 36);
  layout.sizeOfImage = Get32(file, opt + 56);
  layout.sizeOfHeaders = Get32(file, opt + 60);
  layout.checksumOffset = opt + 64;
  layout.directoryCount = Get32(file, opt + (plus ? 108 : 92));
  layout.directoryOffset = opt + (plus ? 112 : 96);
  if (!IsPowerOfTwo(layout.fileAlignment) || !IsPowerOfTwo(layout.sectionAlignment))
    throw PeError("section or file alignment is not a power of two");
  // Bounds what a rewrite may allocate: nothing of the image lies past the file.
  if (layout.sizeOfHeaders > file.size()) throw PeError("the headers claim more bytes than the file holds");
  if (layout.fileAlignment > 0x10000) throw PeError("file alignment larger than 64 KiB");
  if (layout.directoryCount > 16 || layout.directoryOffset + 8 * layout.directoryCount > opt + optionalSize)
    throw PeError("data directories do not fit the optional header");
  layout.sectionTableOffset = opt + optionalSize;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = layout.sectionTableOffset + i * kSectionHeaderSize;
    if (at + kSectionHeaderSize > file.size()) throw PeError("section table is truncated");
    PeSection s;
    const char* name = reinterpret_cast<const char*>(file.data() + at);
    s.name.assign(name, strnlen(name, 8));
    s.virtualSize = Get32(file, at + 8);
    s.virtualAddress = Get32(file, at + 12);
    s.rawSize = Get32(file, at + 16);
    s.rawOffset = Get32(file, at + 20);
    s.characteristics = Get32(file, at + 36);
    if (s.rawSize && (s.rawOffset > file.size() || file.size() - s.rawOffset < s.rawSize))
      throw PeError("section " + s.name + " lies beyond the end of the file");
    layout.sections.push_back(s);
  }
  return layout;
}

PeDirectory PeLayout::Directory(std::span<const std::uint8_t> file, std::size_t index) const {
  if (index >= directoryCount) return {};
  return {Get32(file, directoryOffset + 8 * index), Get32(file, directoryOffset + 8 * index + 4)};
}

std::optional<std::size_t> PeLayout::FileOffsetOf(std::uint32_t rva, std::uint32_t size) const {
  for (const PeSection& s : sections) {
    if (rva < s.virtualAddress) continue;
    const std::uint64_t into = rva - s.virtualAddress;
    if (into + size <= s.rawSize) return s.rawOffset + into;
  }
  return std::nullopt;
}

std::size_t PeLayout::ImageEnd() const {
  std::size_t end = sizeOfHeaders;
  for (const PeSection& s : sections)
    if (s.rawSize) end = std::max<std::size_t>(end, std::size_t(s.rawOffset) + s.rawSize);
  return end;
}

void PeChecksum::AddByte(std::uint8_t byte) {
  const std::uint64_t at = length_++;
  // The checksum field counts as zero.
  if (at >= checksumOffset_ && at < checksumOffset_ + 4) byte = 0;
  if (at % 2 == 0) {
    low_ = byte;
    return;
  }
  sum_ += std::uint32_t(low_) | std::uint32_t(byte) << 8;
  sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
}

void PeChecksum::Add(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) AddByte(b);
}

std::uint32_t PeChecksum::Finish() const {
  std::uint32_t sum = sum_;
  if (length_ % 2) {
    sum += low_;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + length_);
}

bool RemoveCertificateTable(std::vector<std::uint8_t>& image) {
  const PeLayout layout = ReadPeLayout(image);
  const PeDirectory certificates = layout.Directory(image, kCertificateDirectory);
  if (certificates.address == 0 && certificates.size == 0) return false;
  Put32(image, layout.directoryOffset + 8 * kCertificateDirectory, 0);
  Put32(image, layout.directoryOffset + 8 * kCertificateDirectory + 4, 0);
  // The table normally ends the file; only then can it simply go.
  if (certificates.address >= layout.ImageEnd() && certificates.address <= image.size() &&
      std::uint64_t(certificates.address) + certificates.size >= image.size())
    image.resize(certificates.address);
  return true;
}

std::uint32_t NewSectionRva(const PeLayout& layout) {
  std::uint64_t end = layout.sizeOfHeaders;
  for (const PeSection& s : layout.sections)
    end = std::max<std::uint64_t>(end, std::uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize));
  return AlignUp(end, layout.sectionAlignment);
}

void InstallResourceSection(std::vector<std::uint8_t>& image, std::span<const std::uint8_t> section) {
  const PeLayout layout = ReadPeLayout(image);
  if (layout.directoryCount <= kResourceDirectory) throw PeError("the optional header has no resource directory");
  const std::size_t headerAt = layout.sectionTableOffset + layout.sections.size() * kSectionHeaderSize;
  std::size_t firstRaw = layout.sizeOfHeaders;
  for (const PeSection& s : layout.sections)
    if (s.rawSize) firstRaw = std::min<std::size_t>(firstRaw, s.rawOffset);
  if (headerAt + kSectionHeaderSize > firstRaw) throw PeError("no room in the headers for one more section");
  if (layout.sections.size() >= 0xFFFF) throw PeError("too many sections");

  // The old resource section stays where it is (sections must stay
  // contiguous in memory) but holds nothing any more.
  const PeDirectory old = layout.Directory(image, kResourceDirectory);
  for (std::size_t i = 0; i < layout.sections.size(); ++i) {
    const PeSection& s = layout.sections[i];
    if (old.address == 0 || old.address < s.virtualAddress ||
        old.address >= std::uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize))
      continue;
    const std::size_t at = layout.sectionTableOffset + i * kSectionHeaderSize;
    std::memset(image.data() + at, 0, 8);
    std::memcpy(image.data() + at, ".oldrsrc", 8);
    std::fill_n(image.begin() + s.rawOffset, s.rawSize, 0);
    break;
  }

  const std::uint32_t rva = NewSectionRva(layout);
  const std::size_t imageEnd = layout.ImageEnd();
  const std::uint32_t rawOffset = AlignUp(imageEnd, layout.fileAlignment);
  const std::uint32_t rawSize = AlignUp(section.size(), layout.fileAlignment);
  const std::uint32_t virtualSize = static_cast<std::uint32_t>(section.size());

  std::vector<std::uint8_t> tail(image.begin() + std::min(imageEnd, image.size()), image.end());
  image.resize(rawOffset, 0);
  image.insert(image.end(), section.begin(), section.end());
  image.resize(std::size_t(rawOffset) + rawSize, 0);
  const std::size_t shift = image.size() - imageEnd;
  image.insert(image.end(), tail.begin(), tail.end());

  const std::size_t coff = layout.peOffset + 4;
  if (layout.symbolTableOffset >= imageEnd)
    Put32(image, coff + 8, static_cast<std::uint32_t>(layout.symbolTableOffset + shift));
  Put16(image, coff + 2, static_cast<std::uint16_t>(layout.sections.size() + 1));
  std::memset(image.data() + headerAt, 0, kSectionHeaderSize);
  std::memcpy(image.data() + headerAt, ".rsrc", 5);
  Put32(image, headerAt + 8, virtualSize);
  Put32(image, headerAt + 12, rva);
  Put32(image, headerAt + 16, rawSize);
  Put32(image, headerAt + 20, rawOffset);
  Put32(image, headerAt + 36, kResourceCharacteristics);

  const std::size_t opt = layout.optionalHeaderOffset;
  Put32(image, opt + 8, Get32(image, opt + 8) + rawSize);  // SizeOfInitializedData
  Put32(image, opt + 56, AlignUp(std::uint64_t(rva) + virtualSize, layout.sectionAlignment));
  Put32(image, layout.directoryOffset + 8 * kResourceDirectory, rva);
  Put32(image, layout.directoryOffset + 8 * kResourceDirectory + 4, virtualSize);
}

}  // namespace kestrun::builder
