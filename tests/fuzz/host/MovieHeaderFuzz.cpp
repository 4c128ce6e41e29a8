// Arbitrary bytes as a movie: the header reader must never read outside them.
#include <cstddef>
#include <cstdint>

#include "host/MovieHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = kestrun::host::ReadMovieHeader(data, size);
  (void)info.EffectiveFrameRate();
  return 0;
}
