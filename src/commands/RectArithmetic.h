// Window coordinates come from the movie and may be any 32-bit values
// ("setwh 2147483647,1"). Sums and differences of them are taken in 64 bits
// and clamped to the 32-bit range: a window far off the screen, never
// undefined behaviour.
#pragma once

#include <cstdint>
#include <limits>

namespace kestrun::commands {

constexpr std::int32_t ClampToInt32(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

constexpr std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  return ClampToInt32(std::int64_t{a} + std::int64_t{b});
}

constexpr std::int32_t SaturatingSubtract(std::int32_t a, std::int32_t b) {
  return ClampToInt32(std::int64_t{a} - std::int64_t{b});
}

}  // namespace kestrun::commands
