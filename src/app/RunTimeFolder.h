// The run-time folder: "Vsk_Rt", "Vsk_Rt1", ... under the temporary-files
// folder, one per running instance, marked in use by a mutex named after its
// path. Choosing a folder reclaims a stale one; releasing it at the end
// removes what the instance wrote, in a fixed order.
//
// Portable: the file system, mutexes and the message queue are reached
// through the two small interfaces below.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrun::app {

inline constexpr char kRunTimeFolderName[] = "Vsk_Rt";
inline constexpr char kRunTimeTagPrefix[] = "_VSK_RT";

// base (ending in "\") + "Vsk_Rt" (+ counter when not 0).
std::string RunTimeFolderCandidate(const std::string& base, int counter);
// "_VSK_RT" (+ counter when not 0).
std::string RunTimeTagFor(int counter);
// The in-use mutex's name: the folder path with every "\" replaced by "/".
std::string InUseMutexName(const std::string& folder);
// The folder with a "\" added when missing.
std::string WithTrailingBackslash(std::string folder);

class RunTimeFolderSystem {
 public:
  enum class CreateResult { Created, AlreadyExists, Failed };
  virtual ~RunTimeFolderSystem() = default;
  virtual CreateResult CreateFolder(const std::string& path) = 0;
  // A symbolic link or junction (a reparse point), or anything but a plain
  // folder: such a candidate is never reclaimed, as its contents are not ours.
  virtual bool IsLinkOrNotAFolder(const std::string& path) = 0;
  virtual bool MutexExists(const std::string& name) = 0;
  // Every file below the folder can be opened for exclusive read-write access
  // (links inside are not followed).
  virtual bool FolderIsFree(const std::string& path) = 0;
  // Deletes the folder with everything in it, touching nothing outside: a
  // link inside is removed as an entry, never followed.
  virtual bool DeleteFolderTree(const std::string& path) = 0;
};

struct ChosenRunTimeFolder {
  std::string folder;  // without trailing "\"
  std::string tag;     // RunTimeTag
  int counter = 0;
};

// Creates the first free candidate, reclaiming a stale one (a plain folder,
// no mutex, nothing locked) on the way. Throws std::runtime_error("Can't create dir " + path)
// when creation fails for another reason than "already exists".
ChosenRunTimeFolder CreateRunTimeFolder(const std::string& tempFolder, RunTimeFolderSystem& system);

// What the router recorded for clean-up (see PayloadRouter.h).
struct CleanupRecord {
  std::vector<std::string> cleanupFiles;
  std::vector<std::string> satelliteSettingsPaths;
  std::vector<std::pair<std::string, std::string>> satellites;  // (full path, tag)
  std::vector<std::string> tagFolders;
};

class CleanupSystem {
 public:
  enum class DeleteResult { Deleted, Missing, Failed };
  virtual ~CleanupSystem() = default;
  virtual DeleteResult RemoveFile(const std::string& path) = 0;
  virtual bool RemoveFolder(const std::string& path) = 0;  // only when empty
  virtual void ProcessMessages() = 0;
  virtual void Sleep(int milliseconds) = 0;
  virtual void SetCurrentFolder(const std::string& path) = 0;
};

inline constexpr int kSatelliteDeleteTries = 22;
inline constexpr int kSatelliteDeletePauseMs = 111;

// Steps 1-3 of the release: clean-up files (each once, the queue running in
// between), satellite settings and satellites (last to first; folders removed
// when empty, files retried), tag folders (last to first, bottom-up).
void ReleaseRunTimeFiles(const CleanupRecord& record, const std::string& runTimeFolder, CleanupSystem& system);
// Step 4: the executable's folder becomes current and the run-time folder is
// removed when empty (the caller closes the in-use mutex afterwards).
void RemoveRunTimeFolder(const std::string& runTimeFolder, const std::string& exeFolder, CleanupSystem& system);

}  // namespace kestrun::app
