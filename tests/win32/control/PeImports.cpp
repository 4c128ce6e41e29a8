/*
 * Reads the whole file into memory and walks it by hand: DOS header, 32-bit NT headers, section
 * table, then each import descriptor and its thunk array. Structures are copied out with memcpy
 * after a bounds check, and two lambdas turn RVAs into file offsets and strings. Headers that fail
 * a check give an empty list, while an import walk that leaves the file just ends and keeps the
 * entries gathered so far.
 */
#include "PeImports.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kestrun::testing {

std::vector<PeImport> ReadPeImports(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<PeImport> imports;
  // Comparing against the remaining length avoids computing offset + size, which could wrap around
  // for a huge offset.
  const auto in = [&](std::size_t offset, std::size_t size) { return offset <= bytes.size() && size <= bytes.size() - offset; };
  if (!in(0, sizeof(IMAGE_DOS_HEADER))) return imports;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || !in(dos.e_lfanew, sizeof(IMAGE_NT_HEADERS32))) return imports;
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return imports;
  // The section table follows the optional header, whose length comes from the file rather than
  // from sizeof.
  const std::size_t sectionsAt = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  if (!in(sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER))) return {};
  std::memcpy(sections.data(), bytes.data() + sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER));
  // A section at RVA 0x2000 with raw data at 0x800 maps 0x2010 to 0x810. An RVA outside the
  // sections gives bytes.size(), which fails the later bounds checks and reads as an empty string.
  const auto toOffset = [&](std::uint32_t rva) -> std::size_t {
    for (const auto& s : sections) {
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData)) {
        return rva - s.VirtualAddress + s.PointerToRawData;
      }
    }
    return bytes.size();
  };
  const auto readString = [&](std::uint32_t rva) {
    std::string text;
    for (std::size_t at = toOffset(rva); at < bytes.size() && bytes[at]; ++at) text += bytes[at];
    return text;
  };
  const auto& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (std::uint32_t rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const std::size_t at = toOffset(rva);
    if (!in(at, sizeof(IMAGE_IMPORT_DESCRIPTOR))) break;
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, bytes.data() + at, sizeof descriptor);
    if (descriptor.Name == 0) break;
    const std::string module = readString(descriptor.Name);
    // Without a separate lookup table, the names are taken through the address table's contents on
    // disk.
    const std::uint32_t lookup = descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    for (std::uint32_t i = 0;; ++i) {
      const std::size_t thunkAt = toOffset(lookup + i * 4);
      if (!in(thunkAt, 4)) break;
      std::uint32_t thunk;
      std::memcpy(&thunk, bytes.data() + thunkAt, 4);
      if (thunk == 0) break;
      // The slot is always counted from FirstThunk, even when names come from the lookup table:
      // the fourth entry (i = 3) sits at FirstThunk + 12.
      PeImport entry{module, {}, descriptor.FirstThunk + i * 4};
      // The name follows a two-byte hint, hence the + 2.
      if (!(thunk & IMAGE_ORDINAL_FLAG32)) entry.function = readString(thunk + 2);
      imports.push_back(entry);
    }
  }
  return imports;
}

}  // namespace kestrun::testing
