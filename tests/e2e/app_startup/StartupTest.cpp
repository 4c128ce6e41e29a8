// Projectors made by projector-build, started under Wine: the unreadable
// payload, the missing Flash control, the password prompt and the
// single-instance gate. No Flash control is registered in the test prefix,
// so a start that gets past the gates ends with exit code 3.
#include <gtest/gtest.h>

#include "ProjectorFixture.h"
#include "WaitFor.h"
#include "e2e/Process.h"

using namespace std::chrono_literals;
using namespace app_e2e;
using kestrun::e2e::BuildPath;
using kestrun::e2e::ChildProcess;

namespace {

constexpr DWORD kExitPayloadUnreadable = 2;
constexpr DWORD kExitNoFlashControl = 3;

void AnswerPassword(HWND dialog, const std::string& text) {
  SetDlgItemTextA(dialog, 101, text.c_str());
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0);
}

// Without a player and with neither remedy offered, the projector says so
// before it ends.
void AnswerNoPlayerMessage(ChildProcess& projector, const std::string& caption) {
  HWND box = WaitForWindow(projector.Id(), "#32770", caption, 30s);
  ASSERT_NE(box, nullptr) << "no message about the missing player";
  EXPECT_NE(DialogText(box).find("Flash Player ActiveX control"), std::string::npos) << DialogText(box);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

}  // namespace

TEST(AppStartup, AStubWithoutPayloadReportsItAndEndsWithCode2) {
  ProjectorFixture fixture("nopayload");
  const std::string stub = fixture.Folder() + "\\bare.exe";
  ASSERT_TRUE(CopyFileA(BuildPath("src/app/projector.exe").c_str(), stub.c_str(), FALSE));
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(stub));
  HWND box = WaitForWindow(projector.Id(), "#32770", "", 30s);
  ASSERT_NE(box, nullptr) << "no message about the missing payload";
  EXPECT_EQ(DialogText(box), "Session not found on extract from " + stub);
  char caption[64] = {};
  GetWindowTextA(box, caption, sizeof caption);
  EXPECT_STREQ(caption, "bare") << "the application's title is the program's name";
  EXPECT_EQ(WaitForWindow(projector.Id(), "V_Kestrun main", "", 0ms), nullptr);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  const auto code = projector.WaitForExit(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, kExitPayloadUnreadable);
  EXPECT_TRUE(fixture.TempEntries().empty());
}

TEST(AppStartup, ACorruptFileRecordReportsItAndEndsWithCode2) {
  ProjectorFixture fixture("corrupt");
  const std::string exe = fixture.Build("WindowCaption = 'Corrupt'");
  ASSERT_FALSE(exe.empty()) << "projector-build failed";
  // Damage the first file record's checksum field: the trailer still leads there.
  std::string bytes = ReadFile(exe);
  const std::string stub = ReadFile(BuildPath("src/app/projector.exe"));
  ASSERT_GT(bytes.size(), stub.size() + 796);
  bytes[stub.size() + 788] = static_cast<char>(bytes[stub.size() + 788] ^ 0x5A);
  WriteFile(exe, bytes);
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND box = WaitForWindow(projector.Id(), "#32770", "", 30s);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(DialogText(box), "File prefix format error on extract from " + exe);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  const auto code = projector.WaitForExit(20s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, kExitPayloadUnreadable);
}

TEST(AppStartup, WithoutAUsableFlashControlItEndsWithCode3AndLeavesNothing) {
  ProjectorFixture fixture("nocontrol");
  const std::string exe = fixture.Build("WindowCaption = 'No control'\nExtractionMode = 1",
                                        {{"readme.txt", "hello", "kind = 'folder'\nfolder = 'docs'"}});
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  AnswerNoPlayerMessage(projector, "No control");
  const auto code = projector.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, kExitNoFlashControl);
  EXPECT_TRUE(fixture.TempEntries().empty()) << "no run-time folder is made before the control exists";
}

TEST(AppStartup, APasswordWithSurroundingBlanksIsAccepted) {
  ProjectorFixture fixture("password-ok");
  const std::string exe = fixture.Build("DialogTitle = 'Locked show'\nPasswordPrompt = 'Say the word'", {}, "open sesame");
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND dialog = WaitForWindow(projector.Id(), "#32770", "Locked show", 30s);
  ASSERT_NE(dialog, nullptr) << "no password prompt";
  char prompt[256] = {};
  GetDlgItemTextA(dialog, 4, prompt, sizeof prompt);
  EXPECT_STREQ(prompt, "Say the word");
  AnswerPassword(dialog, "  open sesame ");
  ASSERT_TRUE(kestrun::testing::WaitFor([&] { return !IsWindow(dialog); }, 10s));
  // Without a caption in the settings, the message takes the program's name.
  AnswerNoPlayerMessage(projector, "password-ok");
  const auto code = projector.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  // Past the gate the start goes on, up to the missing control.
  EXPECT_EQ(*code, kExitNoFlashControl);
}

TEST(AppStartup, ThreeWrongPasswordsShowTheErrorThreeTimesAndEndTheRun) {
  ProjectorFixture fixture("password-wrong");
  const std::string exe =
      fixture.Build("DialogTitle = 'Locked'\nPasswordErrorText = 'Wrong password'", {}, "right");
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    HWND dialog = WaitForWindow(projector.Id(), "#32770", "Locked", 30s);
    ASSERT_NE(dialog, nullptr) << "attempt " << attempt;
    AnswerPassword(dialog, "wrong");
    HWND error = WaitForWindow(projector.Id(), "#32770", "Error", 30s);
    ASSERT_NE(error, nullptr) << "attempt " << attempt;
    EXPECT_EQ(DialogText(error), "Wrong password");
    PostMessageA(error, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(kestrun::testing::WaitFor([&] { return !IsWindow(error); }, 10s));
  }
  const auto code = projector.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u) << "a refused start ends quietly";
  EXPECT_EQ(WaitForWindow(projector.Id(), "V_Kestrun main", "", 0ms), nullptr);
}

TEST(AppStartup, CancelEndsThePromptAtOnce) {
  ProjectorFixture fixture("password-cancel");
  const std::string exe = fixture.Build("DialogTitle = 'Cancel me'", {}, "secret");
  ASSERT_FALSE(exe.empty());
  ChildProcess projector;
  ASSERT_TRUE(projector.Start(exe));
  HWND dialog = WaitForWindow(projector.Id(), "#32770", "Cancel me", 30s);
  ASSERT_NE(dialog, nullptr);
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), 0);
  const auto code = projector.WaitForExit(30s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
}

TEST(AppStartup, ASecondSingleInstanceStartEndsWhileTheFirstRuns) {
  ProjectorFixture fixture("single");
  // The first instance holds its identification mutex while it waits at its
  // password prompt; a second start of the same projector ends quietly.
  const std::string exe = fixture.Build("SingleInstance = 1\nDialogTitle = 'First'", {}, "pw");
  ASSERT_FALSE(exe.empty());
  ChildProcess first;
  ASSERT_TRUE(first.Start(exe));
  HWND dialog = WaitForWindow(first.Id(), "#32770", "First", 30s);
  ASSERT_NE(dialog, nullptr);
  ChildProcess second;
  ASSERT_TRUE(second.Start(exe));
  const auto code = second.WaitForExit(30s);
  ASSERT_TRUE(code.has_value()) << "the second instance did not end";
  EXPECT_EQ(*code, 0u);
  EXPECT_TRUE(first.IsRunning());
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(103, BN_CLICKED), 0);
  EXPECT_TRUE(first.WaitForExit(30s).has_value());
}

TEST(AppStartup, TheUninstallModeReachesItsEntryInAnyLetterCase) {
  ProjectorFixture fixture("uninstall");
  const std::string stub = fixture.Folder() + "\\setup.exe";
  ASSERT_TRUE(CopyFileA(BuildPath("src/app/projector.exe").c_str(), stub.c_str(), FALSE));
  for (const char* argument : {"/uninstall", "/UNINSTALL"}) {
    ChildProcess projector;
    ASSERT_TRUE(projector.Start(stub, {argument, "/deleteexe", "x", "123", "456"}));
    HWND box = WaitForWindow(projector.Id(), "TMessageForm", "Uninstall Confirmation", 30s);
    ASSERT_NE(box, nullptr) << argument;
    EXPECT_EQ(WaitForWindow(projector.Id(), "V_Kestrun main", "", 0ms), nullptr) << "no main form in this mode";
    // "No" ends the process before any handle is closed.
    HWND no = FindWindowExA(box, nullptr, "BUTTON", "&No");
    ASSERT_NE(no, nullptr);
    PostMessageA(no, BM_CLICK, 0, 0);
    const auto code = projector.WaitForExit(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0u);
  }
}
