#include "src/Libshare/PWXExeAppender.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "src/Libshare/PayloadFormat.h"
#include "src/Libshare/PayloadFiles.h"

namespace kestrun {
namespace {

using payload::kFileRecordSize;
using payload::kTrailerSize;

constexpr std::size_t kChunkSize = 65536;
// The tolerant search reads the tail once; beyond this much it falls back to
// reading each candidate from the file (only for very large MaxSearchBytes).
constexpr std::int64_t kMaxTailCache = 4 * 1024 * 1024;

// The projector file being read, with the tail cached for the trailer search.
class Container {
 public:
  explicit Container(const std::string& path) : file_(OpenPayloadFileForRead(path)), path_(path) {
    size_ = PayloadFileSize(file_.get());
  }

  std::int64_t Size() const { return size_; }
  std::int64_t Position() const { return PayloadFileTell(file_.get()); }
  void Seek(std::int64_t position) { PayloadFileSeek(file_.get(), position); }
  std::size_t Read(void* buffer, std::size_t count) { return std::fread(buffer, 1, count, file_.get()); }

  void CacheTail(std::int64_t bytes) {
    bytes = std::min({bytes, size_, kMaxTailCache});
    if (bytes <= 0) return;
    tailStart_ = size_ - bytes;
    tail_.resize(static_cast<std::size_t>(bytes));
    Seek(tailStart_);
    tail_.resize(Read(tail_.data(), tail_.size()));
  }

  // The 220 bytes at start, or nullopt when they do not lie inside the file.
  std::optional<payload::TrailerBytes> ReadTrailerAt(std::int64_t start) {
    if (start < 0 || start + std::int64_t(kTrailerSize) > size_) return std::nullopt;
    payload::TrailerBytes bytes;
    if (!tail_.empty() && start >= tailStart_ &&
        start + std::int64_t(kTrailerSize) <= tailStart_ + std::int64_t(tail_.size())) {
      std::memcpy(bytes.data(), tail_.data() + (start - tailStart_), kTrailerSize);
      return bytes;
    }
    Seek(start);
    if (Read(bytes.data(), kTrailerSize) != kTrailerSize) return std::nullopt;
    return bytes;
  }

 private:
  PayloadFile file_;
  std::string path_;
  std::int64_t size_ = 0;
  std::vector<std::uint8_t> tail_;
  std::int64_t tailStart_ = 0;
};

// A zlib stream read from the container's current position. It asks the
// container for no more than the stored size at first, so small files do not
// read a whole buffer ahead; a stream that needs more keeps reading beyond it,
// as an unbounded stream over the container would. The caller repositions the
// container afterwards in any case.
class InflatingReader {
 public:
  InflatingReader(Container& container, std::uint32_t storedSize, std::vector<std::uint8_t>& buffer)
      : container_(container), input_(buffer), storedLeft_(storedSize) {
    std::memset(&z_, 0, sizeof z_);
    if (inflateInit(&z_) != Z_OK) throw EPWXDecompressionError("Decompression error: cannot initialise zlib");
  }
  ~InflatingReader() { inflateEnd(&z_); }
  InflatingReader(const InflatingReader&) = delete;
  InflatingReader& operator=(const InflatingReader&) = delete;

  // Fills up to count bytes; fewer only at the end of the stream or of the file.
  std::size_t Read(std::uint8_t* buffer, std::size_t count) {
    z_.next_out = buffer;
    z_.avail_out = static_cast<uInt>(count);
    while (z_.avail_out > 0 && !ended_) {
      if (z_.avail_in == 0) {
        const std::size_t want = storedLeft_ > 0 ? std::min<std::size_t>(input_.size(), storedLeft_) : input_.size();
        const std::size_t got = container_.Read(input_.data(), want);
        if (got == 0) break;  // truncated data: a short copy
        storedLeft_ -= static_cast<std::uint32_t>(std::min<std::size_t>(got, storedLeft_));
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(got);
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        throw EPWXDecompressionError(std::string("Decompression error: ") + (z_.msg ? z_.msg : "invalid data"));
      }
    }
    return count - z_.avail_out;
  }

  // After the stated size: the stream must end here, with its check value
  // right. Without this a damaged stream whose first bytes still decode to
  // enough data would pass unnoticed.
  void ExpectEnd() {
    if (ended_) return;
    std::uint8_t extra;
    if (Read(&extra, 1) != 0) throw EPWXDecompressionError("Decompression error: more data than the stated size");
    if (!ended_) throw EPWXDecompressionError("Decompression error: the compressed data end early");
  }

 private:
  Container& container_;
  std::vector<std::uint8_t>& input_;
  std::uint32_t storedLeft_;
  z_stream z_;
  bool ended_ = false;
};

}  // namespace

int PercentageOf(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return -1;
  return static_cast<int>((done * 200 + total) / (total * 2));
}

TPWXExeAppender::TPWXExeAppender(PWXPlatform* platform)
    : platform_(platform ? platform : &DefaultPWXPlatform()) {}

void TPWXExeAppender::SetCreator(const std::string& value) {
  if (value.size() > payload::kCreatorSlot - 1) throw EPWXError("Creator name too long");
  creator_ = value;
}
void TPWXExeAppender::SetKey(const std::string& value) {
  if (value.size() > payload::kKeySlot - 1) throw EPWXError("Key too long");
  key_ = value;
}
void TPWXExeAppender::SetUser(const std::string& value) {
  if (value.size() > payload::kUserSlot - 1) throw EPWXError("User name too long");
  user_ = value;
}

std::string TPWXExeAppender::SourcePath() const {
  return UseCurrentExeOnExtract ? platform_->ModuleFileName() : ExeFile;
}

void TPWXExeAppender::Extract(const std::string& sessionName) {
  if (sessionName.size() >= payload::kSessionNameSlot) throw EPWXError("Session name too long");
  const std::string path = SourcePath();
  Container container(path);
  const std::string notFound = "Session not found on extract from " + path;

  // --- find the session: last trailer first, then back along the chain -------
  if (AdvancedSessionSearch) container.CacheTail(std::int64_t(MaxSearchBytes) + std::int64_t(kTrailerSize) + 1);
  std::optional<payload::SessionTrailer> trailer;
  std::int64_t position = container.Size();
  for (;;) {
    std::int64_t start = position - std::int64_t(kTrailerSize);
    auto bytes = container.ReadTrailerAt(start);
    std::optional<payload::SessionTrailer> candidate;
    if (bytes) {
      candidate = payload::DecodeTrailer(*bytes);
      position = start + std::int64_t(kTrailerSize);
      if (AdvancedSessionSearch) {
        // Move the window one byte at a time towards the start, but only while
        // it stays within MaxSearchBytes of the end of the file: at most
        // MaxSearchBytes - 1 bytes may follow the trailer.
        while (position > 128) {
          if (container.Size() - (position - 1) >= MaxSearchBytes) break;
          if (candidate) break;
          start = position - std::int64_t(kTrailerSize) - 1;
          bytes = container.ReadTrailerAt(start);
          if (!bytes) break;
          candidate = payload::DecodeTrailer(*bytes);
          position = start + std::int64_t(kTrailerSize);
        }
      }
    }
    if (!candidate) throw EPWXError(notFound);
    // A session's records lie before its trailer; a trailer pointing elsewhere
    // would make the chain go round in circles, so it ends the search.
    if (std::int64_t(candidate->firstRecordOffset) > start) throw EPWXError(notFound);
    position = candidate->firstRecordOffset;
    if (candidate->sessionName == sessionName) {
      trailer = std::move(candidate);
      break;
    }
  }

  // --- extract ---------------------------------------------------------------
  sessionTotal_ = trailer->totalSize;
  sessionBytesDone_ = 0;
  fileBytesDone_ = 0;
  if (sessionTotal_ == 0) return;
  container.Seek(trailer->firstRecordOffset);

  auto fire = [this](const TOnProgress& handler, int percentage) {
    bool abort = false;
    if (handler) handler(*this, CurrentFileName, percentage, abort);
    return abort;
  };

  std::vector<std::uint8_t> chunk(kChunkSize);
  std::vector<std::uint8_t> inflaterInput(kChunkSize);
  for (std::uint32_t i = 0; i < trailer->recordCount; ++i) {
    payload::FileRecordBytes recordBytes;
    std::optional<payload::FileRecord> record;
    if (container.Read(recordBytes.data(), kFileRecordSize) == kFileRecordSize)
      record = payload::DecodeFileRecord(recordBytes);
    if (!record) throw EPWXError("File prefix format error on extract from " + path);
    // A raw file is stored as it is: any other stored size is a damaged
    // record whose data would run into the next one unnoticed.
    if (!payload::IsStoredCompressed(record->fullSize) && record->storedSize != record->fullSize)
      throw EPWXError("File prefix format error on extract from " + path);

    CurrentFileName = record->fileName;
    currentSourceFolder_ = record->sourceFolder;
    CurrentTag = record->tag;
    currentFileSize_ = record->fullSize;
    currentFileTime_ = record->lastWriteTime;
    TargetStream = nullptr;
    fileBytesDone_ = 0;

    if (fire(OnProgress, PercentageOf(sessionBytesDone_, sessionTotal_))) return;

    bool ignore = false;
    std::string directory = ExtractPath.empty() ? currentSourceFolder_ : ExtractPath;
    if (OnExtractFile) OnExtractFile(*this, CurrentFileName, directory, ignore);
    if (!directory.empty() && directory.back() != ':' && directory.back() != '\\') directory += '\\';

    const std::int64_t dataStart = container.Position();
    const std::int64_t dataEnd = dataStart + record->storedSize;
    const std::uint32_t fullSize = record->fullSize;
    TStream* target = TargetStream;
    const std::string outPath = directory + CurrentFileName;
    PayloadFile out;
    if (!ignore && !target) {
      try {
        out = CreatePayloadFile(outPath);
      } catch (const EPWXFileError& error) {
        bool skip = false;
        if (OnFileNotCreated) OnFileNotCreated(*this, outPath, error.what(), skip);
        if (!skip) throw;
        ignore = true;
      }
    }
    if (ignore) {
      container.Seek(dataEnd);
    } else {
      bool complete = false;
      // Whatever leaves this block: the container continues after the stored
      // data, and a file we created but did not finish is closed and deleted.
      struct Finish {
        Container& container;
        std::int64_t dataEnd;
        PayloadFile& out;
        const std::string& outPath;
        bool& complete;
        ~Finish() {
          container.Seek(dataEnd);
          if (out && !complete) {
            out.reset();
            RemovePayloadFile(outPath);
          }
        }
      };
      Finish finish{container, dataEnd, out, outPath, complete};

      if (fire(OnProgressFile, PercentageOf(0, fullSize))) return;

      std::optional<InflatingReader> inflater;
      if (payload::IsStoredCompressed(fullSize)) inflater.emplace(container, record->storedSize, inflaterInput);
      std::uint32_t remaining = fullSize;
      while (remaining > 0) {
        const std::size_t want = std::min<std::size_t>(kChunkSize, remaining);
        const std::size_t got = inflater ? inflater->Read(chunk.data(), want) : container.Read(chunk.data(), want);
        if (got < want) throw EPWXError("Extract error on " + directory + CurrentFileName);
        if (target) {
          target->Write(chunk.data(), got);
        } else if (std::fwrite(chunk.data(), 1, got, out.get()) != got) {
          throw EPWXFileError("Write error on " + outPath + ": " + std::strerror(errno));
        }
        remaining -= static_cast<std::uint32_t>(got);
        fileBytesDone_ += static_cast<std::uint32_t>(got);
        if (fire(OnProgressFile, PercentageOf(fileBytesDone_, fullSize))) return;
      }
      if (inflater) inflater->ExpectEnd();
      if (out) {
        if (std::fflush(out.get()) != 0)
          throw EPWXFileError("Write error on " + outPath + ": " + std::strerror(errno));
        // A zero time means the builder did not know it: keep the file's own.
        if (currentFileTime_ != 0) platform_->SetLastWriteTime(out.get(), currentFileTime_);
        if (std::fclose(out.release()) != 0) {
          RemovePayloadFile(outPath);
          throw EPWXFileError("Write error on " + outPath + ": " + std::strerror(errno));
        }
      }
      complete = true;
    }

    sessionBytesDone_ += fullSize;
    if (fire(OnProgress, PercentageOf(sessionBytesDone_, sessionTotal_))) return;
  }
}

}  // namespace kestrun
