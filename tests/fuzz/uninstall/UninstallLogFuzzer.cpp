// Feeds arbitrary bytes as an uninstall log: every line parses, and no item
// that comes out would delete a whole registry key closer than two levels to
// its root or a key path longer than the registry allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/uninstall/UninstallLog.h"

using namespace kestrun::uninstall;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : SplitLogLines(text)) {
    const LogItem item = ParseLogLine(line);
    if (item.kind != ItemKind::Registry && item.kind != ItemKind::Refused) continue;
    if (item.registry.keyPath.size() > kMaxRegistryKeyPath) std::abort();
    if (item.kind == ItemKind::Registry && item.registry.WholeKey() &&
        RegistryKeyDepth(item.registry.keyPath) < kMinWholeKeyDepth)
      std::abort();
  }
  (void)ProjectorSection(text);
  return 0;
}
