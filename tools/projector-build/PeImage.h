// The parts of a Windows executable (PE32 or PE32+) the builder touches: the
// section table, the data directories, the checksum and the certificate
// table. Reads only what it checks; every offset is checked against the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun::builder {

// The executable is not one the builder can read or change.
class PeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PeSection {
  std::string name;
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
  std::uint32_t characteristics = 0;
};

struct PeDirectory {
  std::uint32_t address = 0;  // an RVA, except for the certificate table: a file offset
  std::uint32_t size = 0;
};

inline constexpr std::size_t kResourceDirectory = 2;
inline constexpr std::size_t kCertificateDirectory = 4;

struct PeLayout {
  std::size_t peOffset = 0;
  std::size_t optionalHeaderOffset = 0;
  std::size_t checksumOffset = 0;
  std::size_t directoryOffset = 0;  // first data directory entry
  std::size_t sectionTableOffset = 0;
  std::uint32_t directoryCount = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t symbolTableOffset = 0;
  std::vector<PeSection> sections;

  PeDirectory Directory(std::span<const std::uint8_t> file, std::size_t index) const;
  // The file offset of `size` bytes at `rva`, when they lie inside one section's raw data.
  std::optional<std::size_t> FileOffsetOf(std::uint32_t rva, std::uint32_t size) const;
  // End of the last section's raw data: where data appended to the image begins.
  std::size_t ImageEnd() const;
};

bool LooksLikePe(std::span<const std::uint8_t> file);
// Throws PeError naming what is wrong.
PeLayout ReadPeLayout(std::span<const std::uint8_t> file);

// The checksum of the optional header, computed the way the loader checks
// it: 16-bit words summed with end-around carry, the checksum field taken as
// zero, plus the file length. Fed in pieces, so an image and the payload
// behind it need not be joined.
class PeChecksum {
 public:
  explicit PeChecksum(std::size_t checksumOffset) : checksumOffset_(checksumOffset) {}
  void Add(std::span<const std::uint8_t> bytes);
  std::uint32_t Finish() const;

 private:
  void AddByte(std::uint8_t byte);
  std::size_t checksumOffset_;
  std::uint64_t length_ = 0;
  std::uint32_t sum_ = 0;
  std::uint8_t low_ = 0;
};

std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at);
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// Removes the certificate table (an Authenticode signature) and its
// directory entry; true when there was one. A signature covers the bytes it
// was made for, so any change to the image leaves it invalid anyway.
bool RemoveCertificateTable(std::vector<std::uint8_t>& image);

// Points the resource directory at a new last section holding `section`
// (built for the RVA NewSectionRva returns). The old resource section, if
// any, is renamed ".oldrsrc" and zeroed. Anything that followed the last
// section's raw data (a COFF symbol table) moves behind the new section.
std::uint32_t NewSectionRva(const PeLayout& layout);
void InstallResourceSection(std::vector<std::uint8_t>& image, std::span<const std::uint8_t> section);

}  // namespace kestrun::builder
