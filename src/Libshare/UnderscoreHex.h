// Flash 6 players escape characters in the texts they hand their host (the
// arguments of "exec", the names of files they open) as "_" plus two
// hexadecimal digits. Both the command channel and the file service decode it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrun {

// From the 1-based position `start` on, every "_" with at least two
// characters after it is replaced, together with those two characters, by
// the byte they name. A non-hexadecimal digit where one is needed abandons
// the decoding: the text comes back unchanged.
std::string DecodeUnderscoreHex(std::string_view text, std::size_t start);

}  // namespace kestrun
