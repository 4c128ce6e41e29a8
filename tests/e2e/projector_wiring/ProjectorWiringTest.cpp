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
#include "e2e/Screenshot.h"
#include "e2e/Windows.h"
#include "tools/swf/SwfText.h"
#include "tools/swf/SwfWriter.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::BuildPath;
using kestrun::e2e::CaptureScreen;
using kestrun::e2e::ChildProcess;
using kestrun::e2e::Rgb;
using kestrun::e2e::RunUnixShell;
using kestrun::e2e::Screenshot;
using kestrun::e2e::WaitForProcessWindow;
using kestrun::swf::ActionBuilder;

constexpr char kMainWindowClass[] = "V_Kestrun main";
constexpr char kTestKey[] = "Software\\KestrunTest";

void WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, text.data(), text.size()); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> entries;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") entries.push_back(name);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  return entries;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", b);
    text += digits;
  }
  return text;
}

// loadVariables(url, target): GetURL2 with the load-variables and
// target-path flags.
std::string LoadVariablesAction(const std::string& url, const std::string& target) {
  return "action bytes " + Hex(ActionBuilder().PushString(url).PushString(target).OpWithData(0x9A, {0xC0}).Bytes());
}

// fscommand("exec", "vcommand:writereg:STRING:HKEY_CURRENT_USER\Software\KestrunTest\<value>=" + the variables
// joined by "-"): how the movies tell the test what they saw.
std::string ReportAction(const std::string& value, const std::vector<std::string>& variables) {
  ActionBuilder report;
  report.PushString("FSCommand:exec");
  report.PushString(std::string("vcommand:writereg:STRING:HKEY_CURRENT_USER\\") + kTestKey + "\\" + value + "=");
  for (size_t i = 0; i < variables.size(); ++i) {
    if (i > 0) report.PushString("-").Op(0x21);  // StringAdd
    report.PushString(variables[i]).GetVariable().Op(0x21);
  }
  report.OpWithData(0x9A, {0});
  return "action bytes " + Hex(report.Bytes());
}

std::optional<std::string> RegistryString(const std::string& value) {
  char data[512] = {};
  DWORD size = sizeof data - 1;
  if (RegGetValueA(HKEY_CURRENT_USER, kTestKey, value.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::string(data);
}

std::optional<DWORD> RegistryDword(const std::string& value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegGetValueA(HKEY_CURRENT_USER, kTestKey, value.c_str(), RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return data;
}

// The test key holds values only; its values go first, then the key.
void ClearTestKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kTestKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    for (const char* value : {"w", "report", "resize"}) RegDeleteValueA(key, value);
    RegCloseKey(key);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
}

// Mouse input through the X server, as a person gives it: move first (a
// button needs the pointer over it), then press and release.
void Click(int x, int y) {
  const auto status = RunUnixShell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                                       " sleep 0.3 mousedown 1 sleep 0.1 mouseup 1",
                                   10s);
  ASSERT_TRUE(status.has_value() && *status == 0) << "xdotool failed";
}

bool IsOrange(const Rgb& p) { return p.r > 180 && p.g > 40 && p.g < 230 && p.b < 120; }

// A test folder with its own temporary-files folder (children inherit it).
class ProjectorWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = kestrun::e2e::ScratchFolder("projector-" + name);
    temp_ = folder_ + "\\temp";
    CreateDirectoryA(temp_.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp_.c_str());
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    ClearTestKey();
  }
  void TearDown() override {
    if (child_.IsRunning()) child_.Terminate();
    ClearTestKey();
  }

  // Compiles `movieSource` and builds <folder>\<name>.exe from it with
  // `settings` and the in-memory files named in `memoryFiles` (written from
  // their contents first).
  std::string Build(const std::string& name, const std::string& movieSource, const std::string& settings,
                    const std::vector<std::pair<std::string, std::string>>& memoryFiles = {}) {
    const std::string input = folder_ + "\\input";
    CreateDirectoryA(input.c_str(), nullptr);
    std::vector<std::uint8_t> movie;
    try {
      movie = kestrun::swf::CompileSwfText(movieSource);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "movie does not compile: " << error.what();
      return {};
    }
    WriteBytes(input + "\\movie.swf", movie.data(), movie.size());
    std::string manifest = "stub = '" + BuildPath("src/app/projector.exe") + "'\nmovie = 'movie.swf'\n";
    manifest += "[settings]\nIdentificationText = 'KestrunWiring-" + name + "'\n" + settings + "\n";
    for (const auto& [file, contents] : memoryFiles) {
      WriteText(input + "\\" + file, contents);
      manifest += "[[files]]\npath = '" + file + "'\nkind = 'in-memory'\n";
    }
    WriteText(input + "\\manifest.toml", manifest);
    const std::string output = folder_ + "\\" + name + ".exe";
    ChildProcess builder;
    std::string error;
    if (!builder.Start(BuildPath("tools/projector-build/projector-build.exe"),
                       {input + "\\manifest.toml", "-o", output}, &error)) {
      ADD_FAILURE() << "projector-build does not start: " << error;
      return {};
    }
    const auto code = builder.WaitForExit(60s);
    EXPECT_EQ(code, std::optional<DWORD>(0)) << "projector-build failed";
    return output;
  }

  HWND Start(const std::string& exe) {
    std::string error;
    if (!child_.Start(exe, {}, &error)) {
      ADD_FAILURE() << "projector does not start: " << error;
      return nullptr;
    }
    HWND window = WaitForProcessWindow(child_.Id(), kMainWindowClass, 30s);
    EXPECT_NE(window, nullptr) << "no main window";
    return window;
  }

  std::string folder_;
  std::string temp_;
  ChildProcess child_;
};

// The movie moves its window, stores a DWORD, asks for it back and reads the
// answer from "ReadReg.txt" with loadVariables; it reports what it read by
// writing it into the registry. The commands run in the second frame: the
// control runs the first frame's actions while the movie loads, before the
// window is placed at show, which would undo the move.
TEST_F(ProjectorWiring, MovieMovesItsWindowAndReadsTheRegistryBackThroughReadRegTxt) {
  const std::string key = std::string("HKEY_CURRENT_USER\\\\") + "Software\\\\KestrunTest\\\\w";
  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\n"
      "show\n"
      "action fscommand \"fas.win.setxy\" \"10,20\"; "
      "fscommand \"exec\" \"vcommand:writereg:INT:" + key + "=12\"; "
      "fscommand \"exec\" \"vcommand:readreg:INT:" + key + "\"\n"
      "show\n" +
      LoadVariablesAction("ReadReg.txt", "_root") + "\nshow\nshow\n" +
      ReportAction("report", {"RegFound", "RegValue"}) + "\nshow\naction gotoAndPlay 3\nshow\n";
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

// A window of the test under the demo projector, counting its clicks.
struct UnderWindow {
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_LBUTTONDOWN) ++clicks;
    if (m == WM_ERASEBKGND) {
      RECT r;
      GetClientRect(w, &r);
      HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
      FillRect(reinterpret_cast<HDC>(wp), &r, green);
      DeleteObject(green);
      return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
  }
  static inline int clicks = 0;
};

// The demo projector: a round character on a transparent stage in a
// per-pixel-alpha window. Only the character shows, a click beside it
// reaches the window below, a click on its button closes the projector, and
// nothing is left in the temporary folder afterwards.
TEST_F(ProjectorWiring, DemoShowsOnlyItsCharacterClicksThroughBesideItAndClosesFromItsButton) {
  const std::string demo = BuildPath("tools/demo/KestrunDemo.exe");
  ASSERT_TRUE(Exists(demo)) << demo;
  const std::string exe = folder_ + "\\KestrunDemo.exe";
  ASSERT_TRUE(CopyFileA(demo.c_str(), exe.c_str(), FALSE));

  WNDCLASSA wc{};
  wc.lpfnWndProc = UnderWindow::Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KestrunUnderWindow";
  RegisterClassA(&wc);
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  HWND under = CreateWindowExA(0, wc.lpszClassName, "under", WS_POPUP | WS_VISIBLE, screenW / 2 - 200,
                               screenH / 2 - 200, 400, 400, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(under, nullptr);
  UpdateWindow(under);
  kestrun::testing::PumpMessages();

  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  RECT bounds{};
  ASSERT_TRUE(GetWindowRect(window, &bounds));
  ASSERT_EQ(bounds.right - bounds.left, 240);
  ASSERT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        const auto shot = CaptureScreen(kestrun::e2e::BuildUnixPath("e2e-projector-demo"), &bounds);
        return shot && IsOrange(shot->At(120, 95));
      },
      20s))
      << "the character is painted";
  const auto shot = CaptureScreen(kestrun::e2e::BuildUnixPath("e2e-projector-demo"), &bounds);
  ASSERT_TRUE(shot.has_value());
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
  EXPECT_TRUE(kestrun::testing::WaitFor([&] { return Entries(temp_).empty(); }, 10s))
      << "left in the temporary folder: " << (Entries(temp_).empty() ? "" : Entries(temp_).front());
  DestroyWindow(under);
}

}  // namespace
