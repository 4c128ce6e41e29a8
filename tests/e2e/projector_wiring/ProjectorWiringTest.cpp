// Projectors built with projector-build playing their movies through the
// real Flash.ocx (registered in this suite's private prefix): the movie
// drives its window and the registry through FSCommand and reads the
// answers from memory; the demo projector plays from memory, shows its
// device text in per-pixel-alpha mode, takes clicks where it paints and lets
// them through elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "Win32Wait.h"
#include "e2e/Process.h"
#include "e2e/Projector.h"
#include "e2e/UnderWindow.h"
#include "e2e/Screenshot.h"
#include "e2e/Windows.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::BuildPath;
using kestrun::e2e::CaptureScreen;
using kestrun::e2e::Click;
using kestrun::e2e::Exists;
using kestrun::e2e::LoadVariablesAction;
using kestrun::e2e::RegistryDword;
using kestrun::e2e::RegistryString;
using kestrun::e2e::ReportAction;
using kestrun::e2e::Rgb;
using kestrun::e2e::Screenshot;

// Every file below `folder` whose name ends in `suffix` (any letter case).
void FindFiles(const std::string& folder, const std::string& suffix, std::vector<std::string>& found) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FindFiles(path, suffix, found);
    } else if (name.size() >= suffix.size() &&
               _stricmp(name.substr(name.size() - suffix.size()).c_str(), suffix.c_str()) == 0) {
      found.push_back(path);
    }
  } while (FindNextFileA(search, &data));
  FindClose(search);
}

bool IsOrange(const Rgb& p) { return p.r > 180 && p.g > 40 && p.g < 230 && p.b < 120; }

using ProjectorWiring = kestrun::e2e::ProjectorTest;

// The movie moves its window, stores a DWORD, asks for it back and reads the
// answer from "ReadReg.txt" with loadVariables; it reports what it read by
// writing it into the registry. The commands run in the first frame, as an
// author writes them: the move must survive the window's placement at show.
TEST_F(ProjectorWiring, MovieMovesItsWindowAndReadsTheRegistryBackThroughReadRegTxt) {
  const std::string key = std::string("HKEY_CURRENT_USER\\\\") + "Software\\\\KestrunTest\\\\w";
  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\n"
      "action fscommand \"fas.win.setxy\" \"10,20\"; "
      "fscommand \"exec\" \"vcommand:writereg:INT:" + key + "=12\"; "
      "fscommand \"exec\" \"vcommand:readreg:INT:" + key + "\"\n"
      "show\n" +
      LoadVariablesAction("ReadReg.txt", "_root") + "\nshow\nshow\n" +
      ReportAction("report", {"RegFound", "RegValue"}) + "\nshow\naction gotoAndPlay 2\nshow\n";
  const std::string exe = Build("registry", movie, "OpaqueWindow = 1\nPlayAtStart = 1\nLoopMovie = 1");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(kestrun::testing::WaitFor([&] { return RegistryString("report") == std::optional<std::string>("value-12"); },
                                        20s))
      << "the movie read back: " << RegistryString("report").value_or("(nothing)");
  EXPECT_EQ(RegistryDword("w"), std::optional<DWORD>(12));
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  EXPECT_EQ(bounds.left, 10);
  EXPECT_EQ(bounds.top, 20);
  EXPECT_EQ(bounds.right - bounds.left, 200) << "the move keeps the size";

  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(0));
}

// A resize the movie asks for reaches it again as a size notification: the
// variables it subscribed get the new movie size in twips.
TEST_F(ProjectorWiring, AResizeIsNotifiedToTheMovieInTwips) {
  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\nshow\n"
      "action fscommand \"setwidthnotification\" \"w\"; fscommand \"setheightnotification\" \"h\"; "
      "fscommand \"fas.win.setwh\" \"300,150\"\n"
      "show\nshow\n" +
      ReportAction("resize", {"w", "h"}) + "\nshow\naction gotoAndPlay 3\nshow\n";
  const std::string exe = Build("resize", movie, "OpaqueWindow = 1\nPlayAtStart = 1\nLoopMovie = 1");
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(kestrun::testing::WaitFor(
      [&] { return RegistryString("resize") == std::optional<std::string>("6000-3000"); }, 20s))
      << "the movie saw: " << RegistryString("resize").value_or("(nothing)");
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  EXPECT_EQ(bounds.right - bounds.left, 300);
  EXPECT_EQ(bounds.bottom - bounds.top, 150);
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(0));
}

// Per-pixel alpha: the movie is played from memory (no movie file appears on
// disk), reads an in-memory file into a device-text field, and the text is
// visible on its white card while the stage around the card stays clear.
TEST_F(ProjectorWiring, MoviePlaysFromMemoryReadsAnInMemoryFileAndShowsItsDeviceText) {
  const std::string movie =
      "movie version=6 width=240 height=160 rate=20 background=#ffffff\n"
      "shape card\n  fill solid #ffffff\n  rect 20 40 200 80\nend\n"
      "text word 30 55 180 50 size=36 color=#000000 align=center readonly noselect variable=word \"\"\n"
      "place card depth=1\nplace word depth=2\n" +
      LoadVariablesAction("payload.txt", "_root") + "\nshow\nshow\n" + ReportAction("report", {"word"}) +
      "\nshow\naction gotoAndPlay 2\nshow\n";
  const std::string exe = Build("memory", movie, "UseLayeredWindow = 1\nOpaqueWindow = 0\nPlayAtStart = 1\n"
                                "LoopMovie = 1\nHorizontalPlacement = 2\nVerticalPlacement = 2",
                                {{"payload.txt", "word=WWWW&more=1"}});
  ASSERT_FALSE(exe.empty());
  // Nothing but the projector next to it: the payload file must come from memory.
  DeleteFileA((folder_ + "\\input\\payload.txt").c_str());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);

  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return RegistryString("report") == std::optional<std::string>("WWWW"); },
                                        20s))
      << "the movie read: " << RegistryString("report").value_or("(nothing)");
  std::vector<std::string> movies;
  FindFiles(folder_, ".swf", movies);
  EXPECT_EQ(movies, std::vector<std::string>{folder_ + "\\input\\movie.swf"}) << "a movie file was written";
  EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_LAYERED, 0) << "per-pixel-alpha window";

  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  ASSERT_EQ(bounds.right - bounds.left, 240);
  // The loaded text shows within a few frames.
  std::optional<Screenshot> shot;
  int dark = 0, white = 0;
  kestrun::testing::WaitFor(
      [&] {
        shot = CaptureScreen(kestrun::e2e::BuildUnixPath("e2e-projector-memory"), &bounds);
        if (!shot) return false;
        dark = white = 0;
        for (int y = 45; y < 115; ++y)
          for (int x = 25; x < 215; ++x) {
            const Rgb p = shot->At(x, y);
            if (p.r < 90 && p.g < 90 && p.b < 90) ++dark;
            if (p.r > 230 && p.g > 230 && p.b > 230) ++white;
          }
        return dark > 150;
      },
      10s, 200ms);
  ASSERT_TRUE(shot.has_value());
  EXPECT_GT(dark, 150) << "device text drawn (dark pixels on the card)";
  EXPECT_GT(white, 4000) << "the white card is shown";
  // Above the card the stage is transparent: the desktop shows, not white.
  const Rgb clear = shot->At(120, 10);
  EXPECT_FALSE(clear.r > 230 && clear.g > 230 && clear.b > 230) << "the transparent stage is painted";

  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(0));
}

using kestrun::e2e::UnderWindow;

// The demo projector: a round character on a transparent stage in a
// per-pixel-alpha window. Only the character shows, a click beside it
// reaches the window below, a click on its button closes the projector, and
// nothing is left in the temporary folder afterwards.
TEST_F(ProjectorWiring, DemoShowsOnlyItsCharacterClicksThroughBesideItAndClosesFromItsButton) {
  const std::string demo = BuildPath("tools/demo/KestrunDemo.exe");
  ASSERT_TRUE(Exists(demo)) << demo;
  const std::string exe = folder_ + "\\KestrunDemo.exe";
  ASSERT_TRUE(CopyFileA(demo.c_str(), exe.c_str(), FALSE));

  UnderWindow under;
  ASSERT_NE(under.Window(), nullptr);

  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  ASSERT_EQ(bounds.right - bounds.left, 240);
  // The screenshot that showed the character is the one checked, so a busy
  // X server that drops a later capture cannot fail the test.
  std::optional<kestrun::e2e::Screenshot> shot;
  ASSERT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        shot = CaptureScreen(kestrun::e2e::BuildUnixPath("e2e-projector-demo"), &bounds);
        return shot && IsOrange(shot->At(120, 95));
      },
      20s))
      << "the character is painted";
  EXPECT_TRUE(IsOrange(shot->At(60, 120))) << "inside the character";
  for (const POINT corner : {POINT{4, 4}, POINT{4, 235}, POINT{235, 235}}) {
    const Rgb p = shot->At(corner.x, corner.y);
    EXPECT_TRUE(p.g > 150 && p.r < 60 && p.b < 60)
        << "the window below shows at (" << corner.x << ", " << corner.y << "): " << int(p.r) << "," << int(p.g)
        << "," << int(p.b);
  }

  // Beside the character: the click goes to the window below.
  UnderWindow::clicks = 0;
  Click(bounds.left + 6, bounds.bottom - 6);
  EXPECT_TRUE(kestrun::testing::WaitForPumping([] { return UnderWindow::clicks > 0; }, 5s))
      << "the click did not fall through";
  EXPECT_TRUE(child_.IsRunning());

  // On the character's button: the movie runs "vcommand:quit".
  Click(bounds.left + 200, bounds.top + 40);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(0)) << "the button click did not reach the movie";
  EXPECT_TRUE(kestrun::testing::WaitFor([&] { return kestrun::e2e::FolderEntries(temp_).empty(); }, 10s))
      << "left in the temporary folder: " << (kestrun::e2e::FolderEntries(temp_).empty() ? "" : kestrun::e2e::FolderEntries(temp_).front());
}

}  // namespace
