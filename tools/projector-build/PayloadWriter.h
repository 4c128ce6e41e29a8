// Writes sessions in the appended payload layout that TPWXExeAppender reads.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "src/Libshare/PayloadFormat.h"

namespace kestrun::builder {

struct PayloadEntry {
  std::string fileName;      // name only, at most 255 characters
  std::string sourceFolder;  // usually empty
  std::string tag;
  std::vector<std::uint8_t> data;
  std::uint64_t lastWriteTime = 0;  // FILETIME
};

struct SessionOptions {
  std::string name{payload::kProjectorSessionName};
  std::string creator = "projector-build";
  std::string key;
  std::string user;
};

// The bytes stored for a file: one zlib stream from 109 bytes on, else raw.
// Compression is deterministic for a given zlib build.
// `progress` hears how many of the file's bytes are done, now and then.
using ByteProgress = std::function<void(std::uint64_t done)>;
std::vector<std::uint8_t> StoreFileData(std::span<const std::uint8_t> data, const ByteProgress& progress = {});

// One complete session (records, stored data, trailer) whose first record
// will sit at absolute file offset `offset`. Throws std::length_error for a
// text too long for its slot and std::overflow_error when a size or an offset
// does not fit the format's 32 bits.
// `progress` hears the bytes of the session's files done so far.
std::vector<std::uint8_t> EncodeSession(const std::vector<PayloadEntry>& files, const SessionOptions& options,
                                        std::uint64_t offset, const ByteProgress& progress = {});

}  // namespace kestrun::builder
