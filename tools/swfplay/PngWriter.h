// Writes 32-bit pictures as PNG (8-bit RGBA, no interlace), through zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrun::swfplay {

// `bgraPremultiplied`: width * height pixels, rows top-down, bytes B G R A
// with colour premultiplied by alpha (the player's canvas format).
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& bgraPremultiplied);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kestrun::swfplay
