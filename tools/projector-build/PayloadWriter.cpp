#include "tools/projector-build/PayloadWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kestrun::builder {
namespace {

std::uint32_t Fit32(std::uint64_t value, const std::string& what) {
  if (value > std::numeric_limits<std::uint32_t>::max())
    throw std::overflow_error(what + " exceeds the payload format's 4 GiB limit");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint8_t> StoreFileData(std::span<const std::uint8_t> data, const ByteProgress& progress) {
  if (!payload::IsStoredCompressed(Fit32(data.size(), "file size"))) {
    if (progress) progress(data.size());
    return std::vector<std::uint8_t>(data.begin(), data.end());
  }
  // One stream fed in slices: the same bytes as a single call, with a chance
  // to tell how far it is.
  constexpr std::size_t kSlice = 1 << 20;
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("zlib could not start");
  std::vector<std::uint8_t> stored(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_out = stored.data();
  stream.avail_out = static_cast<uInt>(stored.size());
  std::size_t at = 0;
  int result = Z_OK;
  do {
    const std::size_t slice = std::min(kSlice, data.size() - at);
    stream.next_in = const_cast<Bytef*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(slice);
    at += slice;
    result = deflate(&stream, at == data.size() ? Z_FINISH : Z_NO_FLUSH);
    if (progress) progress(at);
  } while (result == Z_OK && at < data.size());
  const uLong storedSize = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib could not compress the file");
  stored.resize(storedSize);
  return stored;
}

std::vector<std::uint8_t> EncodeSession(const std::vector<PayloadEntry>& files, const SessionOptions& options,
                                        std::uint64_t offset, const ByteProgress& progress) {
  std::vector<std::uint8_t> out;
  std::uint64_t total = 0;
  for (const PayloadEntry& file : files) {
    const std::uint64_t before = total;
    const std::vector<std::uint8_t> stored =
        StoreFileData(file.data, [&](std::uint64_t done) { if (progress) progress(before + done); });
    payload::FileRecord record;
    record.fileName = file.fileName;
    record.sourceFolder = file.sourceFolder;
    record.tag = file.tag;
    record.fullSize = Fit32(file.data.size(), "size of " + file.fileName);
    record.storedSize = Fit32(stored.size(), "stored size of " + file.fileName);
    record.lastWriteTime = file.lastWriteTime;
    const payload::FileRecordBytes bytes = payload::EncodeFileRecord(record);
    out.insert(out.end(), bytes.begin(), bytes.end());
    out.insert(out.end(), stored.begin(), stored.end());
    total += file.data.size();
  }
  payload::SessionTrailer trailer;
  trailer.firstRecordOffset = Fit32(offset, "payload offset");
  trailer.sessionLength = Fit32(out.size(), "session length");
  trailer.recordCount = Fit32(files.size(), "file count");
  trailer.totalSize = Fit32(total, "session size");
  trailer.creator = options.creator;
  trailer.sessionName = options.name;
  trailer.key = options.key;
  trailer.user = options.user;
  Fit32(offset + out.size() + payload::kTrailerSize, "projector size");
  const payload::TrailerBytes bytes = payload::EncodeTrailer(trailer);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

}  // namespace kestrun::builder
