// Fuzzes what projector-build reads from outside files before it changes a
// stub: the PE headers and resource directory of a stub, icon files, and
// version resources; and, for a stub it accepts, the whole rewrite, whose
// result must read back with the new resources.
//
// Input byte 0 picks the reader; the rest is the file.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "tools/projector-build/IconFile.h"
#include "tools/projector-build/PeImage.h"
#include "tools/projector-build/ResourceSection.h"
#include "tools/projector-build/StubResources.h"
#include "tools/projector-build/VersionResource.h"

using namespace kestrun::builder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      std::vector<std::uint8_t> stub(file.begin(), file.end());
      if (stub.size() > (1u << 22)) return 0;
      try {
        const PeLayout layout = ReadPeLayout(stub);
        ReadResources(stub, layout);
        ResourceEdits edits;
        edits.version = VersionInfo{{1, 2, 3, 4}, {1, 2, 3, 4}, {{"ProductName", "fuzz"}}};
        std::vector<std::string> warnings;
        ApplyResourceEdits(stub, edits, warnings);
      } catch (const PeError&) {
        return 0;
      }
      // What the builder wrote, it must be able to read.
      const std::vector<Resource> after = ReadResources(stub, ReadPeLayout(stub));
      bool found = false;
      for (const Resource& r : after)
        if (!r.type.IsName() && r.type.id == kResourceVersion) found = DecodeVersionResource(r.data).has_value();
      if (!found) __builtin_trap();
      break;
    }
    case 1:
      try {
        const std::vector<IconImage> images = ReadIconFile(file);
        if (ReadIconGroup(EncodeIconGroup(images, 1)).size() != images.size()) __builtin_trap();
      } catch (const IconError&) {
      }
      break;
    default:
      DecodeVersionResource(file);
      break;
  }
  return 0;
}
