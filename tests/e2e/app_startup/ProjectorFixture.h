// Building projectors with projector-build and watching them under Wine:
// each test gets its own folder, its own temporary-files folder (so the
// run-time folders it checks are its own) and its own identification text.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace app_e2e {

struct PayloadFile {
  std::string name;     // file written into the test folder
  std::string content;
  std::string toml;     // the [[files]] entry, without "path"
};

class ProjectorFixture {
 public:
  explicit ProjectorFixture(const std::string& testName);
  ~ProjectorFixture();

  // Builds <testName>.exe from the stub, a small movie, `settings` (TOML lines
  // of the [settings] table) and `files`. Returns the projector's path.
  std::string Build(const std::string& settings, const std::vector<PayloadFile>& files = {},
                    const std::string& password = {});

  const std::string& Folder() const { return folder_; }
  // The temporary-files folder the projectors of this test see (with "\").
  const std::string& Temp() const { return temp_; }
  std::vector<std::string> TempEntries() const;

 private:
  std::string name_;
  std::string folder_;
  std::string temp_;
  std::string savedTmp_, savedTemp_;
};

// A visible top-level window of `processId` with that class and, when given,
// that caption; waits up to `timeout`.
HWND WaitForWindow(DWORD processId, const char* className, const std::string& caption,
                   std::chrono::milliseconds timeout);
std::string DialogText(HWND dialog);  // the message box's text
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// A minimal SWF (version 6, 320 x 240 stage, 12 fps, one frame).
std::string SmallMovie();

}  // namespace app_e2e
