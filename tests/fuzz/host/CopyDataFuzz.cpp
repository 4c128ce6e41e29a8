// Arbitrary WM_COPYDATA blocks: the parser accepts only blocks whose lengths
// fit, and what it accepts is put into the table without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/CopyDataFile.h"
#include "host/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = kestrun::host::ParseCopyDataFile(data, size);
  if (!file) return 0;
  if (file->name.size() + file->contents.size() + 8 > size) std::abort();
  static kestrun::host::MemoryFileTable table;
  table.Put(file->name, file->contents);
  if (const auto h = table.Find(file->name)) {
    char buf[64];
    while (table.Read(*h, buf, sizeof buf).value_or(0) > 0) {
    }
  }
  return 0;
}
