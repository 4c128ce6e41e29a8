/*
 * Converts between a raw movie and its stream form, a header of two 32-bit numbers followed by the
 * movie bytes. Parsing looks at the header alone, so the byte count is known before the body is
 * read; the signature check is a separate step on the body. Building writes the same magic and
 * count in the same byte order, so both sides must change together.
 */
#include "player/control/MovieStream.h"

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

std::uint32_t ReadLittleEndian32(const std::uint8_t* bytes) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
  // sign bit of an int.
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::string_view MovieStreamErrorText(MovieStreamError error) {
  switch (error) {
    case MovieStreamError::None: return "no error";
    case MovieStreamError::BadMagic: return "the stream does not start with the movie stream magic";
    case MovieStreamError::BadLength: return "the movie length in the stream header is out of range";
    case MovieStreamError::Truncated: return "the stream ends before the movie does";
    case MovieStreamError::NotAMovie: return "the stream does not hold an FWS or CWS movie";
  }
  return "unknown error";
}

// A length of 0 passes as well as 8 up to kMaxMovieBytes; 1 to 7 gives BadLength. On error
// movieBytes stays 0, so error has to be checked first.
MovieStreamHeader ParseMovieStreamHeader(std::span<const std::uint8_t> header) {
  MovieStreamHeader result;
  if (header.size() < kMovieStreamHeaderSize) {
    result.error = MovieStreamError::Truncated;
    return result;
  }
  if (ReadLittleEndian32(header.data()) != kMovieStreamMagic) {
    result.error = MovieStreamError::BadMagic;
    return result;
  }
  const std::uint32_t length = ReadLittleEndian32(header.data() + 4);
  // The smallest movie is its 8-byte file header plus the frame header.
  if ((length != 0 && length < 8) || length > kMaxMovieBytes) {
    result.error = MovieStreamError::BadLength;
    return result;
  }
  result.movieBytes = length;
  return result;
}

bool HasMovieSignature(std::span<const std::uint8_t> movie) {
  if (movie.size() < 8) return false;
  return (movie[0] == 'F' || movie[0] == 'C') && movie[1] == 'W' && movie[2] == 'S';
}

// Checks neither size nor signature: an empty span gives a bare header with count 0, which
// ParseMovieStreamHeader accepts.
std::vector<std::uint8_t> BuildMovieStream(std::span<const std::uint8_t> movie) {
  std::vector<std::uint8_t> out;
  out.reserve(kMovieStreamHeaderSize + movie.size());
  AppendLittleEndian32(out, kMovieStreamMagic);
  AppendLittleEndian32(out, static_cast<std::uint32_t>(movie.size()));
  out.insert(out.end(), movie.begin(), movie.end());
  return out;
}

}  // namespace kestrun::control
