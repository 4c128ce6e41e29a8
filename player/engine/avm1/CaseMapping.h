// Letter case of the characters movie text uses most: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic. Other characters have no case here.
#pragma once

#include <cstdint>

namespace kestrun::avm1 {

std::uint32_t UpperCaseOf(std::uint32_t c);
std::uint32_t LowerCaseOf(std::uint32_t c);

}  // namespace kestrun::avm1
