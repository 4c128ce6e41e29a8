// What projector-build gives an author, seen from outside the projector
// under Wine: its own icon and version information (read by the shell,
// Windows' version API and pefile), a projector signed with Authenticode
// after building that still plays, and the starter project built and
// started by `init` then `run`.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WaitFor.h"
#include "e2e/Process.h"
#include "e2e/Projector.h"
#include "e2e/Windows.h"
#include "tools/swf/SwfText.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::BuildPath;
using kestrun::e2e::ChildProcess;
using kestrun::e2e::Click;
using kestrun::e2e::RegistryString;
using kestrun::e2e::ReportAction;
using kestrun::e2e::RunUnixShell;
using kestrun::e2e::WriteBytes;
using kestrun::e2e::WriteText;
using kestrun::testing::WaitFor;

// "Z:\work\...\x" as the Unix path Wine maps it to.
std::string UnixPathOf(const std::string& windowsPath) {
  std::string path = windowsPath.substr(2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

// An .ico of 32-bit images, each one colour (0xAARRGGBB) all over.
std::vector<std::uint8_t> SolidIcon(const std::vector<std::pair<int, std::uint32_t>>& images) {
  std::vector<std::vector<std::uint8_t>> dibs;
  for (const auto& [size, colour] : images) {
    std::vector<std::uint8_t> dib;
    const std::uint32_t mask = std::uint32_t((size + 31) / 32 * 4 * size);
    Put32(dib, 40);
    Put32(dib, size);
    Put32(dib, 2 * size);
    Put16(dib, 1);
    Put16(dib, 32);
    Put32(dib, 0);
    Put32(dib, size * size * 4 + mask);
    for (int i = 0; i < 4; ++i) Put32(dib, 0);
    for (int p = 0; p < size * size; ++p) Put32(dib, colour);
    dib.resize(dib.size() + mask, 0);
    dibs.push_back(std::move(dib));
  }
  std::vector<std::uint8_t> ico;
  Put16(ico, 0);
  Put16(ico, 1);
  Put16(ico, std::uint16_t(images.size()));
  std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    ico.push_back(std::uint8_t(images[i].first));
    ico.push_back(std::uint8_t(images[i].first));
    ico.push_back(0);
    ico.push_back(0);
    Put16(ico, 1);
    Put16(ico, 32);
    Put32(ico, std::uint32_t(dibs[i].size()));
    Put32(ico, offset);
    offset += std::uint32_t(dibs[i].size());
  }
  for (const auto& dib : dibs) ico.insert(ico.end(), dib.begin(), dib.end());
  return ico;
}

// The colour (0xRRGGBB) in the middle of an icon's colour bitmap, and its width.
std::pair<std::uint32_t, int> IconMiddle(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap{};
  GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = bitmap.bmWidth;
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> pixels(std::size_t(bitmap.bmWidth) * bitmap.bmHeight);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (pixels.empty()) return {0, 0};
  return {pixels[pixels.size() / 2 + bitmap.bmWidth / 2] & 0xFFFFFF, bitmap.bmWidth};
}

std::optional<std::string> VersionString(const std::string& file, const std::string& key) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file.c_str(), 0, size, data.data())) return std::nullopt;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), ("\\StringFileInfo\\040904B0\\" + key).c_str(), reinterpret_cast<void**>(&value),
                      &length))
    return std::nullopt;
  return std::string(value, length ? length - 1 : 0);
}

class BuilderE2E : public kestrun::e2e::ProjectorTest {
 protected:
  // Builds <folder>\<name>.exe from `manifestHead` (top-level keys and
  // tables before [settings]) and a movie that reports "played" once it runs.
  std::string BuildWith(const std::string& name, const std::string& manifestHead) {
    const std::vector<std::uint8_t> movie = kestrun::swf::CompileSwfText(
        "movie version=6 width=200 height=100 rate=12 background=#3060c0\n" + ReportAction(name, {"$version"}) +
        "\nshow\naction stop\n");
    WriteBytes(folder_ + "\\movie.swf", movie.data(), movie.size());
    const std::string output = folder_ + "\\" + name + ".exe";
    WriteText(folder_ + "\\manifest.toml", "stub = '" + BuildPath("src/app/projector.exe") +
                                               "'\nmovie = 'movie.swf'\noutput = '" + output + "'\n" + manifestHead +
                                               "\n[settings]\nIdentificationText = 'KestrunE2E-" + name +
                                               "'\nOpaqueWindow = 1\n");
    ChildProcess builder;
    std::string error;
    EXPECT_TRUE(builder.Start(BuildPath("tools/projector-build/projector-build.exe"), {folder_ + "\\manifest.toml"},
                              &error))
        << error;
    EXPECT_EQ(builder.WaitForExit(60s), std::optional<DWORD>(0)) << "projector-build failed";
    return output;
  }

  bool Played(const std::string& name) {
    return WaitFor([&] { return RegistryString(name).has_value(); }, 30s, 100ms);
  }
};

// The shell shows the author's 32x32 image, the stub's own way of loading
// MAINICON finds each image (each another colour) at its size, the running
// projector's taskbar window wears them, Windows' version API reads the
// strings, and pefile finds every image of the .ico byte for byte and a
// checksum that holds.
TEST_F(BuilderE2E, ProjectorShowsTheAuthorsIconAndVersionInformation) {
  const std::vector<std::uint8_t> ico = SolidIcon({{16, 0xFFC02020}, {32, 0xFF20A040}, {48, 0xFF2040C0}});
  WriteBytes(folder_ + "\\app.ico", ico.data(), ico.size());
  const std::string exe = BuildWith("IconShow", "icon = 'app.ico'\n[version]\nProductName = 'Kestrun Icon Show'\n"
                                                "CompanyName = 'Kestrun Tests'\nFileVersion = '2.3.4.5'\n"
                                                "LegalCopyright = '(c) 2026 the authors'\n");
  ASSERT_TRUE(kestrun::e2e::Exists(exe));

  EXPECT_EQ(VersionString(exe, "ProductName"), "Kestrun Icon Show");
  EXPECT_EQ(VersionString(exe, "CompanyName"), "Kestrun Tests");
  EXPECT_EQ(VersionString(exe, "FileVersion"), "2.3.4.5");
  EXPECT_EQ(VersionString(exe, "OriginalFilename"), "IconShow.exe");
  EXPECT_EQ(VersionString(exe, "FileDescription"), "Kestrun Icon Show");

  const auto status = RunUnixShell(std::string("/usr/bin/python3 ") + KESTRUN_BUILDER_E2E_DIR +
                                       "/check_resources.py " + UnixPathOf(exe) + " " +
                                       UnixPathOf(folder_ + "\\app.ico") +
                                       " 'ProductName=Kestrun Icon Show' 'CompanyName=Kestrun Tests'"
                                       " FileVersion=2.3.4.5 ProductVersion=2.3.4.5 'LegalCopyright=(c) 2026 the authors'"
                                       " OriginalFilename=IconShow.exe InternalName=IconShow",
                                   60s);
  EXPECT_EQ(status, std::optional<int>(0)) << "pefile does not read the resources the builder meant to write";

  // The icon the shell shows for the file is the 32x32 image.
  HICON large = nullptr;
  ASSERT_EQ(ExtractIconExA(exe.c_str(), 0, &large, nullptr, 1), 1u);
  const auto [largeColour, largeWidth] = IconMiddle(large);
  DestroyIcon(large);
  EXPECT_EQ(largeWidth, GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(largeColour, 0x20A040u) << "the shell does not show the author's 32x32 image";
  // Loading MAINICON as the stub does finds each image at its own size.
  HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  for (const auto& [size, colour] : std::vector<std::pair<int, std::uint32_t>>{{16, 0xC02020}, {32, 0x20A040},
                                                                                 {48, 0x2040C0}}) {
    HICON icon = static_cast<HICON>(LoadImageA(module, "MAINICON", IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    EXPECT_EQ(IconMiddle(icon), std::make_pair(colour, size)) << "MAINICON at " << size << "x" << size;
    DestroyIcon(icon);
  }
  FreeLibrary(module);

  // The running projector: its taskbar window hands the window manager the
  // author's 32x32 and 16x16 images (Wine's _NET_WM_ICON, what a taskbar draws).
  HWND window = Start(exe);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(Played("IconShow"));
  const std::string icons = UnixPathOf(folder_) + "/icons.txt";
  const std::string listIcons = "for w in $(xwininfo -root -tree | grep -o '0x[0-9a-f]*'); do xprop -id $w -f "
                                "_NET_WM_ICON 32x ' = $0+' _NET_WM_ICON 2>/dev/null; done > " + icons +
                                "; grep -q '0x20, 0x20, 0xff20a040, 0xff20a040' " + icons +
                                " && grep -q '0x10, 0x10, 0xffc02020, 0xffc02020' " + icons;
  EXPECT_TRUE(WaitFor([&] { return RunUnixShell(listIcons, 20s) == std::optional<int>(0); }, 30s, 500ms))
      << "no window of the projector shows the author's icon (see icons.txt)";
  CloseAndExpectCleanExit(window);
}

// Signed after building with a certificate made here: osslsigncode
// verifies the signature, and the projector still finds its payload
// behind it and plays its movie.
TEST_F(BuilderE2E, ProjectorSignedAfterBuildingStillPlays) {
  const std::string exe = BuildWith("SignedShow", "[version]\nProductName = 'Kestrun Signed Show'\n");
  ASSERT_TRUE(kestrun::e2e::Exists(exe));
  const std::string dir = UnixPathOf(folder_);
  const auto signedOk = RunUnixShell(
      "cd " + dir +
          " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=KestrunTest"
          " >/dev/null 2>&1 && osslsigncode sign -certs cert.pem -key key.pem -n KestrunSignedShow"
          " -in SignedShow.exe -out Signed.exe >/dev/null && osslsigncode verify -CAfile cert.pem -in Signed.exe"
          " >verify.txt 2>&1",
      120s);
  ASSERT_EQ(signedOk, std::optional<int>(0)) << "signing or verifying failed (see verify.txt)";

  HWND window = Start(folder_ + "\\Signed.exe");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(Played("SignedShow")) << "the signed projector does not play its movie";
  CloseAndExpectCleanExit(window);
}

// From an empty folder: init writes the starter project, run builds it and
// starts it; the movie's button sends "quit", and run ends with the
// projector's own exit code.
TEST_F(BuilderE2E, InitThenRunStartsTheStarterProjectWhoseButtonQuits) {
  const std::string project = folder_ + "\\StarterShow";
  // Clean: what an earlier run left in the project folder goes first.
  for (const char* file : {"manifest.toml", "movie.swfm", "README.md", "StarterShow.exe"})
    DeleteFileA((project + "\\" + file).c_str());
  ChildProcess init;
  ASSERT_TRUE(init.Start(BuildPath("tools/projector-build/projector-build.exe"),
                         {"init", project, "--stub", BuildPath("src/app/projector.exe")}));
  ASSERT_EQ(init.WaitForExit(60s), std::optional<DWORD>(0));

  ChildProcess run;
  ASSERT_TRUE(run.Start(BuildPath("tools/projector-build/projector-build.exe"), {"run", project + "\\manifest.toml"}));
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        window = FindWindowA(kestrun::e2e::kMainWindowClass, "StarterShow");
        return window != nullptr && IsWindowVisible(window);
      },
      60s, 100ms))
      << "the starter projector shows no window";
  EXPECT_TRUE(run.IsRunning()) << "run must wait for the projector";

  RECT frame{};
  GetWindowRect(window, &frame);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  // The button sits at (160, 140) of the 320x200 stage.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    Click(origin.x + 160, origin.y + 140);
    closed = WaitFor([&] { return !IsWindow(window); }, 5s, 100ms);
  }
  EXPECT_TRUE(closed) << "the starter movie's button did not close the projector";
  EXPECT_EQ(run.WaitForExit(30s), std::optional<DWORD>(0)) << "run did not end with the projector's exit code";
}

}  // namespace
