#include "player/control/FirstFrameVariables.h"

#include <zlib.h>

#include "player/control/ControlContract.h"

namespace kestrun::control {
namespace {

constexpr std::uint16_t kFileAttributesTag = 69;
constexpr std::uint16_t kDoActionTag = 12;
constexpr std::uint8_t kActionPush = 0x96;
constexpr std::uint8_t kActionSetVariable = 0x1D;

std::uint32_t ReadLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteLittleEndian32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// UTF-8 to Latin-1 for old movies; characters beyond it become '?'.
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t code = c;
    std::size_t length = 1;
    if (c >= 0xF0) {
      length = 4;
    } else if (c >= 0xE0) {
      length = 3;
    } else if (c >= 0xC0) {
      length = 2;
      if (i + 1 < utf8.size()) code = (c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
    }
    out += (length == 1 || (length == 2 && code <= 0xFF)) ? static_cast<char>(code) : '?';
    i += length;
  }
  return out;
}

// The uncompressed movie: "FWS", the version, the length field, the body.
std::optional<std::vector<std::uint8_t>> Uncompressed(std::span<const std::uint8_t> movie) {
  if (movie.size() < 8 || movie[1] != 'W' || movie[2] != 'S') return std::nullopt;
  const std::uint32_t total = ReadLittleEndian32(movie.data() + 4);
  if (movie[0] == 'F') {
    return std::vector<std::uint8_t>(movie.begin(), movie.end());
  }
  if (movie[0] != 'C' || total < 8 || total > kMaxMovieBytes) return std::nullopt;
  std::vector<std::uint8_t> out(total);
  std::copy(movie.begin(), movie.begin() + 8, out.begin());
  out[0] = 'F';
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(movie.data() + 8);
  stream.avail_in = static_cast<uInt>(movie.size() - 8);
  stream.next_out = out.data() + 8;
  stream.avail_out = static_cast<uInt>(total - 8);
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END && status != Z_OK && status != Z_BUF_ERROR) return std::nullopt;
  out.resize(8 + produced);
  return out;
}

// Offset of the first tag: after the stage rectangle, frame rate and count.
std::optional<std::size_t> FirstTagOffset(const std::vector<std::uint8_t>& movie) {
  if (movie.size() < 9) return std::nullopt;
  const int bits = movie[8] >> 3;
  const std::size_t rectBytes = (5 + 4 * static_cast<std::size_t>(bits) + 7) / 8;
  const std::size_t offset = 8 + rectBytes + 4;
  if (offset > movie.size()) return std::nullopt;
  return offset;
}

std::vector<std::uint8_t> ActionBlock(const std::vector<std::pair<std::string, std::string>>& variables, bool latin1) {
  std::vector<std::uint8_t> actions;
  for (const auto& [path, value] : variables) {
    const std::string name = latin1 ? ToLatin1(path) : path;
    const std::string text = latin1 ? ToLatin1(value) : value;
    const std::size_t length = 1 + name.size() + 1 + 1 + text.size() + 1;
    if (length > 0xFFFF) continue;
    actions.push_back(kActionPush);
    actions.push_back(static_cast<std::uint8_t>(length));
    actions.push_back(static_cast<std::uint8_t>(length >> 8));
    actions.push_back(0);  // string
    actions.insert(actions.end(), name.begin(), name.end());
    actions.push_back(0);
    actions.push_back(0);
    actions.insert(actions.end(), text.begin(), text.end());
    actions.push_back(0);
    actions.push_back(kActionSetVariable);
  }
  actions.push_back(0);  // end of the actions
  return actions;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> WithFirstFrameVariables(
    std::span<const std::uint8_t> movie, const std::vector<std::pair<std::string, std::string>>& variables) {
  auto plain = Uncompressed(movie);
  if (!plain) return std::nullopt;
  auto at = FirstTagOffset(*plain);
  if (!at) return std::nullopt;
  // FileAttributes must stay the first tag.
  if (*at + 2 <= plain->size()) {
    const std::uint16_t header = static_cast<std::uint16_t>((*plain)[*at] | (*plain)[*at + 1] << 8);
    if ((header >> 6) == kFileAttributesTag) {
      std::size_t length = header & 0x3F;
      std::size_t headerSize = 2;
      if (length == 0x3F) {
        if (*at + 6 > plain->size()) return std::nullopt;
        length = ReadLittleEndian32(plain->data() + *at + 2);
        headerSize = 6;
      }
      if (length > plain->size() - *at - headerSize) return std::nullopt;
      *at += headerSize + length;
    }
  }
  const std::vector<std::uint8_t> actions = ActionBlock(variables, (*plain)[3] <= 5);
  std::vector<std::uint8_t> tag;
  tag.push_back(static_cast<std::uint8_t>((kDoActionTag << 6 | 0x3F) & 0xFF));
  tag.push_back(static_cast<std::uint8_t>((kDoActionTag << 6 | 0x3F) >> 8));
  tag.resize(6);
  WriteLittleEndian32(tag.data() + 2, static_cast<std::uint32_t>(actions.size()));
  tag.insert(tag.end(), actions.begin(), actions.end());
  if (plain->size() + tag.size() > kMaxMovieBytes) return std::nullopt;
  plain->insert(plain->begin() + static_cast<std::ptrdiff_t>(*at), tag.begin(), tag.end());
  WriteLittleEndian32(plain->data() + 4, static_cast<std::uint32_t>(plain->size()));
  return plain;
}

}  // namespace kestrun::control
