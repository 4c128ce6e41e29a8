#include "Hardening.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "WaitFor.h"
#include "e2e/Process.h"
#include "e2e/Windows.h"
#include "tools/swf/SwfText.h"

namespace hardening {

using namespace std::chrono_literals;

std::string BoxMovie() {
  return "movie version=6 width=160 height=120 rate=12 background=#336699\n"
         "shape box\n  fill solid #ffcc00\n  rect 0 0 160 120\nend\n"
         "place box depth=1\nshow\n";
}

kestrun::builder::BuildPlan PlanFor(const std::string& folder, const std::string& name, const std::string& settings,
                                    const std::string& fileEntries) {
  const std::string input = folder + "\\input";
  CreateDirectoryA(input.c_str(), nullptr);
  WriteBytes(input + "\\movie.swf", kestrun::swf::CompileSwfText(BoxMovie()));
  std::string manifest = "stub = '" + kestrun::e2e::BuildPath("src/app/projector.exe") + "'\nmovie = 'movie.swf'\n";
  manifest += "output = '" + folder + "\\" + name + ".exe'\n";
  manifest += "time = 2024-05-01T12:00:00Z\n";
  manifest += "[settings]\nIdentificationText = 'KestrunHardening-" + name + "'\n" + settings + "\n";
  manifest += fileEntries;
  WriteText(input + "\\manifest.toml", manifest);
  return kestrun::builder::LoadManifest(input + "\\manifest.toml");
}

std::string WriteProjector(const kestrun::builder::BuildPlan& plan) {
  kestrun::builder::WriteProjector(plan);
  return plan.output.string();
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  std::uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << path;
  std::fclose(file);
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {

void ListInto(const std::string& root, const std::string& relative, std::map<std::string, std::uint64_t>& listing) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + "\\" + relative + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = relative + name;
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (folder) {
      listing[path + "\\"] = 0;
      if (!link) ListInto(root, path + "\\", listing);
    } else {
      listing[path] = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

std::map<std::string, std::uint64_t> ListTree(const std::string& root) {
  std::map<std::string, std::uint64_t> listing;
  ListInto(root, "", listing);
  return listing;
}

std::string Differences(const std::map<std::string, std::uint64_t>& before,
                        const std::map<std::string, std::uint64_t>& after) {
  std::string text;
  for (const auto& [path, size] : after) {
    const auto old = before.find(path);
    if (old == before.end())
      text += "+ " + path + "\n";
    else if (old->second != size)
      text += "~ " + path + "\n";
  }
  for (const auto& [path, size] : before)
    if (!after.count(path)) text += "- " + path + "\n";
  return text;
}

namespace {

// The static text of a message box (its longest child text).
std::string BoxText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string part = kestrun::e2e::TextOf(child);
    if (part.size() > text.size()) text = part;
  }
  return text;
}

}  // namespace

FaultRun RunClosingMessageBoxes(const std::string& exe, std::chrono::milliseconds timeout) {
  FaultRun run;
  kestrun::e2e::ChildProcess child;
  std::string error;
  if (!child.Start(exe, {}, &error)) {
    ADD_FAILURE() << "cannot start " << exe << ": " << error;
    return run;
  }
  std::set<HWND> seen;
  kestrun::testing::WaitFor(
      [&] {
        for (HWND box : kestrun::e2e::VisibleProcessWindows(child.Id(), "#32770")) {
          if (!seen.insert(box).second) continue;
          run.messageBoxTexts.push_back(BoxText(box));
          PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        return !child.IsRunning();
      },
      timeout, 50ms);
  run.exitCode = child.WaitForExit(0ms);
  if (!run.exitCode) child.Terminate();
  return run;
}

HWND WaitForMainWindow(DWORD processId, std::chrono::milliseconds timeout) {
  return kestrun::e2e::WaitForProcessWindow(processId, "V_Kestrun main", timeout);
}

std::optional<LRESULT> QueryAnswer(HWND window) {
  static const UINT query = RegisterWindowMessageA("OrvaneSRunnerSvrMessage");
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, query, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer)) return std::nullopt;
  return static_cast<LRESULT>(answer);
}

}  // namespace hardening
