// Fuzzes one skin reader (chosen at build time: 0 border scheme, 1 skin
// file, 2 button picture file) and, with what it reads, the edge's
// composition for a small window: every failure must be a SkinError, and a
// scheme that reads must compose without reading outside its pictures.
#include <cstdint>
#include <span>

#include "src/Libshare/FormEdgeGeometry.h"
#include "shell/skins/BorderScheme.h"

using namespace kestrun;
namespace skins = kestrun::shell::skins;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  skins::BorderScheme scheme;
  skins::ButtonSlots slots{};
  try {
#if KESTRUN_SKIN_READER == 0
    skins::ByteReader reader(bytes);
    skins::ReadBorderScheme(reader, scheme);
#elif KESTRUN_SKIN_READER == 1
    skins::ReadSkinFile(bytes, scheme, slots);
#else
    skins::ReadButtonPictureFile(bytes, slots[0]);
    if (slots[0].picture) scheme.edgeSide = *slots[0].picture;
#endif
  } catch (const skins::SkinError&) {
  }
  // Whatever was assigned before a failure is composed, as the edge does.
  const std::int32_t width = 3 + static_cast<std::int32_t>(size % 97), height = 2 + static_cast<std::int32_t>(size % 53);
  if (const auto edge = formedge::Compose(scheme, width, height)) {
    const auto skin = formedge::RenderSkin(scheme, *edge, true, 0xFF000000u);
    formedge::OpaqueRuns(skin.View(), formedge::ToleranceRanges(scheme.transparentColor, scheme.transparentColorTolerance));
  }
  return 0;
}
