// The differential suite: every movie of FidelityMovies() played by the
// headless player must print the lines recorded from the reference player.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FidelityMovies.h"
#include "tools/swfplay/SwfPlay.h"

namespace kestrun::fidelity {

// Generated from expected/*.txt: the recorded lines of each movie.
const std::string* ExpectedLines(const std::string& name);

namespace {

namespace fs = std::filesystem;

// Comment lines ("# ...") explain a correction; they are not output.
std::string WithoutComments(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (!line.starts_with("#")) out += line + "\n";
  return out;
}

class Fidelity : public ::testing::TestWithParam<FidelityMovie> {};

TEST_P(Fidelity, PrintsWhatTheReferencePlayerPrints) {
  const FidelityMovie& movie = GetParam();
  const std::string* expected = ExpectedLines(movie.name);
  ASSERT_NE(expected, nullptr) << "no expected/" << movie.name << ".txt";
  if (!movie.openGap.empty()) GTEST_SKIP() << "the player does not do this yet: " << movie.openGap;
  fs::path file = fs::temp_directory_path() / ("kestrun-fidelity-" + movie.name + ".swf");
  {
    std::vector<std::uint8_t> bytes = movie.build();
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<std::string> args{file.string()};
  // Without steps the oracle plays about three seconds: as many frames as
  // these movies have, and more.
  if (movie.steps.empty()) args.push_back("frames:40");
  args.insert(args.end(), movie.steps.begin(), movie.steps.end());
  std::ostringstream out, err;
  int rc = swfplay::Run(args, out, err);
  std::error_code ec;
  fs::remove(file, ec);
  ASSERT_EQ(rc, 0) << err.str();
  EXPECT_EQ(out.str(), WithoutComments(*expected));
}

INSTANTIATE_TEST_SUITE_P(Movies, Fidelity, ::testing::ValuesIn(FidelityMovies()),
                         [](const ::testing::TestParamInfo<FidelityMovie>& info) { return info.param.name; });

}  // namespace
}  // namespace kestrun::fidelity
