// The run-time folder's file system, mutexes and clean-up on Win32.
#pragma once

#include <windows.h>

#include <string>

#include "src/app/RunTimeFolder.h"

namespace kestrun::app {

// True when every file below `folder` (names beginning "." skipped) can be
// opened for exclusive read-write access; an empty or missing folder is free.
bool FolderIsFree(const std::string& folder);

class Win32RunTimeFolderSystem : public RunTimeFolderSystem {
 public:
  CreateResult CreateFolder(const std::string& path) override;
  bool IsLinkOrNotAFolder(const std::string& path) override;
  bool MutexExists(const std::string& name) override;
  bool FolderIsFree(const std::string& path) override;
  bool DeleteFolderTree(const std::string& path) override;
};

class Win32CleanupSystem : public CleanupSystem {
 public:
  DeleteResult RemoveFile(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  void ProcessMessages() override;
  void Sleep(int milliseconds) override;
  void SetCurrentFolder(const std::string& path) override;
};

// Creates a folder with every missing parent.
bool CreateFolderPath(const std::string& path);
// The temporary-files folder ending in "\".
std::string TempFolder();
// The running executable's path and folder (without trailing "\").
std::string ExecutablePath();
std::string ExecutableFolder();

}  // namespace kestrun::app
