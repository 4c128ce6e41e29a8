// What a projector's movie reads through the host's file service, watched
// from outside: a file another program puts with WM_COPYDATA (dwData 111)
// while the movie keeps loading it, malformed or foreign blocks that must
// store nothing, the "EngineVars.txt" the projector puts itself, and a
// "%mydoc%" name that goes to the user's documents folder on disk even when
// an in-memory file has the same name. And what the host's drawing fix-ups
// make of the player's coloured device text in a per-pixel-alpha window.
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "Win32Wait.h"
#include "e2e/Projector.h"
#include "e2e/UnderWindow.h"
#include "e2e/Screenshot.h"
#include "tools/swf/SwfWriter.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::HexBytes;
using kestrun::e2e::LoadVariablesAction;
using kestrun::e2e::RegistryString;
using kestrun::e2e::ReportAction;
using kestrun::e2e::CaptureScreen;
using kestrun::e2e::Rgb;

using HostFiles = kestrun::e2e::ProjectorTest;

constexpr ULONG_PTR kPutFile = 111;

// The put block: u32 name length, name, u32 contents length, contents
// (little-endian), written out here as another program would.
std::string Block(std::uint32_t nameLength, const std::string& name, std::uint32_t contentsLength,
                  const std::string& contents) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((nameLength >> (8 * i)) & 0xFF));
  out += name;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((contentsLength >> (8 * i)) & 0xFF));
  out += contents;
  return out;
}

std::string Block(const std::string& name, const std::string& contents) {
  return Block(static_cast<std::uint32_t>(name.size()), name, static_cast<std::uint32_t>(contents.size()), contents);
}

// Sends the block from this process and returns the answer (-1: no answer).
LRESULT SendBlock(HWND window, ULONG_PTR kind, const std::string& block) {
  COPYDATASTRUCT data{};
  data.dwData = kind;
  data.cbData = static_cast<DWORD>(block.size());
  data.lpData = const_cast<char*>(block.data());
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                           &answer))
    return -1;
  return static_cast<LRESULT>(answer);
}

// "action bytes" for n = n + 1 (the old numeric Add, so "0" counts as 0).
std::string CountAction(const std::string& variable) {
  return "action bytes " + HexBytes(kestrun::swf::ActionBuilder()
                                        .PushString(variable)
                                        .PushString(variable)
                                        .GetVariable()
                                        .PushNumber(1)
                                        .Op(0x0A)
                                        .SetVariable()
                                        .Bytes());
}

// The movie's report "<passes>-<what it read>", split; passes -1 while there
// is none.
struct Report {
  int passes = -1;
  std::string read;
};

Report ReadReport(const std::string& value) {
  Report report;
  const auto text = RegistryString(value);
  const auto dash = text ? text->find('-') : std::string::npos;
  if (dash == std::string::npos || dash == 0) return report;
  report.passes = std::atoi(text->substr(0, dash).c_str());
  report.read = text->substr(dash + 1);
  return report;
}

// Another program puts "kestrun-copied.txt" while the movie, again and again,
// loads variables from it and reports the count of its passes and the value
// of `secret`. Blocks whose lengths run past cbData, and blocks of another
// kind, are answered 0 and the movie never sees them; a good block is
// answered 1 and read on the next pass, and a second put replaces it.
TEST_F(HostFiles, AFilePutByAnotherProgramWithCopyDataIsLoadedByTheMovie) {
  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\naction set \"n\" \"0\"\nshow\n" +
      LoadVariablesAction("kestrun-copied.txt", "_root") + "\nshow\nshow\n" + CountAction("n") + "\n" +
      ReportAction("copied", {"n", "secret"}) + "\nshow\naction gotoAndPlay 2\nshow\n";
  const std::string exe = Build("copydata", movie, "OpaqueWindow = 1\nPlayAtStart = 1\nLoopMovie = 1");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(kestrun::testing::WaitFor([] { return ReadReport("copied").passes >= 0; }, 20s))
      << "the movie does not report";
  EXPECT_EQ(ReadReport("copied").read, "") << "nothing put yet";

  const std::string name = "kestrun-copied.txt", forged = "secret=forged";
  const struct {
    const char* what;
    ULONG_PTR kind;
    std::string block;
  } refused[] = {
      {"name length past the end", kPutFile, Block(0x7FFFFFF0, name, 13, forged)},
      {"contents length past the end", kPutFile, Block(18, name, 14, forged)},
      {"contents length missing", kPutFile, Block(name, "").substr(0, 4 + name.size() + 2)},
      {"name length cut short", kPutFile, std::string("\x12\x00", 2)},
      {"another kind of block", 112, Block(name, forged)},
  };
  for (const auto& r : refused) EXPECT_EQ(SendBlock(window, r.kind, r.block), 0) << r.what;
  // Two more passes of loading: the file must still be missing.
  const int after = ReadReport("copied").passes;
  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return ReadReport("copied").passes >= after + 2; }, 20s));
  EXPECT_EQ(ReadReport("copied").read, "") << "a refused block was stored";

  EXPECT_EQ(SendBlock(window, kPutFile, Block(name, "secret=from-another-program&other=1")), 1);
  EXPECT_TRUE(kestrun::testing::WaitFor(
      [] { return ReadReport("copied").read == "from-another-program"; }, 20s))
      << "the movie read: " << ReadReport("copied").read;
  // A put of the same name, in another letter case, replaces the contents.
  EXPECT_EQ(SendBlock(window, kPutFile, Block("KESTRUN-Copied.TXT", "secret=replaced")), 1);
  EXPECT_TRUE(kestrun::testing::WaitFor([] { return ReadReport("copied").read == "replaced"; }, 20s))
      << "the movie read: " << ReadReport("copied").read;

  CloseAndExpectCleanExit(window);
}

// A file the test writes into the user's documents folder as the projector
// sees it (same prefix, same user), removed again at the end.
class DocumentsFile {
 public:
  DocumentsFile(const std::string& name, const std::string& contents) {
    char folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder))) return;
    CreateDirectoryA(folder, nullptr);
    path_ = std::string(folder) + "\\" + name;
    kestrun::e2e::WriteText(path_, contents);
  }
  ~DocumentsFile() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The movie loads "EngineVars.txt" (put by the projector itself, never on
// disk) and "%mydoc%\<name>", where both the documents folder and the
// in-memory table hold a file of that name: the macro names the disk file,
// so the movie gets diskNotes and not memoryNotes.
TEST_F(HostFiles, MovieReadsEngineVarsAndAMyDocFileFromDiskBesideAnInMemoryNamesake) {
  // Wine may link the documents folder to a home folder other prefixes share.
  const std::string name = "kestrun-host-files-notes-" + std::to_string(GetCurrentProcessId()) + ".txt";
  DocumentsFile onDisk(name, "diskNotes=on-disk");
  ASSERT_FALSE(onDisk.Path().empty()) << "no documents folder";
  ASSERT_TRUE(kestrun::e2e::Exists(onDisk.Path()));

  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\nshow\n" +
      LoadVariablesAction("EngineVars.txt", "_root") + "\nshow\n" +
      LoadVariablesAction("%mydoc%\\" + name, "_root") + "\nshow\nshow\n" +
      ReportAction("files", {"EnginePresent", "diskNotes", "memoryNotes"}) + "\nshow\naction gotoAndPlay 2\nshow\n";
  const std::string exe = Build("files", movie, "OpaqueWindow = 1\nPlayAtStart = 1\nLoopMovie = 1",
                                {{name, "memoryNotes=in-memory"}});
  ASSERT_FALSE(exe.empty());
  DeleteFileA((folder_ + "\\input\\" + name).c_str());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(kestrun::testing::WaitFor(
      [] { return RegistryString("files") == std::optional<std::string>("1-on-disk-"); }, 20s))
      << "the movie read: " << RegistryString("files").value_or("(nothing)");
  std::vector<std::string> strays;
  for (const std::string& f : {folder_ + "\\EngineVars.txt", folder_ + "\\input\\EngineVars.txt"})
    if (kestrun::e2e::Exists(f)) strays.push_back(f);
  EXPECT_TRUE(strays.empty()) << "EngineVars.txt written to disk: " << strays.front();

  CloseAndExpectCleanExit(window);
}


using HostDrawing = kestrun::e2e::ProjectorTest;

// Red device text on the transparent stage of a per-pixel-alpha window, over
// a green window: the text shows red, and its anti-aliased edges are partly
// covered red (mixed with the green below where the display blends layered
// windows; a display without a compositor shows them at their premultiplied
// strength), never red paled towards white (blue stays low).
TEST_F(HostDrawing, ColouredDeviceTextKeepsItsColourAtTheEdges) {
  // A green window under the projector, filling the screen.
  kestrun::e2e::UnderWindow below(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  ASSERT_NE(below.Window(), nullptr);
  const std::string movie =
      "movie version=6 width=240 height=160 rate=20 background=#ffffff\n"
      "text word 10 30 220 100 size=60 color=#ff0000 readonly noselect \"WAVE\"\n"
      "place word depth=1\nshow\nshow\n";
  const std::string exe = Build("redtext", movie, "UseLayeredWindow = 1\nOpaqueWindow = 0\nPlayAtStart = 1\n"
                                "LoopMovie = 1\nHorizontalPlacement = 2\nVerticalPlacement = 2");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  ASSERT_EQ(bounds.right - bounds.left, 240);

  const auto isRed = [](const Rgb& p) { return p.r > 200 && p.g < 40 && p.b < 40; };
  std::optional<kestrun::e2e::Screenshot> shot;
  int red = 0;
  ASSERT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        shot = CaptureScreen(kestrun::e2e::BuildUnixPath("e2e-host-drawing-redtext"), &bounds);
        red = 0;
        if (shot)
          for (const Rgb& p : shot->pixels) red += isRed(p);
        return red > 300;
      },
      20s))
      << "red text shown: " << red << " pixels";
  const Rgb corner = shot->At(3, 3);
  EXPECT_TRUE(corner.g > 150 && corner.r < 40 && corner.b < 40) << "the green window shows beside the text";
  int edges = 0, paled = 0;
  for (const Rgb& p : shot->pixels) {
    if (p.r < 20) continue;  // the green below
    if (p.b >= 40) ++paled;
    if (!isRed(p)) ++edges;
  }
  EXPECT_EQ(paled, 0) << "edge pixels blended with white";
  EXPECT_GT(edges, 50) << "anti-aliased edges";

  CloseAndExpectCleanExit(window);
}

}  // namespace
