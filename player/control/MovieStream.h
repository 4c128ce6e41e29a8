// The byte layout IPersistStreamInit::Load accepts: magic 0x55665566, a
// 32-bit little-endian byte count, then that many bytes of an "FWS" or "CWS"
// movie. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "player/contract/ControlContract.h"

namespace kestrun::control {

enum class MovieStreamError { None, BadMagic, BadLength, Truncated, NotAMovie };

std::string_view MovieStreamErrorText(MovieStreamError error);

// Reads the 8 header bytes; gives the movie's byte count or why the header is bad.
struct MovieStreamHeader {
  std::uint32_t movieBytes = 0;
  MovieStreamError error = MovieStreamError::None;
};
MovieStreamHeader ParseMovieStreamHeader(std::span<const std::uint8_t> header);

// True for bytes that start like a movie file ("FWS" or "CWS" and a version byte).
bool HasMovieSignature(std::span<const std::uint8_t> movie);

// The stream layout for `movie` (what Save writes and Load reads back).
std::vector<std::uint8_t> BuildMovieStream(std::span<const std::uint8_t> movie);

}  // namespace kestrun::control
