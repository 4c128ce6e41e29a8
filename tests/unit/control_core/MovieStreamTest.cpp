// The stream layout a host hands to IPersistStreamInit::Load.
#include <gtest/gtest.h>

#include <vector>

#include "player/control/MovieStream.h"

namespace kestrun::control {
namespace {

// Taking int lets character and number literals mix in one list without narrowing errors; each
// value is cut to its low byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The length is the one the parser must report, which is 0 for each case that expects an error.
struct HeaderCase {
  const char* name;
  std::vector<std::uint8_t> header;
  MovieStreamError error;
  std::uint32_t length;
};

class MovieStreamHeaderCase : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MovieStreamHeaderCase, ParsesOrNamesTheFault) {
  const auto& c = GetParam();
  const MovieStreamHeader parsed = ParseMovieStreamHeader(c.header);
  EXPECT_EQ(parsed.error, c.error);
  EXPECT_EQ(parsed.movieBytes, c.length);
}

// The length follows the magic in little-endian order, so 0x20, 0x01, 0, 0 reads as 0x120, or 288
// bytes. Zero is accepted as an empty movie, but 7 is refused because a movie's own header takes 8
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Control, MovieStreamHeaderCase,
    ::testing::Values(HeaderCase{"Valid", Bytes({0x66, 0x55, 0x66, 0x55, 0x20, 0x01, 0, 0}), MovieStreamError::None, 0x120},
                      HeaderCase{"EmptyMovie", Bytes({0x66, 0x55, 0x66, 0x55, 0, 0, 0, 0}), MovieStreamError::None, 0},
                      HeaderCase{"WrongMagic", Bytes({0x55, 0x66, 0x55, 0x66, 0x20, 0, 0, 0}), MovieStreamError::BadMagic, 0},
                      HeaderCase{"TooShortForAMovie", Bytes({0x66, 0x55, 0x66, 0x55, 7, 0, 0, 0}), MovieStreamError::BadLength, 0},
                      HeaderCase{"AbsurdLength", Bytes({0x66, 0x55, 0x66, 0x55, 0xFF, 0xFF, 0xFF, 0xFF}), MovieStreamError::BadLength, 0},
                      HeaderCase{"Truncated", Bytes({0x66, 0x55, 0x66}), MovieStreamError::Truncated, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading back alone would miss a mistake shared by writer and parser, so the magic is also
// compared as literal bytes. The movie must follow unchanged after the 8 bytes of header.
TEST(ControlMovieStream, BuildWritesMagicLengthAndTheBytesThatParseBack) {
  const auto movie = Bytes({'F', 'W', 'S', 6, 30, 0, 0, 0, 0x50, 0, 0, 0});
  const auto stream = BuildMovieStream(movie);
  ASSERT_EQ(stream.size(), movie.size() + 8);
  EXPECT_EQ(Bytes({0x66, 0x55, 0x66, 0x55}), std::vector<std::uint8_t>(stream.begin(), stream.begin() + 4));
  const MovieStreamHeader parsed = ParseMovieStreamHeader(stream);
  EXPECT_EQ(parsed.error, MovieStreamError::None);
  EXPECT_EQ(parsed.movieBytes, movie.size());
  EXPECT_EQ(movie, std::vector<std::uint8_t>(stream.begin() + 8, stream.end()));
}

// Only the three letters decide between the full-length samples, whatever the version byte says.
// The last sample has the right letters but is refused for being too short.
TEST(ControlMovieStream, SignatureAcceptsPlainAndCompressedMoviesOnly) {
  EXPECT_TRUE(HasMovieSignature(Bytes({'F', 'W', 'S', 6, 0, 0, 0, 0})));
  EXPECT_TRUE(HasMovieSignature(Bytes({'C', 'W', 'S', 10, 0, 0, 0, 0})));
  EXPECT_FALSE(HasMovieSignature(Bytes({'Z', 'W', 'S', 13, 0, 0, 0, 0})));
  EXPECT_FALSE(HasMovieSignature(Bytes({'F', 'W', 'X', 6, 0, 0, 0, 0})));
  EXPECT_FALSE(HasMovieSignature(Bytes({'F', 'W', 'S'})));
}

}  // namespace
}  // namespace kestrun::control
