// A projector whose payload installer is KestrunPlayerSetup.exe, started
// where no player control is registered: it offers the installer, runs it
// (the control is registered for the current user only) and then plays.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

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

constexpr char kClassKey[] = "Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}";

std::optional<std::string> RegisteredServer(HKEY root) {
  char path[MAX_PATH * 2] = {};
  DWORD size = sizeof path - 1;
  if (RegGetValueA(root, (std::string(kClassKey) + "\\InprocServer32").c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::string(path);
}

using PlayerSetup = kestrun::e2e::ProjectorTest;

TEST_F(PlayerSetup, TheInstallerIsOfferedRunAndThenTheMoviePlays) {
  ASSERT_EQ(RegisteredServer(HKEY_CURRENT_USER), std::nullopt) << "this suite's prefix must have no player";
  ASSERT_EQ(RegisteredServer(HKEY_LOCAL_MACHINE), std::nullopt);
  const std::string movie =
      "movie version=6 width=200 height=100 rate=20 background=#336699\n"
      "shape box\n  fill solid #ffcc00\n  rect 0 0 200 100\nend\n"
      "place box depth=1\n"
      "action fscommand \"exec\" "
      "\"vcommand:writereg:STRING:HKEY_CURRENT_USER\\\\Software\\\\KestrunTest\\\\playing=yes\"\n"
      "show\nshow\n";
  const std::string exe = Build("setup", movie,
                                "WindowCaption = 'Install first'\nOpaqueWindow = 1\nPlayAtStart = 1\n"
                                "OfferPayloadInstaller = 1\nInstallPrompt = 'Install the player for version %d?'\n"
                                "[[files]]\npath = '" +
                                    BuildPath("player/installer/KestrunPlayerSetup.exe") + "'\nkind = 'installer'\n");
  ASSERT_FALSE(exe.empty());
  std::string error;
  ASSERT_TRUE(child_.Start(exe, {}, &error)) << error;
  HWND prompt = WaitForProcessWindow(child_.Id(), "TMessageForm", 30s);
  ASSERT_NE(prompt, nullptr) << "no installer prompt";
  EXPECT_EQ(TextOf(FindWindowExA(prompt, nullptr, "TLabel", nullptr)), "Install the player for version 6?");
  HWND yes = FindWindowExA(prompt, nullptr, "BUTTON", "&Yes");
  ASSERT_NE(yes, nullptr);
  PostMessageA(yes, BM_CLICK, 0, 0);

  HWND window = WaitForProcessWindow(child_.Id(), "V_Kestrun main", 60s);
  ASSERT_NE(window, nullptr) << "the projector did not go on after the installer";
  EXPECT_TRUE(kestrun::testing::WaitFor([] { return RegistryString("playing") == std::optional<std::string>("yes"); },
                                        20s))
      << "the movie did not play";
  const auto server = RegisteredServer(HKEY_CURRENT_USER);
  ASSERT_TRUE(server.has_value()) << "the control is registered for the user";
  EXPECT_NE(server->find("\\Kestrun\\Flash.ocx"), std::string::npos) << *server;
  EXPECT_TRUE(Exists(*server));
  // Wine's COM reads machine-wide classes only, so there the setup registers
  // machine-wide as well (a Wine process may write there); on Windows the
  // per-user entry is all it writes.
  EXPECT_FALSE(Exists(temp_ + "\\KestrunPlayerSetup.exe")) << "the installer's copy is removed after it ran";
  CloseAndExpectCleanExit(window);
}

}  // namespace
