// The block another program sends with WM_COPYDATA (dwData 111) to put a file
// into the in-memory table: u32 name length n, n name bytes, u32 contents
// length m, m contents bytes (lengths little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrun::host {

inline constexpr std::uintptr_t kCopyDataPutFile = 111;

struct CopyDataFile {
  std::string name;
  std::string contents;
};

// Parses the block; nullopt when either length runs past `size` (the
// message's cbData) or the data pointer is missing. The sender is another
// program, so nothing in the block is trusted. Bytes after the contents are
// ignored.
std::optional<CopyDataFile> ParseCopyDataFile(const void* data, std::size_t size);

// Builds a block (used by senders and tests).
std::string BuildCopyDataFile(const std::string& name, const std::string& contents);

}  // namespace kestrun::host
