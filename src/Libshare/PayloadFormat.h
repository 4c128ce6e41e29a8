// The appended payload container: session trailers, file records, the
// checksum and the compression rule. Reader and writer both use these
// definitions so the two sides cannot drift apart.
//
// Layout of a projector file: executable image, then one or more sessions,
// each a run of (file record, stored data) closed by a session trailer.
// All integers are unsigned 32-bit little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrun::payload {

inline constexpr std::uint32_t kHeadMark = 0x6A4A61A3;
inline constexpr std::uint32_t kTailMark = 0x8CF9BF0D;

inline constexpr std::size_t kTrailerSize = 220;
inline constexpr std::size_t kFileRecordSize = 796;

// Files of this full size or more are stored as one zlib stream; smaller ones raw.
inline constexpr std::uint32_t kCompressThreshold = 109;
inline constexpr bool IsStoredCompressed(std::uint32_t fullSize) { return fullSize >= kCompressThreshold; }

// Slot sizes of the short strings (a length byte plus at most slot-1 characters).
inline constexpr std::size_t kCreatorSlot = 64;
inline constexpr std::size_t kSessionNameSlot = 64;
inline constexpr std::size_t kKeySlot = 24;
inline constexpr std::size_t kUserSlot = 36;
inline constexpr std::size_t kFileNameSlot = 256;
inline constexpr std::size_t kSourceFolderSlot = 256;
inline constexpr std::size_t kTagSlot = 256;

// The session name the projector always asks for.
inline constexpr std::string_view kProjectorSessionName = "VuzIrada";

// sum = sum * 3 + byte (mod 2^32), over every byte of the range.
std::uint32_t Checksum(std::span<const std::uint8_t> bytes);

using TrailerBytes = std::array<std::uint8_t, kTrailerSize>;
using FileRecordBytes = std::array<std::uint8_t, kFileRecordSize>;

struct SessionTrailer {
  std::uint32_t firstRecordOffset = 0;  // absolute offset in the file
  std::uint32_t sessionLength = 0;      // bytes from the first record up to the trailer
  std::uint32_t recordCount = 0;
  std::uint32_t totalSize = 0;          // sum of the full sizes: progress denominator
  std::string creator;
  std::string sessionName;
  std::string key;
  std::string user;
};

struct FileRecord {
  std::string fileName;
  std::string sourceFolder;  // with trailing backslash, or empty
  std::string tag;
  std::uint32_t fullSize = 0;
  std::uint32_t storedSize = 0;
  std::uint64_t lastWriteTime = 0;  // Windows FILETIME (100 ns since 1601), 0 when unknown
};

// Writers fill unused slot bytes with zeros. A text longer than its slot
// allows (slot - 1 characters) makes Encode throw std::length_error.
TrailerBytes EncodeTrailer(const SessionTrailer& trailer);
FileRecordBytes EncodeFileRecord(const FileRecord& record);

// Readers: nullopt when a mark or the checksum is wrong. A length byte larger
// than its slot allows is clamped to the slot, so a hostile record cannot make
// the reader look outside it.
std::optional<SessionTrailer> DecodeTrailer(std::span<const std::uint8_t, kTrailerSize> bytes);
std::optional<FileRecord> DecodeFileRecord(std::span<const std::uint8_t, kFileRecordSize> bytes);

// Short-string helpers, exposed for tests and tools.
std::string ReadShortString(std::span<const std::uint8_t> slot);
void WriteShortString(std::span<std::uint8_t> slot, std::string_view text);

// FILETIME <-> Unix time (seconds and nanoseconds since 1970).
std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds);
void UnixFromFileTime(std::uint64_t fileTime, std::int64_t& seconds, std::uint32_t& nanoseconds);

}  // namespace kestrun::payload
