#include "host/MemoryFiles.h"

#include <algorithm>
#include <cstring>

namespace kestrun::host {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view WithoutDirectory(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

void MemoryFileTable::Put(std::string_view name, std::string_view contents) {
  std::lock_guard guard(lock_);
  const std::string key = Upper(name);
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (Upper(it->name) == key) {
      it->name.assign(name);
      it->contents.assign(contents);
      it->position = 0;
      return;
    }
  }
  if (entries_.size() >= kMaxEntries) return;
  entries_.push_back(Entry{std::string(name), std::string(contents), 0});
}

std::optional<std::int32_t> MemoryFileTable::Find(std::string_view path) {
  std::lock_guard guard(lock_);
  const std::string key = Upper(WithoutDirectory(path));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (Upper(entries_[i].name) == key) {
      entries_[i].position = 0;
      return HandleForIndex(i);
    }
  }
  return std::nullopt;
}

MemoryFileTable::Entry* MemoryFileTable::EntryFor(std::int32_t handle) {
  // Index -handle - 2, computed in 64 bits so no handle value overflows.
  const std::int64_t index = -static_cast<std::int64_t>(handle) - 2;
  if (index < 0 || index >= static_cast<std::int64_t>(entries_.size())) return nullptr;
  return &entries_[static_cast<std::size_t>(index)];
}

bool MemoryFileTable::IsMemoryHandle(std::int32_t handle) {
  std::lock_guard guard(lock_);
  return EntryFor(handle) != nullptr;
}

std::optional<std::uint32_t> MemoryFileTable::Read(std::int32_t handle, void* out, std::uint32_t requested) {
  std::lock_guard guard(lock_);
  Entry* e = EntryFor(handle);
  if (!e) return std::nullopt;
  if (e->position < 0) return 0u;
  const std::int64_t available = static_cast<std::int64_t>(e->contents.size()) - e->position;
  if (available <= 0 || requested == 0) return 0u;
  const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(requested, available));
  std::memcpy(out, e->contents.data() + e->position, n);
  e->position += static_cast<std::int32_t>(n);
  return n;
}

std::optional<std::int32_t> MemoryFileTable::Seek(std::int32_t handle, std::int32_t distance, std::uint32_t origin) {
  std::lock_guard guard(lock_);
  Entry* e = EntryFor(handle);
  if (!e) return std::nullopt;
  // 32-bit wrap-around like the operating system's low-part arithmetic.
  auto add = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a + b));
  };
  switch (static_cast<SeekOrigin>(origin)) {
    case SeekOrigin::Begin: e->position = distance; break;
    case SeekOrigin::Current: e->position = add(e->position, distance); break;
    case SeekOrigin::End: e->position = add(static_cast<std::int64_t>(e->contents.size()), distance); break;
    default: break;
  }
  return e->position;
}

std::optional<std::uint32_t> MemoryFileTable::Size(std::int32_t handle) {
  std::lock_guard guard(lock_);
  Entry* e = EntryFor(handle);
  if (!e) return std::nullopt;
  return static_cast<std::uint32_t>(e->contents.size());
}

std::size_t MemoryFileTable::Count() {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::string MemoryFileTable::NameAt(std::size_t index) {
  std::lock_guard guard(lock_);
  return index < entries_.size() ? entries_[index].name : std::string();
}

std::string MemoryFileTable::ContentsAt(std::size_t index) {
  std::lock_guard guard(lock_);
  return index < entries_.size() ? entries_[index].contents : std::string();
}

MemoryFileTable& ProcessMemoryFiles() {
  static MemoryFileTable table;
  return table;
}

void PutMemoryFile(std::string_view name, std::string_view contents) { ProcessMemoryFiles().Put(name, contents); }

std::optional<std::int32_t> FindMemoryFile(std::string_view path) { return ProcessMemoryFiles().Find(path); }

}  // namespace kestrun::host
