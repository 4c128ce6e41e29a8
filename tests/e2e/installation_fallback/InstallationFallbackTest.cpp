// Projectors in a prefix where no player control is registered: one that
// carries Kestrun's Flash.ocx plays with it and registers nothing; one that
// offers neither remedy says why it cannot play and ends with exit code 3;
// cancelling the installer's prompt ends it with 3 without running anything;
// an installer offered but not carried is said so.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "e2e/Process.h"
#include "e2e/Projector.h"
#include "e2e/Windows.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::BuildPath;
using kestrun::e2e::Exists;
using kestrun::e2e::RegistryString;
using kestrun::e2e::TextOf;
using kestrun::e2e::WaitForProcessWindow;

constexpr DWORD kExitNoFlashControl = 3;
constexpr char kClassKey[] = "Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}";

// The fixture's settings text ends the [settings] table; further payload
// files follow it as [[files]] entries of the manifest.
std::string PayloadFileLines(const std::string& path, const std::string& kind) {
  return "\n[[files]]\npath = '" + path + "'\nkind = '" + kind + "'\n";
}

bool ClassRegistered() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, kClassKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      return true;
    }
  }
  return false;
}

// A movie that says it plays by writing a value into the test key.
std::string ReportingMovie(int version = 6) {
  return "movie version=" + std::to_string(version) + " width=200 height=100 rate=20 background=#336699\n"
         "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
         "place box depth=1\n"
         "action fscommand \"exec\" "
         "\"vcommand:writereg:STRING:HKEY_CURRENT_USER\\\\Software\\\\KestrunTest\\\\playing=yes\"\n"
         "show\nshow\n";
}

HWND ChildOfClass(HWND parent, const char* className) { return FindWindowExA(parent, nullptr, className, nullptr); }

// The temporary folder starts empty, whatever an earlier run left in it.
class InstallationFallback : public kestrun::e2e::ProjectorTest {
 protected:
  void SetUp() override {
    ProjectorTest::SetUp();
    kestrun::e2e::RemoveFolderTree(temp_);
    CreateDirectoryA(temp_.c_str(), nullptr);
  }
};

TEST_F(InstallationFallback, APayloadControlPlaysTheMovieAndRegistersNothing) {
  ASSERT_FALSE(ClassRegistered()) << "this suite's prefix must have no player";
  const std::string exe =
      Build("carried", ReportingMovie(),
            "OpaqueWindow = 1\nPlayAtStart = 1" + PayloadFileLines(BuildPath("player/control/Flash.ocx"), "player-control"));
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr) << "no main window: the carried control was not used";
  EXPECT_TRUE(kestrun::testing::WaitFor([] { return RegistryString("playing") == std::optional<std::string>("yes"); },
                                        20s))
      << "the movie did not play";
  EXPECT_FALSE(ClassRegistered()) << "the carried control must not be registered";
  EXPECT_TRUE(Exists(temp_ + "\\KestrunPlayer1\\Flash.ocx"));
  CloseAndExpectCleanExit(window);
  EXPECT_FALSE(ClassRegistered());

  // A second start uses the same copy.
  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return !child_.IsRunning(); }, 10s));
  window = Start(exe);
  ASSERT_NE(window, nullptr);
  CloseAndExpectCleanExit(window);
  const std::vector<std::string> copies = kestrun::e2e::FolderEntries(temp_);
  EXPECT_EQ(std::count_if(copies.begin(), copies.end(), [](const std::string& n) { return n.rfind("KestrunPlayer", 0) == 0; }),
            1);
}

// The control reports version 10; once the remedy has run, a control older
// than the movie is used as it is rather than none at all.
TEST_F(InstallationFallback, AMovieNewerThanTheCarriedControlStillPlaysWithIt) {
  const std::string exe =
      Build("newer", ReportingMovie(12),
            "OpaqueWindow = 1\nPlayAtStart = 1" + PayloadFileLines(BuildPath("player/control/Flash.ocx"), "player-control"));
  ASSERT_FALSE(exe.empty());
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(kestrun::testing::WaitFor([] { return RegistryString("playing") == std::optional<std::string>("yes"); },
                                        20s))
      << "the movie did not play";
  CloseAndExpectCleanExit(window);
}

TEST_F(InstallationFallback, WithNeitherRemedyItSaysWhyAndEndsWithCode3) {
  const std::string exe = Build("neither", ReportingMovie(), "WindowCaption = 'Neither remedy'");
  ASSERT_FALSE(exe.empty());
  std::string error;
  ASSERT_TRUE(child_.Start(exe, {}, &error)) << error;
  HWND box = WaitForProcessWindow(child_.Id(), "#32770", 30s);
  ASSERT_NE(box, nullptr) << "no message";
  EXPECT_EQ(TextOf(box), "Neither remedy");
  const std::string text = TextOf(GetDlgItem(box, 0xFFFF));
  EXPECT_NE(text.find("needs the Flash Player ActiveX control (version 6 or later)"), std::string::npos) << text;
  EXPECT_EQ(WaitForProcessWindow(child_.Id(), "V_Kestrun main", 0ms), nullptr) << "nothing shows before the message";
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(kExitNoFlashControl));
  EXPECT_EQ(RegistryString("playing"), std::nullopt);
}

TEST_F(InstallationFallback, CancellingTheInstallerPromptEndsWithCode3AndRunsNothing) {
  const std::string exe =
      Build("cancelled", ReportingMovie(),
            "WindowCaption = 'Cancel the installer'\nOfferPayloadInstaller = 1\n"
            "InstallPrompt = 'This show needs player %d. Install it now?'" +
                PayloadFileLines(BuildPath("player/installer/KestrunPlayerSetup.exe"), "installer"));
  ASSERT_FALSE(exe.empty());
  std::string error;
  ASSERT_TRUE(child_.Start(exe, {}, &error)) << error;
  HWND prompt = WaitForProcessWindow(child_.Id(), "TMessageForm", 30s);
  ASSERT_NE(prompt, nullptr) << "no installer prompt";
  EXPECT_EQ(TextOf(prompt), "Cancel the installer");
  EXPECT_EQ(TextOf(ChildOfClass(prompt, "TLabel")), "This show needs player 6. Install it now?");
  ASSERT_NE(FindWindowExA(prompt, nullptr, "BUTTON", "&Yes"), nullptr);
  HWND cancel = FindWindowExA(prompt, nullptr, "BUTTON", "Cancel");
  ASSERT_NE(cancel, nullptr);
  PostMessageA(cancel, BM_CLICK, 0, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(kExitNoFlashControl));
  EXPECT_FALSE(ClassRegistered());
  EXPECT_FALSE(Exists(temp_ + "\\KestrunPlayerSetup.exe")) << "the installer is not even written";
}

TEST_F(InstallationFallback, AnInstallerOfferedButNotCarriedIsSaidSoAndTheRunEndsWithCode3) {
  const std::string exe = Build("uncarried", ReportingMovie(),
                                "WindowCaption = 'No installer'\nOfferPayloadInstaller = 1\nInstallPrompt = 'Install?'");
  ASSERT_FALSE(exe.empty());
  std::string error;
  ASSERT_TRUE(child_.Start(exe, {}, &error)) << error;
  HWND prompt = WaitForProcessWindow(child_.Id(), "TMessageForm", 30s);
  ASSERT_NE(prompt, nullptr);
  HWND yes = FindWindowExA(prompt, nullptr, "BUTTON", "&Yes");
  ASSERT_NE(yes, nullptr);
  PostMessageA(yes, BM_CLICK, 0, 0);
  HWND box = WaitForProcessWindow(child_.Id(), "#32770", 30s);
  ASSERT_NE(box, nullptr) << "no message about the missing installer";
  EXPECT_EQ(TextOf(box), "No installer");
  EXPECT_EQ(TextOf(GetDlgItem(box, 0xFFFF)), "This program offers to install the player, but it carries no installer.");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(child_.WaitForExit(20s), std::optional<DWORD>(kExitNoFlashControl));
}

}  // namespace
