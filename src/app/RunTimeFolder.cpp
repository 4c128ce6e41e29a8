/*
 * Picks a folder that no running instance holds and later takes apart what was written into it.
 * CreateRunTimeFolder walks numbered candidates and returns folder, tag and counter together, as
 * both names come from the same counter. At the end ReleaseRunTimeFiles has to run before
 * RemoveRunTimeFolder, because folders are removed only when empty. Outside effects go through the
 * two interfaces passed in, and nothing is remembered between calls.
 */
#include "src/app/RunTimeFolder.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kestrun::app {

namespace {

// Far more instances than any machine runs; a bound keeps a broken file
// system from turning the search into an endless loop.
constexpr int kMaxCounter = 10000;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string RunTimeFolderCandidate(const std::string& base, int counter) {
  std::string candidate = base + kRunTimeFolderName;
  if (counter != 0) candidate += std::to_string(counter);
  return candidate;
}

std::string RunTimeTagFor(int counter) {
  std::string tag = kRunTimeTagPrefix;
  if (counter != 0) tag += std::to_string(counter);
  return tag;
}

std::string InUseMutexName(const std::string& folder) {
  std::string name = folder;
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string WithTrailingBackslash(std::string folder) {
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

ChosenRunTimeFolder CreateRunTimeFolder(const std::string& tempFolder, RunTimeFolderSystem& system) {
  const std::string base = WithTrailingBackslash(tempFolder);
  int counter = 0;
  std::string candidate = RunTimeFolderCandidate(base, counter);
  bool reclaimed = false;  // each candidate is reclaimed at most once
  for (;;) {
    const auto result = system.CreateFolder(candidate);
    if (result == RunTimeFolderSystem::CreateResult::Created) break;
    if (result == RunTimeFolderSystem::CreateResult::Failed) throw std::runtime_error("Can't create dir " + candidate);
    // The tests stop at the first that fails, so the tree is deleted only after the link, mutex
    // and lock checks have passed. A failed deletion moves the search on to the next number.
    if (!reclaimed && !system.IsLinkOrNotAFolder(candidate) && !system.MutexExists(InUseMutexName(candidate)) &&
        system.FolderIsFree(candidate) && system.DeleteFolderTree(candidate)) {
      // The same name is tried again. If another instance takes it first, the flag sends the
      // search on instead of deleting that folder.
      reclaimed = true;
      continue;
    }
    if (++counter > kMaxCounter) throw std::runtime_error("Can't create dir " + candidate);
    candidate = RunTimeFolderCandidate(base, counter);
    reclaimed = false;
  }
  return ChosenRunTimeFolder{candidate, RunTimeTagFor(counter), counter};
}

void ReleaseRunTimeFiles(const CleanupRecord& record, const std::string& runTimeFolder, CleanupSystem& system) {
  std::set<std::string> deleted;
  for (const auto& path : record.cleanupFiles) {
    // A path recorded twice is deleted at its first place in the list only.
    if (!deleted.insert(path).second) continue;
    system.RemoveFile(path);
    system.ProcessMessages();
  }

  auto removeSatellitePath = [&](const std::string& path) {
    // A trailing backslash marks a folder, which gets a single attempt.
    if (!path.empty() && path.back() == '\\') {
      system.RemoveFolder(path.substr(0, path.size() - 1));
      return;
    }
    // A satellite that is just ending may still hold its file for a moment.
    for (int attempt = 0; attempt < kSatelliteDeleteTries; ++attempt) {
      // A missing file counts as done. Otherwise 22 tries with 21 pauses of 111 ms wait about 2.3
      // seconds.
      if (system.RemoveFile(path) != CleanupSystem::DeleteResult::Failed) return;
      if (attempt + 1 < kSatelliteDeleteTries) system.Sleep(kSatelliteDeletePauseMs);
    }
  };
  for (auto it = record.satelliteSettingsPaths.rbegin(); it != record.satelliteSettingsPaths.rend(); ++it)
    removeSatellitePath(*it);
  for (auto it = record.satellites.rbegin(); it != record.satellites.rend(); ++it) removeSatellitePath(it->first);

  const std::string root = WithTrailingBackslash(runTimeFolder);
  for (auto it = record.tagFolders.rbegin(); it != record.tagFolders.rend(); ++it) {
    std::string tag = *it;
    while (!tag.empty() && IsSeparator(tag.back())) tag.pop_back();
    while (!tag.empty()) {
      system.RemoveFolder(root + tag);
      auto cut = std::find_if(tag.rbegin(), tag.rend(), IsSeparator);
      if (cut == tag.rend()) break;
      // Cuts at the last separator: for "a\b" the distance is 2, so erasing from index 1 leaves
      // "a", the parent to remove next.
      tag.erase(static_cast<size_t>(tag.rend() - cut) - 1);
      while (!tag.empty() && IsSeparator(tag.back())) tag.pop_back();
    }
  }
}

void RemoveRunTimeFolder(const std::string& runTimeFolder, const std::string& exeFolder, CleanupSystem& system) {
  // Windows does not remove a folder that is the process's current one, so this comes first.
  system.SetCurrentFolder(exeFolder);
  std::string folder = runTimeFolder;
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (!folder.empty()) system.RemoveFolder(folder);
}

}  // namespace kestrun::app
