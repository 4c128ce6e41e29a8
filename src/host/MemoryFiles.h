// The in-memory file table: up to 20 named files the player reads as if they
// were on disk. Entry i is reached through the pseudo-handle -2 - i, a value
// the system never hands out as a real file handle.
//
// Every access takes the table's lock, so lookups, seeks and reads are
// consistent with puts made on other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ProcessLock.h"

namespace kestrun::host {

// Seek origins, numerically equal to FILE_BEGIN, FILE_CURRENT and FILE_END.
enum class SeekOrigin : std::uint32_t { Begin = 0, Current = 1, End = 2 };

class MemoryFileTable {
 public:
  static constexpr std::size_t kMaxEntries = 20;

  static constexpr std::int32_t HandleForIndex(std::size_t index) {
    return -2 - static_cast<std::int32_t>(index);
  }

  // Adds or replaces a file (name compared case-insensitively, whole name).
  // The stored name takes the spelling just given; the position becomes 0.
  // A 21st distinct name is dropped silently.
  void Put(std::string_view name, std::string_view contents);

  // Looks a file up by the name without its directory (case-insensitive);
  // on success resets its position and returns its pseudo-handle.
  std::optional<std::int32_t> Find(std::string_view path);

  // True when the handle designates an existing entry.
  bool IsMemoryHandle(std::int32_t handle);

  // Reads up to `requested` bytes at the entry's position into `out` and
  // advances it. nullopt when the handle is not an in-memory file. A position
  // past the end (or before the start) reads 0 bytes.
  std::optional<std::uint32_t> Read(std::int32_t handle, void* out, std::uint32_t requested);

  // Moves the position (origin values outside the three leave it) and
  // returns the new position; nullopt for a handle that is not ours.
  std::optional<std::int32_t> Seek(std::int32_t handle, std::int32_t distance, std::uint32_t origin);

  // Length of the entry's contents; nullopt for a handle that is not ours.
  std::optional<std::uint32_t> Size(std::int32_t handle);

  std::size_t Count();
  // Stored name and contents of an entry (empty when out of range).
  std::string NameAt(std::size_t index);
  std::string ContentsAt(std::size_t index);

  // For callers that group several operations under the table's lock.
  ProcessLock& Lock() { return lock_; }

 private:
  struct Entry {
    std::string name;
    std::string contents;
    std::int32_t position = 0;
  };
  Entry* EntryFor(std::int32_t handle);

  ProcessLock lock_;
  std::vector<Entry> entries_;
};

// The process-wide table served to the player.
MemoryFileTable& ProcessMemoryFiles();

// PutMemoryFile / FindMemoryFile on the process-wide table.
void PutMemoryFile(std::string_view name, std::string_view contents);
std::optional<std::int32_t> FindMemoryFile(std::string_view path);

// Contents of the fixed entry a movie loads to learn it runs in the projector.
inline constexpr std::string_view kEngineVarsName = "EngineVars.txt";
inline constexpr std::string_view kEngineVarsContents = "EnginePresent=1";

}  // namespace kestrun::host
