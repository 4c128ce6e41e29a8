// Starting and watching programs from an end-to-end test under Wine.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::e2e {

// Build-tree path of a file, as a Windows path Wine understands
// ("Z:\work\...\build\win32\src\app\projector.exe").
std::string BuildPath(const std::string& relativeToBuildDir);
// Turns a Unix path into the matching Wine path on drive Z:.
std::string WindowsPathOf(const std::string& unixPath);
// A fresh, empty folder for one test under the build tree's e2e scratch area;
// returned as a Windows path.
std::string ScratchFolder(const std::string& testName);
// Deletes a folder a test made, with everything in it (ScratchFolder clears
// only the files at its top). Links inside are removed, never followed.
void RemoveFolderTree(const std::string& folder);
// The names in a folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);

// A child process; ends it on destruction if it is still running.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Starts `exe` with `arguments` (each quoted as needed). Returns false and
  // fills `error` when CreateProcess fails.
  bool Start(const std::string& exe, const std::vector<std::string>& arguments = {},
             std::string* error = nullptr);
  // Waits up to `timeout` for the process to end; returns its exit code.
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout);
  bool IsRunning() const;
  void Terminate();
  DWORD Id() const { return id_; }
  HANDLE Handle() const { return process_; }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// Runs a Unix shell command (Wine starts ELF binaries directly) and waits up
// to `timeout` for it. Returns its exit status, or nothing when it could not
// start or did not finish in time. Wine gives no waitable handle for a Unix
// process, so the command reports its status through a file. `script` must
// not contain double quotes.
std::optional<int> RunUnixShell(const std::string& script, std::chrono::milliseconds timeout);

}  // namespace kestrun::e2e
