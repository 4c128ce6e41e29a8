#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>

#include "host/MovieHeader.h"
#include "host/install/InstallationRules.h"

using namespace kestrun::host::install;

namespace {

// Files in memory; `locked` names refuse to be written.
class MemoryTempFiles final : public TempFileSystem {
 public:
  bool Exists(const std::string& path) override { return files.count(path) > 0; }
  std::optional<std::string> Read(const std::string& path) override {
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }
  bool CreateNew(const std::string& path, std::string_view contents) override {
    ++writes;
    if (files.count(path) || locked.count(path)) return false;
    files[path] = std::string(contents);
    return true;
  }
  bool CreateFolder(const std::string& path) override {
    folders.insert(path);
    return true;
  }

  std::map<std::string, std::string> files;
  std::set<std::string> locked, folders;
  int writes = 0;
};

TEST(UniqueTempFile, TakesTheFirstFreeNumber) {
  MemoryTempFiles fs;
  EXPECT_EQ(WriteUniqueTempFile(fs, "C:\\Temp\\", kDownloadPagePattern, "page"),
            std::optional<std::string>("C:\\Temp\\InstTheLatestFlashActiveX1.htm"));
  EXPECT_EQ(fs.files.at("C:\\Temp\\InstTheLatestFlashActiveX1.htm"), "page");
}

TEST(UniqueTempFile, ReusesAFileWithTheSameContentsAndNeverOverwritesAnother) {
  MemoryTempFiles fs;
  fs.files["C:\\Temp\\Success1.swf"] = "someone else's";
  fs.files["C:\\Temp\\Success2.swf"] = "ours";
  EXPECT_EQ(WriteUniqueTempFile(fs, "C:\\Temp\\", kSuccessMoviePattern, "ours"),
            std::optional<std::string>("C:\\Temp\\Success2.swf"));
  EXPECT_EQ(fs.writes, 0);
  EXPECT_EQ(WriteUniqueTempFile(fs, "C:\\Temp\\", kSuccessMoviePattern, "new"),
            std::optional<std::string>("C:\\Temp\\Success3.swf"));
  EXPECT_EQ(fs.files.at("C:\\Temp\\Success1.swf"), "someone else's");
  EXPECT_EQ(fs.files.at("C:\\Temp\\Success2.swf"), "ours");
}

TEST(UniqueTempFile, TwoProjectorsNeedingThePageShareIt) {
  MemoryTempFiles fs;
  const auto first = WriteUniqueTempFile(fs, "C:\\Temp\\", kDownloadPagePattern, DownloadPageText("Success1.swf"));
  const auto second = WriteUniqueTempFile(fs, "C:\\Temp\\", kDownloadPagePattern, DownloadPageText("Success1.swf"));
  EXPECT_EQ(first, second);
  EXPECT_EQ(fs.files.size(), 1u);
}

TEST(UniqueTempFile, TheControlGetsANumberedFolderAndKeepsItsModuleName) {
  MemoryTempFiles fs;
  fs.files["C:\\Temp\\KestrunPlayer1\\Flash.ocx"] = "an older control";
  EXPECT_EQ(WriteUniqueTempFile(fs, "C:\\Temp\\", kPlayerControlPattern, "control"),
            std::optional<std::string>("C:\\Temp\\KestrunPlayer2\\Flash.ocx"));
  EXPECT_TRUE(fs.folders.count("C:\\Temp\\KestrunPlayer2"));
}

TEST(UniqueTempFile, AFileThatCannotBeWrittenIsPassedOverAndTheSearchEnds) {
  MemoryTempFiles fs;
  fs.locked.insert("C:\\Temp\\Success1.swf");
  EXPECT_EQ(WriteUniqueTempFile(fs, "C:\\Temp\\", kSuccessMoviePattern, "m"),
            std::optional<std::string>("C:\\Temp\\Success2.swf"));
  MemoryTempFiles full;
  for (int n = 1; n <= kMaxNumberedNames; ++n) full.files["T\\Success" + std::to_string(n) + ".swf"] = "other";
  EXPECT_EQ(WriteUniqueTempFile(full, "T\\", kSuccessMoviePattern, "m"), std::nullopt);
}

struct PromptCase {
  const char* prompt;
  std::uint32_t version;
  const char* text;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << '"' << c.prompt << '"'; }

class Prompts : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompts, GetTheMoviesVersion) {
  EXPECT_EQ(FormatVersionPrompt(GetParam().prompt, GetParam().version), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Install, Prompts,
    ::testing::Values(PromptCase{"This movie needs Flash %d. Install it?", 6, "This movie needs Flash 6. Install it?"},
                      PromptCase{"No number here", 8, "No number here"},
                      PromptCase{"%d and %d", 7, "7 and 7"}, PromptCase{"100%% sure? %d", 9, "100% sure? 9"},
                      PromptCase{"%s %x %", 5, "%s %x %"}, PromptCase{"", 5, ""}));

TEST(DownloadPage, IsThePiecesJoinedAsTheyAre) {
  EXPECT_EQ(DownloadPageText("Success1.swf", "http://example.invalid/player.cab"),
            "<HTML>\r\n"
            "<OBJECT classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\""
            "codebase=\"http://example.invalid/player.cab#version=77,0,99,0\""
            "WIDTH=\"550\" HEIGHT=\"400\" id=\"success loading flash\"><PARAM NAME=movie VALUE=\"Success1.swf\"> "
            "<PARAM NAME=quality VALUE=high>\r\n"
            "<PARAM NAME=bgcolor VALUE=#FFFFFF>\r\n"
            "</OBJECT></HTML>");
}

TEST(DownloadPage, APathWithASpaceIsQuoted) {
  EXPECT_EQ(QuotedWhenSpaced("C:\\Temp\\InstTheLatestFlashActiveX1.htm"), "C:\\Temp\\InstTheLatestFlashActiveX1.htm");
  EXPECT_EQ(QuotedWhenSpaced("C:\\Documents and Settings\\u\\Temp\\I1.htm"),
            "\"C:\\Documents and Settings\\u\\Temp\\I1.htm\"");
}

TEST(SuccessMovie, IsAnUncompressedVersion6MovieOf795BytesOnWhite) {
  const std::vector<std::uint8_t> movie = SuccessMovie();
  ASSERT_EQ(movie.size(), 795u);
  EXPECT_EQ(std::string(movie.begin(), movie.begin() + 3), "FWS");
  EXPECT_EQ(movie[3], 6);
  EXPECT_EQ(movie[4] | (movie[5] << 8) | (movie[6] << 16) | (movie[7] << 24), 795);
  const auto header = kestrun::host::ReadMovieHeader(movie.data(), movie.size());
  EXPECT_EQ(header.version, 6u);
  EXPECT_EQ(header.xMax - header.xMin, 11000u);
  EXPECT_EQ(header.yMax - header.yMin, 8000u);
  EXPECT_EQ(header.backgroundColour & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(movie[movie.size() - 1], 0);
  EXPECT_EQ(movie[movie.size() - 2], 0);
}

}  // namespace
