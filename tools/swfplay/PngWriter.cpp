/*
 * Encodes a picture in memory as PNG and saves bytes to disk, as two separate steps. EncodePng
 * turns premultiplied pixels into unfiltered rows of straight RGBA, compresses them into one zlib
 * stream and wraps that in chunks. WriteFile stores whatever bytes it is given.
 */
#include "tools/swfplay/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace kestrun::swfplay {

namespace {

// Appends the high byte first, the order PNG uses for lengths, sizes and checksums: 258 becomes 0,
// 0, 1, 2.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void Chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& data) {
  Put32(out, std::uint32_t(data.size()));
  // Taken after the length is written, because the CRC covers the type and data but not the
  // length.
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + start, uInt(out.size() - start));
  Put32(out, std::uint32_t(crc));
}

}  // namespace

// `pixels` must hold at least width * height entries, as the index is not checked. The result is
// empty if zlib fails.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> raw;
  raw.reserve(std::size_t(height) * (std::size_t(width) * 4 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      std::uint32_t p = pixels[std::size_t(y) * width + x];
      std::uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // PNG stores colour not multiplied by alpha, so divide it out with rounding: colour 64 at
      // alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and 255 changes
      // nothing. The cap handles colour larger than its alpha.
      if (a != 0 && a != 255) {
        r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
      }
      raw.push_back(std::uint8_t(r));
      raw.push_back(std::uint8_t(g));
      raw.push_back(std::uint8_t(b));
      raw.push_back(std::uint8_t(a));
    }
  }
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) != Z_OK) return {};
  // compress2 replaced the worst-case size with the real one.
  packed.resize(packedSize);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  Put32(header, std::uint32_t(width));
  Put32(header, std::uint32_t(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter set, no interlace
  Chunk(out, "IHDR", header);
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace kestrun::swfplay
