// The headless player end to end: a movie file on disk, scripted steps, the
// lines it prints and the pictures it writes.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MovieFixture.h"
#include "tools/swfplay/SwfPlay.h"

namespace kestrun::player::test {
namespace {

namespace fs = std::filesystem;

class SwfPlay : public ::testing::Test {
 protected:
  fs::path dir;
  std::ostringstream out, err;

  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("swfplay-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return (dir / name).string();
  }
  int Run(std::vector<std::string> args) { return swfplay::Run(args, out, err); }
};

// The acceptance movie: a button whose key-press condition (Enter) runs
// fscommand("exec", "vcommand:quit"); a compressed SWF 6 file.
std::vector<std::uint8_t> QuitOnEnterMovie() {
  swf::MovieWriter w(6, kStage, 12);
  std::uint16_t button = SquareButton(w, {OnCondition(13 << 9, Asm().GetUrl("FSCommand:exec", "vcommand:quit"))});
  w.PlaceNew(button, 1);
  w.Action(Asm().Push({"ready"}).Op(op::Trace).Op(op::Stop).Bytes());
  w.ShowFrame();
  return w.Finish(true);
}

TEST_F(SwfPlay, KeyPressConditionPrintsTheExactPair) {
  std::string movie = Write("quit.swf", QuitOnEnterMovie());
  ASSERT_EQ(Run({movie, "frames:2", "key:Enter", "frames:1"}), 0) << err.str();
  EXPECT_EQ(out.str(), "TRACE\tready\nFSCOMMAND\texec\tvcommand:quit\n");
}

TEST_F(SwfPlay, NoKeyNoCommand) {
  std::string movie = Write("quit.swf", QuitOnEnterMovie());
  ASSERT_EQ(Run({"--quiet-trace", movie, "seconds:1", "key:a", "click:10,10"}), 0) << err.str();
  EXPECT_EQ(out.str(), "");
}

TEST_F(SwfPlay, VariablesCallsAndFilesFromTheMoviesFolder) {
  swf::MovieWriter w(6, kStage, 12);
  w.Action(Asm().Push({"vars.txt", "_level0"}).GetUrl2(0x80).Bytes());
  w.ShowFrame();
  w.Label("report");
  w.Action(Asm().Push({"a="}).Push({"a"}).Op(op::GetVariable).Op(op::Add2).Op(op::Trace).Op(op::Stop).Bytes());
  w.ShowFrame();
  std::string movie = Write("m.swf", w.Finish(false));
  Write("vars.txt", {'a', '=', '4', '2'});
  ASSERT_EQ(Run({movie, "frames:1", "get:a", "set:b=x y", "get:b", "call:/,report"}), 0) << err.str();
  EXPECT_EQ(out.str(), "TRACE\ta=42\nVAR\ta\t42\nVAR\tb\tx y\nTRACE\ta=42\n");
}

TEST_F(SwfPlay, ShotWritesAPng) {
  swf::MovieWriter w(6, kStage, 12);
  w.SetBackground(Rgba{0, 0, 255, 255});
  w.PlaceNew(Square(w, 50), 1);
  w.ShowFrame();
  std::string movie = Write("m.swf", w.Finish(false));
  std::string png = (dir / "frame.png").string();
  ASSERT_EQ(Run({"--size", "100x75", movie, "shot:" + png}), 0) << err.str();
  std::ifstream f(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  auto be32 = [&](std::size_t at) { return bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]; };
  EXPECT_EQ(be32(16), 100);
  EXPECT_EQ(be32(20), 75);
}

TEST_F(SwfPlay, ErrorsHaveTheirExitCodes) {
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(Run({"--size", "0x0", "m.swf"}), 1);
  EXPECT_EQ(Run({(dir / "missing.swf").string()}), 2);
  EXPECT_EQ(Run({Write("text.swf", {'h', 'e', 'l', 'l', 'o'})}), 2);
  std::string movie = Write("quit.swf", QuitOnEnterMovie());
  EXPECT_EQ(Run({movie, "explode:now"}), 3);
  EXPECT_EQ(Run({movie, "key:NoSuchKey"}), 3);
  EXPECT_EQ(Run({movie, "click:1"}), 3);
}

TEST(SwfPlayKeys, NamesToVirtualKeys) {
  EXPECT_EQ(swfplay::VirtualKeyOf("Enter"), 13);
  EXPECT_EQ(swfplay::VirtualKeyOf("ArrowLeft"), 37);
  EXPECT_EQ(swfplay::VirtualKeyOf("a"), 'A');
  EXPECT_EQ(swfplay::VirtualKeyOf("#112"), 112);
  EXPECT_EQ(swfplay::VirtualKeyOf("F5"), 0x74);
  EXPECT_EQ(swfplay::VirtualKeyOf("Nope"), 0);
}

}  // namespace
}  // namespace kestrun::player::test
