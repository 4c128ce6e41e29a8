// Fuzzes the payload reader (trailer search, session chain, file records,
// inflation) and the settings record reader with hostile projector files.
//
// Input byte 0 steers the run; the rest is the projector file. With bit 0 set,
// the marks and checksums of the last trailer and of the records it points to
// are repaired first, so mutations reach the extraction code instead of
// stopping at the checksum.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFormat.h"
#include "src/settings/SettingsRecord.h"

namespace {

using namespace kestrun;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Seal(std::uint8_t* record, std::size_t checksumOffset) {
  Put32(record, payload::kHeadMark);
  Put32(record + checksumOffset, payload::Checksum(std::span<const std::uint8_t>(record, checksumOffset)));
  Put32(record + checksumOffset + 4, payload::kTailMark);
}

void Repair(std::vector<std::uint8_t>& file) {
  if (file.size() < payload::kTrailerSize) return;
  std::uint8_t* trailer = file.data() + file.size() - payload::kTrailerSize;
  const std::size_t limit = file.size() - payload::kTrailerSize;
  std::size_t at = limit ? Get32(trailer + 4) % limit : 0;
  Put32(trailer + 4, static_cast<std::uint32_t>(at));
  Seal(trailer, 212);
  for (int i = 0; i < 8 && at + payload::kFileRecordSize <= limit; ++i) {
    std::uint8_t* record = file.data() + at;
    Seal(record, 788);
    at += payload::kFileRecordSize + Get32(record + 776);
  }
  Seal(trailer, 212);
}

// Takes the bytes without keeping them, so inflated sizes cost no memory.
class Sink final : public TStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    size_ += count;
    return count;
  }
  std::uint64_t Position() const override { return size_; }
  void SetPosition(std::uint64_t position) override { size_ = position; }
  std::uint64_t Size() const override { return size_; }

 private:
  std::uint64_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  std::vector<std::uint8_t> file(data + 1, data + size);
  if (control & 1) Repair(file);

  // The record decoders on every window would be slow; try the tail and the start.
  if (file.size() >= payload::kTrailerSize)
    (void)payload::DecodeTrailer(std::span<const std::uint8_t, payload::kTrailerSize>(
        file.data() + file.size() - payload::kTrailerSize, payload::kTrailerSize));
  if (file.size() >= payload::kFileRecordSize)
    (void)payload::DecodeFileRecord(std::span<const std::uint8_t, payload::kFileRecordSize>(file.data(), payload::kFileRecordSize));

  const settings::ProjectorSettings record = settings::ReadProjectorSettings(file);
  (void)settings::ParsePluginTable(record.PluginTable);

  static const std::string path = "/tmp/kestrun-fuzz-payload-" + std::to_string(getpid()) + ".exe";
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  Sink sink;
  TPWXExeAppender reader;
  reader.UseCurrentExeOnExtract = false;
  reader.ExeFile = path;
  reader.AdvancedSessionSearch = (control & 2) == 0;
  reader.MaxSearchBytes = (control & 4) ? 300 : 16384;
  unsigned files = control >> 3;
  reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string&, std::string&, bool& ignore) {
    // Never a real file: every written file goes to the sink.
    if (++files % 3 == 0) ignore = true;
    else sender.TargetStream = &sink;
  };
  reader.OnProgressFile = [](TPWXExeAppender& sender, const std::string&, int, bool& abort) {
    abort = sender.FileBytesDone() > (16u << 20);  // enough of a zlib bomb
  };
  try {
    reader.Extract((control & 8) ? "First" : "VuzIrada");
  } catch (const EPWXError&) {
  }
  return 0;
}
