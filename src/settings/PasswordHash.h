// The 32-bit password hash stored in the settings record as PasswordHash.
// The stub compares the typed password through it; the builder stores it.
// Its constants are part of the stored format and must never change.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrun::settings {

// Leading and trailing blanks and control characters do not count.
std::uint32_t PasswordHashOf(std::string_view text);

}  // namespace kestrun::settings
