/*
 * Reads and writes a length-prefixed name and contents. One cursor moves through the block, and
 * each length is checked against the bytes left before it is used.
 */
#include "host/CopyDataFile.h"

namespace kestrun::host {
namespace {

bool ReadLength(const std::uint8_t* p, std::size_t size, std::size_t& at, std::uint32_t& out) {
  // The caller keeps `at` at or below `size`, so the subtraction can't wrap.
  if (size - at < 4) return false;
  out = static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
        (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
  at += 4;
  return true;
}

void AppendLength(std::string& out, std::size_t n) {
  // Lowest byte first: a length of 300 goes out as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<CopyDataFile> ParseCopyDataFile(const void* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t at = 0;
  std::uint32_t n = 0, m = 0;
  // A name that fills the rest of the block passes here, but the second length then fails.
  if (!ReadLength(p, size, at, n) || n > size - at) return std::nullopt;
  CopyDataFile file;
  file.name.assign(reinterpret_cast<const char*>(p + at), n);
  at += n;
  if (!ReadLength(p, size, at, m) || m > size - at) return std::nullopt;
  file.contents.assign(reinterpret_cast<const char*>(p + at), m);
  return file;
}

std::string BuildCopyDataFile(const std::string& name, const std::string& contents) {
  std::string out;
  AppendLength(out, name.size());
  out += name;
  AppendLength(out, contents.size());
  out += contents;
  return out;
}

}  // namespace kestrun::host
