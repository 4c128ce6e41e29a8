#include "src/Libshare/PayloadFormat.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kestrun::payload {
namespace {

// Field offsets inside the session trailer.
constexpr std::size_t kTrHeadMark = 0, kTrFirstRecord = 4, kTrSessionLength = 8, kTrRecordCount = 12,
                      kTrReserved = 16, kTrTotalSize = 20, kTrCreator = 24, kTrSessionName = 88, kTrKey = 152,
                      kTrUser = 176, kTrChecksum = 212, kTrTailMark = 216;
// Field offsets inside the file record.
constexpr std::size_t kFrHeadMark = 0, kFrFileName = 4, kFrSourceFolder = 260, kFrTag = 516, kFrFullSize = 772,
                      kFrStoredSize = 776, kFrTime = 780, kFrChecksum = 788, kFrTailMark = 792;

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600LL;

}  // namespace

std::uint32_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum = sum * 3 + b;
  return sum;
}

std::string ReadShortString(std::span<const std::uint8_t> slot) {
  if (slot.empty()) return {};
  const std::size_t length = std::min<std::size_t>(slot[0], slot.size() - 1);
  return std::string(reinterpret_cast<const char*>(slot.data() + 1), length);
}

void WriteShortString(std::span<std::uint8_t> slot, std::string_view text) {
  if (slot.empty() || text.size() > slot.size() - 1 || text.size() > 255)
    throw std::length_error("text too long for a " + std::to_string(slot.size()) + "-byte slot");
  std::fill(slot.begin(), slot.end(), std::uint8_t{0});
  slot[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(slot.data() + 1, text.data(), text.size());
}

TrailerBytes EncodeTrailer(const SessionTrailer& t) {
  TrailerBytes b{};
  Put32(&b[kTrHeadMark], kHeadMark);
  Put32(&b[kTrFirstRecord], t.firstRecordOffset);
  Put32(&b[kTrSessionLength], t.sessionLength);
  Put32(&b[kTrRecordCount], t.recordCount);
  Put32(&b[kTrReserved], 0);
  Put32(&b[kTrTotalSize], t.totalSize);
  WriteShortString(std::span(b).subspan(kTrCreator, kCreatorSlot), t.creator);
  WriteShortString(std::span(b).subspan(kTrSessionName, kSessionNameSlot), t.sessionName);
  WriteShortString(std::span(b).subspan(kTrKey, kKeySlot), t.key);
  WriteShortString(std::span(b).subspan(kTrUser, kUserSlot), t.user);
  Put32(&b[kTrChecksum], Checksum(std::span(b).first(kTrChecksum)));
  Put32(&b[kTrTailMark], kTailMark);
  return b;
}

FileRecordBytes EncodeFileRecord(const FileRecord& r) {
  FileRecordBytes b{};
  Put32(&b[kFrHeadMark], kHeadMark);
  WriteShortString(std::span(b).subspan(kFrFileName, kFileNameSlot), r.fileName);
  WriteShortString(std::span(b).subspan(kFrSourceFolder, kSourceFolderSlot), r.sourceFolder);
  WriteShortString(std::span(b).subspan(kFrTag, kTagSlot), r.tag);
  Put32(&b[kFrFullSize], r.fullSize);
  Put32(&b[kFrStoredSize], r.storedSize);
  Put32(&b[kFrTime], std::uint32_t(r.lastWriteTime));
  Put32(&b[kFrTime + 4], std::uint32_t(r.lastWriteTime >> 32));
  Put32(&b[kFrChecksum], Checksum(std::span(b).first(kFrChecksum)));
  Put32(&b[kFrTailMark], kTailMark);
  return b;
}

std::optional<SessionTrailer> DecodeTrailer(std::span<const std::uint8_t, kTrailerSize> b) {
  if (Get32(&b[kTrHeadMark]) != kHeadMark || Get32(&b[kTrTailMark]) != kTailMark ||
      Checksum(b.first(kTrChecksum)) != Get32(&b[kTrChecksum]))
    return std::nullopt;
  SessionTrailer t;
  t.firstRecordOffset = Get32(&b[kTrFirstRecord]);
  t.sessionLength = Get32(&b[kTrSessionLength]);
  t.recordCount = Get32(&b[kTrRecordCount]);
  t.totalSize = Get32(&b[kTrTotalSize]);
  t.creator = ReadShortString(b.subspan(kTrCreator, kCreatorSlot));
  t.sessionName = ReadShortString(b.subspan(kTrSessionName, kSessionNameSlot));
  t.key = ReadShortString(b.subspan(kTrKey, kKeySlot));
  t.user = ReadShortString(b.subspan(kTrUser, kUserSlot));
  return t;
}

std::optional<FileRecord> DecodeFileRecord(std::span<const std::uint8_t, kFileRecordSize> b) {
  if (Get32(&b[kFrHeadMark]) != kHeadMark || Get32(&b[kFrTailMark]) != kTailMark ||
      Checksum(b.first(kFrChecksum)) != Get32(&b[kFrChecksum]))
    return std::nullopt;
  FileRecord r;
  r.fileName = ReadShortString(b.subspan(kFrFileName, kFileNameSlot));
  r.sourceFolder = ReadShortString(b.subspan(kFrSourceFolder, kSourceFolderSlot));
  r.tag = ReadShortString(b.subspan(kFrTag, kTagSlot));
  r.fullSize = Get32(&b[kFrFullSize]);
  r.storedSize = Get32(&b[kFrStoredSize]);
  r.lastWriteTime = std::uint64_t(Get32(&b[kFrTime])) | std::uint64_t(Get32(&b[kFrTime + 4])) << 32;
  return r;
}

std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::int64_t ticks = (seconds + kEpochDifference) * 10000000LL + nanoseconds / 100;
  return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

void UnixFromFileTime(std::uint64_t fileTime, std::int64_t& seconds, std::uint32_t& nanoseconds) {
  seconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - kEpochDifference;
  nanoseconds = static_cast<std::uint32_t>(fileTime % 10000000ULL) * 100;
}

}  // namespace kestrun::payload
