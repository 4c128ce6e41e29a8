// Reads the import directory of a PE file on disk (no loading): which
// functions of which DLLs it imports and where their address slots are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrun::testing {

struct PeImport {
  std::string module;    // as stored, e.g. "KERNEL32.dll"
  std::string function;  // empty for an import by ordinal
  std::uint32_t slotRva = 0;  // its slot in the import address table
};

// Empty when the file cannot be read or is not a 32-bit PE image.
std::vector<PeImport> ReadPeImports(const std::string& path);

}  // namespace kestrun::testing
