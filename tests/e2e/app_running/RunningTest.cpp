// Projectors that get past the control check (a stand-in control is
// registered in this test's private prefix): the run-time folder while they
// run and after they end, a second instance, the before-show program, the
// configuration mode, the single-instance wake-up and the progress window.
#include <gtest/gtest.h>

#include <algorithm>

#include "ProjectorFixture.h"
#include "WaitFor.h"
#include "e2e/Process.h"

using namespace std::chrono_literals;
using namespace app_e2e;
using kestrun::e2e::ChildProcess;
using kestrun::e2e::WindowsPathOf;

namespace {

HWND WaitForMainWindow(const ChildProcess& projector) {
  return WaitForWindow(projector.Id(), "V_Kestrun main", "", 30s);
}

bool EndsAfterClose(ChildProcess& projector, HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
  const auto code = projector.WaitForExit(30s);
  return code.has_value() && *code == 0;
}

}  // namespace

TEST(AppRunning, FilesLandWhereTheirKindSaysAndNothingIsLeftAfterClose) {
  ProjectorFixture fixture("landing");
  const std::string exe = fixture.Build(
      "WindowCaption = 'Landing'\nExtractionMode = 1",
      {{"one.dat", "level one", "kind = 'folder'\nfolder = 'data\\levels'"},
       {"pic.txt", "picture", "kind = 'folder'\nfolder = 'images'"},
       {"notes.txt", "notes", "kind = 'folder'"},
       {"Tool.marrow.ini", "[marrow]", "kind = 'satellite-settings'"},
       {"table.xml", "<t/>", "kind = 'in-memory'"},
       {"escape.txt", "out", "kind = 'raw'\ntag = '..'"}});
  ASSERT_FALSE(exe.empty()) << "projector-build failed";
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND window = WaitForMainWindow(projector);
  ASSERT_NE(window, nullptr);
  char caption[64] = {};
  GetWindowTextA(window, caption, sizeof caption);
  EXPECT_STREQ(caption, "Landing");
  RECT bounds;
  GetWindowRect(window, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 320) << "the movie's stage width";
  EXPECT_EQ(bounds.bottom - bounds.top, 240);

  const std::string root = fixture.Temp() + "Vsk_Rt\\";
  EXPECT_EQ(ReadFile(root + "data\\levels\\one.dat"), "level one");
  EXPECT_EQ(ReadFile(root + "images\\pic.txt"), "picture");
  EXPECT_EQ(ReadFile(root + "notes.txt"), "notes");
  EXPECT_EQ(ReadFile(root + "tool\\marrow.ini"), "[marrow]");
  EXPECT_FALSE(FileExists(root + "table.xml")) << "in-memory files stay in memory";
  EXPECT_FALSE(FileExists(fixture.Temp() + "escape.txt")) << "a tag that leaves the folder is refused";
  EXPECT_FALSE(FileExists(root + "escape.txt"));

  ASSERT_TRUE(EndsAfterClose(projector, window));
  EXPECT_TRUE(fixture.TempEntries().empty()) << "the run-time folder is removed at the end";
}

TEST(AppRunning, ASecondInstanceUsesTheNextFolderWhileTheFirstRuns) {
  ProjectorFixture fixture("two");
  const std::string exe = fixture.Build("ExtractionMode = 1",
                                        {{"a.txt", "a", "kind = 'folder'\nfolder = 'docs'"}});
  ASSERT_FALSE(exe.empty());
  ChildProcess first, second;
  ASSERT_TRUE(first.Start(exe));
  HWND firstWindow = WaitForMainWindow(first);
  ASSERT_NE(firstWindow, nullptr);
  ASSERT_TRUE(second.Start(exe));
  HWND secondWindow = WaitForMainWindow(second);
  ASSERT_NE(secondWindow, nullptr);
  EXPECT_TRUE(FileExists(fixture.Temp() + "Vsk_Rt\\docs\\a.txt"));
  EXPECT_TRUE(FileExists(fixture.Temp() + "Vsk_Rt1\\docs\\a.txt"));
  ASSERT_TRUE(EndsAfterClose(second, secondWindow));
  EXPECT_FALSE(FileExists(fixture.Temp() + "Vsk_Rt1"));
  EXPECT_TRUE(FileExists(fixture.Temp() + "Vsk_Rt\\docs\\a.txt")) << "the first instance's folder is untouched";
  ASSERT_TRUE(EndsAfterClose(first, firstWindow));
  EXPECT_TRUE(fixture.TempEntries().empty());
}

TEST(AppRunning, AStaleFolderIsReclaimedAndALockedOneSkipped) {
  ProjectorFixture fixture("stale");
  const std::string exe = fixture.Build("ExtractionMode = 1", {{"b.txt", "b", "kind = 'folder'"}});
  ASSERT_FALSE(exe.empty());
  // A stale Vsk_Rt with an unlocked file, and a stale Vsk_Rt1 with a locked one.
  CreateDirectoryA((fixture.Temp() + "Vsk_Rt").c_str(), nullptr);
  WriteFile(fixture.Temp() + "Vsk_Rt\\left.txt", "old");
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND window = WaitForMainWindow(projector);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(FileExists(fixture.Temp() + "Vsk_Rt\\left.txt")) << "the stale folder was emptied and reused";
  EXPECT_TRUE(FileExists(fixture.Temp() + "Vsk_Rt\\b.txt"));
  ASSERT_TRUE(EndsAfterClose(projector, window));

  CreateDirectoryA((fixture.Temp() + "Vsk_Rt").c_str(), nullptr);
  CreateDirectoryA((fixture.Temp() + "Vsk_Rt\\sub").c_str(), nullptr);
  const std::string locked = fixture.Temp() + "Vsk_Rt\\sub\\locked.txt";
  WriteFile(locked, "held");
  HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ChildProcess next;
  ASSERT_TRUE(next.Start(exe));
  HWND nextWindow = WaitForMainWindow(next);
  ASSERT_NE(nextWindow, nullptr);
  EXPECT_TRUE(FileExists(fixture.Temp() + "Vsk_Rt1\\b.txt")) << "a locked file forces the next number";
  EXPECT_EQ(ReadFile(locked), "held");
  ASSERT_TRUE(EndsAfterClose(next, nextWindow));
  CloseHandle(holder);
  EXPECT_FALSE(FileExists(fixture.Temp() + "Vsk_Rt1"));
}

TEST(AppRunning, ABeforeShowProgramSeesTheEnvironment) {
  ProjectorFixture fixture("beforeshow");
  const std::string report = fixture.Folder() + "\\env.txt";
  DeleteFileA(report.c_str());
  const std::string probe = ReadFile(WindowsPathOf(APP_PROBE_PATH));
  ASSERT_FALSE(probe.empty());
  std::string escaped;
  for (char c : report) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  // A basic TOML string: "\n" is the line feed that ends the first line.
  const std::string exe = fixture.Build("ExtractionMode = 1\nStartupLines = \"BeforeShow=probe.exe " + escaped + "\\nsecond line\"",
                                        {{"probe.exe", probe, "kind = 'folder'"}});
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe, {"hello"}));
  HWND window = WaitForMainWindow(projector);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return ReadFile(report).find("args=") != std::string::npos; }, 30s))
      << "the before-show program did not run";
  const std::string env = ReadFile(report);
  const std::string root = fixture.Temp() + "Vsk_Rt\\";
  EXPECT_NE(env.find("VeskoLocalDir_Engine=" + exe + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("VeskoEngine_ID=" + std::to_string(projector.Id()) + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("VeskoEngine_WH=" + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + "\n"),
            std::string::npos)
      << env;
  EXPECT_NE(env.find("VeskoLocalDir_RootDir=" + root + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("VeskoLocalDir_Projector=" + fixture.Temp() + "Vsk_Rt\\movie.swf\n"), std::string::npos) << env;
  EXPECT_NE(env.find("VeskoLocalDir_InitialDir=" + fixture.Temp() + "Vsk_Rt\n"), std::string::npos) << env;
  EXPECT_NE(env.find("args=1\n"), std::string::npos) << env;
  ASSERT_TRUE(EndsAfterClose(projector, window));
}

TEST(AppRunning, ConfigurationModeNeverShowsTheMainWindow) {
  ProjectorFixture fixture("config");
  const std::string exe = fixture.Build("WindowCaption = 'Config'");
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe, {"/c"}));
  bool seenOnScreen = false;
  HWND dialog = nullptr;
  // The setup dialog shows alone; closing it ends the projector.
  const bool ended = kestrun::testing::WaitFor(
      [&] {
        if (HWND window = WaitForWindow(projector.Id(), "V_Kestrun main", "", 0ms)) {
          RECT bounds;
          GetWindowRect(window, &bounds);
          if (bounds.right > 0 && bounds.bottom > 0 && bounds.right - bounds.left > 0) seenOnScreen = true;
        }
        if (!dialog && (dialog = WaitForWindow(projector.Id(), "TSetupFrm", "", 0ms))) PostMessageA(dialog, WM_CLOSE, 0, 0);
        return !projector.IsRunning();
      },
      30s, 10ms);
  ASSERT_NE(dialog, nullptr) << "no setup dialog";
  ASSERT_TRUE(ended) << "closing the setup dialog did not end the projector";
  EXPECT_FALSE(seenOnScreen);
}

TEST(AppRunning, ASecondStartWakesTheFirstInstance) {
  ProjectorFixture fixture("wake");
  const std::string exe = fixture.Build("SingleInstance = 1");
  ASSERT_FALSE(exe.empty());
  ChildProcess first;
  ASSERT_TRUE(first.Start(exe));
  HWND window = WaitForMainWindow(first);
  ASSERT_NE(window, nullptr);
  HWND application = GetWindow(window, GW_OWNER);
  ASSERT_NE(application, nullptr);
  PostMessageA(application, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return IsIconic(application) != FALSE; }, 10s));
  ChildProcess second;
  ASSERT_TRUE(second.Start(exe));
  const auto code = second.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_TRUE(kestrun::testing::WaitFor([&] { return !IsIconic(application) && IsWindowVisible(window); }, 10s))
      << "the first instance was not restored";
  ASSERT_TRUE(EndsAfterClose(first, window));
}

TEST(AppRunning, ClosingTheProgressWindowEndsTheRunCleanly) {
  ProjectorFixture fixture("progress");
  // Enough data for the extraction to take a while, shown with its progress.
  std::string noise(6 * 1024 * 1024, '\0');
  unsigned state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string exe = fixture.Build("ShowProgress = 1\nProgressText = 'Unpacking'\nWindowCaption = 'Show'",
                                        {{"a.bin", noise, "kind = 'folder'\nfolder = 'big'"},
                                         {"b.bin", noise, "kind = 'folder'\nfolder = 'big'"}});
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND progress = WaitForWindow(projector.Id(), "TfrmProgress", "Show", 30s);
  ASSERT_NE(progress, nullptr) << "no progress window";
  PostMessageA(progress, WM_CLOSE, 0, 0);
  const auto code = projector.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(WaitForWindow(projector.Id(), "V_Kestrun main", "", 0ms), nullptr);
  EXPECT_TRUE(fixture.TempEntries().empty()) << "what was written is removed and the folder released";
}

TEST(AppRunning, TheDemoProjectorShowsItsWindowAndLeavesNothingBehind) {
#ifndef APP_DEMO_PROJECTOR
  GTEST_SKIP() << "the demo projector is not part of this build";
#else
  ProjectorFixture fixture("demo");
  const std::string exe = fixture.Folder() + "\\KestrunDemo.exe";
  ASSERT_TRUE(CopyFileA(WindowsPathOf(APP_DEMO_PROJECTOR).c_str(), exe.c_str(), FALSE));
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND window = WaitForMainWindow(projector);
  ASSERT_NE(window, nullptr) << "the demo's window did not appear";
  char caption[64] = {};
  GetWindowTextA(window, caption, sizeof caption);
  EXPECT_STREQ(caption, "Kestrun Demo");
  EXPECT_TRUE(EndsAfterClose(projector, window));
  EXPECT_TRUE(fixture.TempEntries().empty()) << "nothing is left in the temporary folder";
#endif
}
