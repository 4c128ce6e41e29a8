// The "FWS"/"CWS" container and the tag stream.
#include "player/engine/Movie.h"
#include "player/engine/SwfBitReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kestrun::player {

namespace {

// Movies larger than this are refused before inflating: the length field is
// outside input and must not decide how much memory is taken.
constexpr uint32_t kMaxMovieLength = 256u * 1024 * 1024;

// Inflates `in` into `out` (appending). Returns false when the stream is
// damaged or ends early; what was inflated before stays in `out`.
bool Inflate(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  bool ok = false;
  uint8_t chunk[16384];
  for (;;) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof chunk - zs.avail_out;
    if (out.size() + produced > limit) {
      out.insert(out.end(), chunk, chunk + (limit - out.size()));
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (rc == Z_STREAM_END) { ok = true; break; }
    if (rc != Z_OK) break;
    if (zs.avail_in == 0 && produced == 0) break;
  }
  inflateEnd(&zs);
  return ok;
}

}  // namespace

std::vector<TagRecord> SplitTags(std::span<const uint8_t> bytes, size_t baseOffset, std::string* warning) {
  std::vector<TagRecord> tags;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 2) {
      if (warning) *warning = "tag header cut short";
      break;
    }
    uint16_t codeAndLength = uint16_t(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
    TagRecord t;
    t.code = codeAndLength >> 6;
    size_t length = codeAndLength & 0x3F;
    if (length == 0x3F) {
      if (bytes.size() - pos < 4) {
        if (warning) *warning = "long tag header cut short";
        break;
      }
      length = uint32_t(bytes[pos]) | uint32_t(bytes[pos + 1]) << 8 | uint32_t(bytes[pos + 2]) << 16 |
               uint32_t(bytes[pos + 3]) << 24;
      pos += 4;
      t.longHeader = true;
    }
    if (length > bytes.size() - pos) {
      if (warning) *warning = "tag " + std::to_string(t.code) + " runs past the end of the movie";
      break;
    }
    t.offset = baseOffset + pos;
    t.length = length;
    pos += length;
    if (t.code == tag::End) return tags;
    tags.push_back(t);
  }
  if (warning && warning->empty()) *warning = "tag stream ends without an End tag";
  return tags;
}

SwfFile ReadSwfFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8) throw SwfError("not a movie: shorter than its header");
  bool compressed;
  if (bytes[0] == 'F' && bytes[1] == 'W' && bytes[2] == 'S') compressed = false;
  else if (bytes[0] == 'C' && bytes[1] == 'W' && bytes[2] == 'S') compressed = true;
  else if (bytes[0] == 'Z' && bytes[1] == 'W' && bytes[2] == 'S') throw SwfError("LZMA-compressed movies (ZWS) are not supported");
  else throw SwfError("not a movie: the signature is not FWS or CWS");

  SwfFile file;
  file.header.compressed = compressed;
  file.header.version = bytes[3];
  file.header.fileLength = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;

  if (compressed) {
    file.data.assign(bytes.begin(), bytes.begin() + 8);
    size_t limit = std::min<size_t>(std::max<uint32_t>(file.header.fileLength, 8), kMaxMovieLength);
    file.data.reserve(std::min<size_t>(limit, 64u * 1024 * 1024));
    if (!Inflate(bytes.subspan(8), file.data, limit)) file.warning = "compressed body is damaged or cut short";
  } else {
    // Trust the bytes we have, not the length field, for how far to read.
    size_t n = bytes.size();
    if (file.header.fileLength >= 8 && file.header.fileLength < n) n = file.header.fileLength;
    file.data.assign(bytes.begin(), bytes.begin() + n);
  }

  SwfBitReader r(std::span<const uint8_t>(file.data).subspan(8));
  try {
    file.header.frameSize = r.ReadRect();
    file.header.frameRate = r.U16();
    file.header.frameCount = r.U16();
  } catch (const SwfError&) {
    throw SwfError("not a movie: header cut short");
  }
  file.tagsOffset = 8 + r.Position();
  std::string warning;
  file.tags = SplitTags(std::span<const uint8_t>(file.data).subspan(file.tagsOffset), file.tagsOffset, &warning);
  if (file.warning.empty()) file.warning = warning;
  return file;
}

}  // namespace kestrun::player
