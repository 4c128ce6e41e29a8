#include "ProjectorFixture.h"

#include <fstream>
#include <sstream>

#include "WaitFor.h"
#include "e2e/Process.h"

namespace app_e2e {

using namespace std::chrono_literals;
using kestrun::e2e::BuildPath;
using kestrun::e2e::ChildProcess;

namespace {

std::string EnvironmentValue(const char* name) {
  char buffer[2048] = {};
  const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

std::string TomlString(const std::string& text) {
  std::string quoted = "'";
  quoted += text;
  return quoted + "'";
}

}  // namespace

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string SmallMovie() {
  // RECT with 15-bit fields: 0, 6400, 0, 4800 twips.
  std::vector<int> values = {0, 6400, 0, 4800};
  std::vector<bool> bits;
  for (int i = 4; i >= 0; --i) bits.push_back((15 >> i) & 1);
  for (int value : values)
    for (int i = 14; i >= 0; --i) bits.push_back((value >> i) & 1);
  while (bits.size() % 8) bits.push_back(false);
  std::string rect;
  for (size_t i = 0; i < bits.size(); i += 8) {
    unsigned char byte = 0;
    for (size_t b = 0; b < 8; ++b) byte = static_cast<unsigned char>((byte << 1) | (bits[i + b] ? 1 : 0));
    rect += static_cast<char>(byte);
  }
  std::string body = rect;
  body += std::string("\x00\x0C", 2);  // 12 fps
  body += std::string("\x01\x00", 2);  // one frame
  body += std::string("\x43\x02\x20\x40\x60", 5);  // SetBackgroundColor 0x204060
  body += std::string("\x40\x00", 2);  // ShowFrame
  body += std::string("\x00\x00", 2);  // End
  const uint32_t length = static_cast<uint32_t>(8 + body.size());
  std::string movie = "FWS";
  movie += static_cast<char>(6);
  for (int i = 0; i < 4; ++i) movie += static_cast<char>((length >> (8 * i)) & 0xFF);
  return movie + body;
}

ProjectorFixture::ProjectorFixture(const std::string& testName)
    : name_(testName), folder_(kestrun::e2e::ScratchFolder("app-" + testName)) {
  temp_ = folder_ + "\\temp";
  kestrun::e2e::RemoveFolderTree(temp_);
  CreateDirectoryA(temp_.c_str(), nullptr);
  temp_ += "\\";
  savedTmp_ = EnvironmentValue("TMP");
  savedTemp_ = EnvironmentValue("TEMP");
  // Children inherit the environment: their run-time folders land here.
  SetEnvironmentVariableA("TMP", temp_.c_str());
  SetEnvironmentVariableA("TEMP", temp_.c_str());
}

ProjectorFixture::~ProjectorFixture() {
  SetEnvironmentVariableA("TMP", savedTmp_.empty() ? nullptr : savedTmp_.c_str());
  SetEnvironmentVariableA("TEMP", savedTemp_.empty() ? nullptr : savedTemp_.c_str());
}

std::vector<std::string> ProjectorFixture::TempEntries() const {
  std::vector<std::string> entries;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((temp_ + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") entries.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return entries;
}

std::string ProjectorFixture::Build(const std::string& settings, const std::vector<PayloadFile>& files,
                                    const std::string& password) {
  WriteFile(folder_ + "\\movie.swf", SmallMovie());
  std::string manifest;
  manifest += "stub = " + TomlString(BuildPath("src/app/projector.exe")) + "\n";
  manifest += "output = " + TomlString(name_ + ".exe") + "\n";
  manifest += "movie = 'movie.swf'\n";
  if (!password.empty()) manifest += "password = " + TomlString(password) + "\n";
  manifest += "[settings]\nIdentificationText = " + TomlString("KestrunE2E-" + name_) + "\n" + settings + "\n";
  for (const auto& file : files) {
    WriteFile(folder_ + "\\" + file.name, file.content);
    manifest += "[[files]]\npath = " + TomlString(file.name) + "\n" + file.toml + "\n";
  }
  WriteFile(folder_ + "\\manifest.toml", manifest);
  const std::string output = folder_ + "\\" + name_ + ".exe";
  DeleteFileA(output.c_str());
  ChildProcess builder;
  std::string error;
  if (!builder.Start(BuildPath("tools/projector-build/projector-build.exe"), {folder_ + "\\manifest.toml"}, &error))
    return {};
  const auto code = builder.WaitForExit(60s);
  if (!code || *code != 0) return {};
  return output;
}

namespace {

struct Search {
  DWORD processId;
  const char* className;
  const std::string* caption;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != search->processId || !IsWindowVisible(window)) return TRUE;
  char name[128] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) != search->className) return TRUE;
  if (!search->caption->empty()) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    if (*search->caption != text) return TRUE;
  }
  search->found = window;
  return FALSE;
}

}  // namespace

HWND WaitForWindow(DWORD processId, const char* className, const std::string& caption,
                   std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  kestrun::testing::WaitFor(
      [&] {
        Search search{processId, className, &caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        found = search.found;
        return found != nullptr;
      },
      timeout, 50ms);
  return found;
}

std::string DialogText(HWND dialog) {
  HWND text = GetDlgItem(dialog, 0xFFFF);
  if (!text) return {};
  char buffer[1024] = {};
  GetWindowTextA(text, buffer, sizeof buffer);
  return buffer;
}

}  // namespace app_e2e
