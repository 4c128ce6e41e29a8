// projector-build's [skin] table: the skin file it assembles reads back as
// the pictures it was given, a bare scheme comes with one button file per
// button, inspect shows the skin, and faults name the manifest line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "src/Libshare/PWXExeAppender.h"
#include "shell/skins/BorderScheme.h"
#include "tools/projector-build/ProjectorBuild.h"

namespace kestrun::builder {
namespace {

namespace fs = std::filesystem;
namespace skins = shell::skins;
using ::testing::HasSubstr;

// Each test gets a fresh fixture, so a show.exe left by one test is never seen by another. The
// usual path is Build, which writes a manifest and runs the tool in-process, then Files, which
// unpacks the result into memory for the skin readers to parse.
class SkinManifestTest : public ::testing::Test {
 protected:
  SkinManifestTest() {
    static std::atomic<int> counter = 0;
    // The random number keeps test processes running at the same time apart, and the counter keeps
    // fixtures within one process apart.
    dir_ = fs::temp_directory_path() /
           ("kestrun-skin-manifest-" + std::to_string(std::random_device()()) + "-" + std::to_string(counter++));
    fs::create_directories(dir_);
    // Stub and movie are plain filler bytes. The movie also serves as the file that is not a BMP
    // in FaultsNameTheLine.
    Write("stub.exe", std::vector<std::uint8_t>(2000, 0x4D));
    Write("movie.swf", std::vector<std::uint8_t>(300, 0x46));
    // Top pieces share a height of 12 and bottom pieces a height of 6, so the frame fits together.
    // The sizes all differ, so a picture stored in the wrong place fails its comparison. short.bmp
    // is the top edge one row too low, 11 against 12.
    Picture("corner.bmp", skins::Picture(10, 12, 0xFFFF0000));
    Picture("top.bmp", skins::Picture(7, 12, 0xFF00FF00));
    Picture("corner-bottom.bmp", skins::Picture(10, 6, 0xFF0000FF));
    Picture("bottom.bmp", skins::Picture(5, 6, 0xFF00FFFF));
    Picture("side.bmp", skins::Picture(4, 9, 0xFFFFFF00));
    Picture("close.bmp", skins::Picture(16, 14, 0xFF808080));
    Picture("short.bmp", skins::Picture(7, 11, 0xFF00FF00));
  }
  ~SkinManifestTest() override {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the whole test run.
    fs::remove_all(dir_, ignored);
  }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Picture(const std::string& name, const skins::Picture& p) { Write(name, skins::EncodeBmp(p)); }
  int Build(const std::string& skinTable) {
    std::ofstream(dir_ / "manifest.toml", std::ios::binary)
        << "stub = \"stub.exe\"\nmovie = \"movie.swf\"\n" << skinTable;
    // Cleared on each call, so a test that builds repeatedly sees only the messages of the latest
    // run.
    out_.str(""), err_.str("");
    return RunProjectorBuild({(dir_ / "manifest.toml").string(), "-o", (dir_ / "show.exe").string()}, out_, err_);
  }
  // Tag -> bytes of every file in the projector.
  std::map<std::string, std::vector<std::uint8_t>> Files() {
    std::map<std::string, std::unique_ptr<TMemoryStream>> streams;
    TPWXExeAppender reader;
    reader.UseCurrentExeOnExtract = false;
    reader.ExeFile = (dir_ / "show.exe").string();
    // The callback gives each file its own stream, filed under its tag. The map owns the streams,
    // so the raw pointer handed to the appender stays valid until Extract is done. A repeated tag
    // would replace the earlier stream, so the result counts distinct tags.
    reader.OnExtractFile = [&](TPWXExeAppender& sender, std::string&, std::string&, bool&) {
      streams[sender.CurrentTag] = std::make_unique<TMemoryStream>();
      sender.TargetStream = streams[sender.CurrentTag].get();
    };
    reader.Extract("VuzIrada");
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (auto& [tag, stream] : streams) files[tag] = stream->Bytes();
    return files;
  }

  fs::path dir_;
  std::ostringstream out_, err_;
};

constexpr char kSkin[] =
    "[skin]\ncorner-top = \"corner.bmp\"\nedge-top = \"top.bmp\"\ncorner-bottom = \"corner-bottom.bmp\"\n"
    "edge-bottom = \"bottom.bmp\"\nedge-side = \"side.bmp\"\ntransparent-color = 0xFF00FF\ntolerance = 0x040404\n"
    "transparent = true\n";

TEST_F(SkinManifestTest, AssemblesASkinFileTheProjectorReads) {
  ASSERT_EQ(Build(std::string(kSkin) + "[skin.buttons]\nclose-hover = \"close.bmp\"\n"), 0) << err_.str();
  const auto files = Files();
  // Asserted rather than expected, because the at() below would throw on a missing tag.
  ASSERT_TRUE(files.count(":FrameScheme:"));
  skins::BorderScheme scheme;
  skins::ButtonSlots slots{};
  skins::ReadSkinFile(files.at(":FrameScheme:"), scheme, slots);
  EXPECT_EQ(scheme.cornerTop, skins::Picture(10, 12, 0xFFFF0000));
  EXPECT_EQ(scheme.edgeSide, skins::Picture(4, 9, 0xFFFFFF00));
  // kSkin names no background, so the picture must read back empty.
  EXPECT_TRUE(scheme.background.Empty());
  EXPECT_EQ(scheme.transparentColor, 0xFF00FFu);
  EXPECT_EQ(scheme.transparentColorTolerance, 0x040404u);
  EXPECT_TRUE(scheme.transparent);
  EXPECT_EQ(slots[skins::slot::CloseHover].className, "TBitmap");
  EXPECT_EQ(slots[skins::slot::CloseHover].picture, skins::Picture(16, 14, 0xFF808080));
  // A button the manifest leaves out keeps an empty class name.
  EXPECT_TRUE(slots[skins::slot::CloseNormal].className.empty());
  // The settings record asks for the skin to be worn.
  std::ostringstream inspected, errors;
  ASSERT_EQ(RunProjectorBuild({"inspect", (dir_ / "show.exe").string()}, inspected, errors), 0) << errors.str();
  EXPECT_THAT(inspected.str(), HasSubstr("UseFrameScheme = 1"));
  EXPECT_THAT(inspected.str(), HasSubstr("corner-top: 10 x 12"));
  EXPECT_THAT(inspected.str(), HasSubstr("slot 11 (close-hover): TBitmap 16 x 14"));
  EXPECT_THAT(inspected.str(), HasSubstr("transparent colour 0xFF00FF"));
}

TEST_F(SkinManifestTest, ABareSchemeComesWithOneFilePerButton) {
  // The format key goes ahead of the [skin.buttons] header; after it, TOML would take the key as a
  // button name.
  ASSERT_EQ(Build(std::string(kSkin) + "format = \"bsc\"\n[skin.buttons]\nminimize = \"close.bmp\"\n"), 0) << err_.str();
  const auto files = Files();
  ASSERT_TRUE(files.count(":FrameScheme:"));
  skins::ByteReader reader(files.at(":FrameScheme:"));
  skins::BorderScheme scheme;
  skins::ReadBorderScheme(reader, scheme);
  EXPECT_EQ(scheme.edgeTop, skins::Picture(7, 12, 0xFF00FF00));
  ASSERT_TRUE(files.count(":ButtonStream:000"));
  skins::ButtonSlot slot;
  skins::ReadButtonPictureFile(files.at(":ButtonStream:000"), slot);
  EXPECT_EQ(slot.picture, skins::Picture(16, 14, 0xFF808080));
  EXPECT_EQ(files.size(), 4u);  // settings, movie, scheme, one button
}

TEST_F(SkinManifestTest, FaultsNameTheLine) {
  const struct {
    std::string manifest;
    const char* where;
  } cases[] = {
      {std::string(kSkin) + "edge-corner = \"x.bmp\"\n", "manifest.toml:12: skin.edge-corner: unknown key"},
      {"[skin]\ncorner-top = \"missing.bmp\"\n", "manifest.toml:4: skin.corner-top: cannot read"},
      {"[skin]\ncorner-top = \"movie.swf\"\n", "manifest.toml:4: skin.corner-top: a frame picture must be a BMP"},
      {std::string(kSkin) + "[skin.buttons]\nclose-over = \"close.bmp\"\n", "skin.buttons.close-over: unknown button"},
      {std::string(kSkin) + "format = \"png\"\n", "manifest.toml:12: skin.format: expected"},
      {"[skin]\ncorner-top = \"corner.bmp\"\nedge-top = \"short.bmp\"\ncorner-bottom = \"corner-bottom.bmp\"\n"
       "edge-bottom = \"bottom.bmp\"\nedge-side = \"side.bmp\"\n",
       "skin: the frame pictures do not fit together"},
      {std::string(kSkin) + "[[files]]\npath = \"top.bmp\"\nkind = \"frame-scheme\"\n",
       "skin: a [skin] table and a frame-scheme file cannot both be given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Build(c.manifest), 1) << c.manifest;
    EXPECT_THAT(err_.str(), HasSubstr(c.where)) << err_.str();
    // All cases share one directory and none may succeed, so a projector found here was written by
    // a failed build.
    EXPECT_FALSE(fs::exists(dir_ / "show.exe")) << c.manifest;
  }
}

}  // namespace
}  // namespace kestrun::builder
