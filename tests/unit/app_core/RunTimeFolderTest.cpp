/*
 * Exercises how a private run-time folder is picked under the temporary folder and how its
 * contents are removed again. CreateRunTimeFolder runs against FakeFolders, where a path is
 * created, reclaimed when stale, or passed over for the next number. ReleaseRunTimeFiles and then
 * RemoveRunTimeFolder run against RecordingCleanup. Both fakes append the changes asked of them to
 * a calls list, so the tests can check order as well as outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "src/app/RunTimeFolder.h"

using namespace kestrun::app;

namespace {

// A temporary-files folder in memory: existing folders, held mutexes,
// folders with a locked file, and a record of what was done.
class FakeFolders : public RunTimeFolderSystem {
 public:
  // Paths must match exactly; mutexes holds names in the InUseMutexName form instead, with forward
  // slashes.
  std::set<std::string> existing, mutexes, locked, undeletable, failing, links;
  std::vector<std::string> calls;

  CreateResult CreateFolder(const std::string& path) override {
    calls.push_back("create " + path);
    if (failing.count(path)) return CreateResult::Failed;
    if (!existing.insert(path).second) return CreateResult::AlreadyExists;
    return CreateResult::Created;
  }
  bool IsLinkOrNotAFolder(const std::string& path) override { return links.count(path) > 0; }
  bool MutexExists(const std::string& name) override { return mutexes.count(name) > 0; }
  bool FolderIsFree(const std::string& path) override { return locked.count(path) == 0; }
  bool DeleteFolderTree(const std::string& path) override {
    calls.push_back("delete " + path);
    if (undeletable.count(path)) return false;
    existing.erase(path);
    return true;
  }
};

}  // namespace

TEST(RunTimeFolderNames, CounterZeroHasNoNumber) {
  EXPECT_EQ(RunTimeFolderCandidate("C:\\T\\", 0), "C:\\T\\Vsk_Rt");
  EXPECT_EQ(RunTimeFolderCandidate("C:\\T\\", 12), "C:\\T\\Vsk_Rt12");
  EXPECT_EQ(RunTimeTagFor(0), "_VSK_RT");
  EXPECT_EQ(RunTimeTagFor(1), "_VSK_RT1");
  // Win32 gives a backslash in a kernel object name a meaning of its own, as the namespace
  // separator, so the path is turned to forward slashes.
  EXPECT_EQ(InUseMutexName("C:\\users\\me\\Temp\\Vsk_Rt1"), "C:/users/me/Temp/Vsk_Rt1");
  EXPECT_EQ(WithTrailingBackslash("C:\\T"), "C:\\T\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\T\\"), "C:\\T\\");
}

TEST(RunTimeFolderChoice, TakesThePlainNameWhenFree) {
  FakeFolders fs;
  const auto chosen = CreateRunTimeFolder("C:\\T", fs);
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt");
  EXPECT_EQ(chosen.tag, "_VSK_RT");
  EXPECT_EQ(chosen.counter, 0);
}

TEST(RunTimeFolderChoice, MovesOnWhenAnotherInstanceHoldsTheFolder) {
  FakeFolders fs;
  fs.existing = {"C:\\T\\Vsk_Rt"};
  // The held mutex is what marks the folder as in use; without this line it would count as stale
  // and be reclaimed, as in the next test.
  fs.mutexes = {"C:/T/Vsk_Rt"};
  const auto chosen = CreateRunTimeFolder("C:\\T\\", fs);
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt1");
  EXPECT_EQ(chosen.tag, "_VSK_RT1");
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "delete C:\\T\\Vsk_Rt"), 0) << "a held folder is never deleted";
}

TEST(RunTimeFolderChoice, ReclaimsAStaleFolderAndCreatesItAgain) {
  FakeFolders fs;
  fs.existing = {"C:\\T\\Vsk_Rt"};
  const auto chosen = CreateRunTimeFolder("C:\\T\\", fs);
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt");
  // The delete is followed by a second create, since deleting alone would leave no folder to use.
  EXPECT_EQ(fs.calls, (std::vector<std::string>{"create C:\\T\\Vsk_Rt", "delete C:\\T\\Vsk_Rt", "create C:\\T\\Vsk_Rt"}));
}

TEST(RunTimeFolderChoice, ALockedFileForcesTheNextNumber) {
  FakeFolders fs;
  fs.existing = {"C:\\T\\Vsk_Rt", "C:\\T\\Vsk_Rt1"};
  fs.locked = {"C:\\T\\Vsk_Rt"};
  fs.mutexes = {};
  const auto chosen = CreateRunTimeFolder("C:\\T\\", fs);
  // Vsk_Rt1 is stale and free: reclaimed.
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt1");
  EXPECT_EQ(chosen.counter, 1);
  // A locked file rules out deletion even though no mutex is held, so the lock check has to come
  // before the delete.
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "delete C:\\T\\Vsk_Rt"), 0);
}

TEST(RunTimeFolderChoice, ALinkOrJunctionIsNeverReclaimed) {
  FakeFolders fs;
  // Vsk_Rt is a junction into another program's folder; Vsk_Rt1 a plain stale folder.
  fs.existing = {"C:\\T\\Vsk_Rt", "C:\\T\\Vsk_Rt1"};
  fs.links = {"C:\\T\\Vsk_Rt"};
  const auto chosen = CreateRunTimeFolder("C:\\T\\", fs);
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt1");
  EXPECT_EQ(std::count(fs.calls.begin(), fs.calls.end(), "delete C:\\T\\Vsk_Rt"), 0)
      << "what a link points to is never deleted";
}

TEST(RunTimeFolderChoice, AFolderThatComesBackAfterDeletionIsNotRetriedForever) {
  FakeFolders fs;
  fs.existing = {"C:\\T\\Vsk_Rt"};
  fs.undeletable = {};
  // Deletion "succeeds" but the folder stays (another program re-created it).
  struct Stubborn : FakeFolders {
    // Leaves the path in existing, so the next create answers AlreadyExists again. An unbounded
    // retry would loop here; the expected result is Vsk_Rt1.
    bool DeleteFolderTree(const std::string& path) override {
      calls.push_back("delete " + path);
      return true;
    }
  } stubborn;
  stubborn.existing = fs.existing;
  const auto chosen = CreateRunTimeFolder("C:\\T\\", stubborn);
  EXPECT_EQ(chosen.folder, "C:\\T\\Vsk_Rt1");
}

TEST(RunTimeFolderChoice, OtherFailuresRaiseCantCreateDir) {
  FakeFolders fs;
  // Failed is handled unlike AlreadyExists: no higher number is chosen, and the error names the
  // first candidate.
  fs.failing = {"C:\\T\\Vsk_Rt"};
  try {
    CreateRunTimeFolder("C:\\T", fs);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Can't create dir C:\\T\\Vsk_Rt");
  }
}

namespace {

class RecordingCleanup : public CleanupSystem {
 public:
  std::vector<std::string> calls;
  std::set<std::string> missing;
  std::map<std::string, int> failuresLeft;

  DeleteResult RemoveFile(const std::string& path) override {
    calls.push_back("del " + path);
    if (missing.count(path)) return DeleteResult::Missing;
    if (auto it = failuresLeft.find(path); it != failuresLeft.end() && it->second > 0) {
      --it->second;
      return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
  }
  bool RemoveFolder(const std::string& path) override {
    calls.push_back("rmdir " + path);
    return true;
  }
  void ProcessMessages() override { calls.push_back("pump"); }
  void Sleep(int ms) override { calls.push_back("sleep " + std::to_string(ms)); }
  void SetCurrentFolder(const std::string& path) override { calls.push_back("cd " + path); }
};

}  // namespace

TEST(RunTimeFolderRelease, RemovesEverythingInTheFixedOrder) {
  CleanupRecord record;
  // a.txt is listed twice but may be deleted only once, at its first position.
  record.cleanupFiles = {"R\\a.txt", "R\\data\\b.txt", "R\\a.txt"};
  record.satelliteSettingsPaths = {"R\\tool\\", "R\\tool\\marrow.ini"};
  record.satellites = {{"R\\tool.exe", "MARROW.tool"}};
  // A nested name also stands for its parent: deep\er yields R\deep\er and then R\deep, children
  // first because a folder must be empty to be removed.
  record.tagFolders = {"data", "deep\\er"};
  RecordingCleanup cleanup;
  ReleaseRunTimeFiles(record, "R", cleanup);
  // Windows will not remove a folder that is a process's current one, so the cd has to come before
  // the rmdir.
  RemoveRunTimeFolder("R", "C:\\exe", cleanup);
  EXPECT_EQ(cleanup.calls, (std::vector<std::string>{
                               "del R\\a.txt", "pump", "del R\\data\\b.txt", "pump",  // each once
                               "del R\\tool\\marrow.ini", "rmdir R\\tool",            // last to first
                               "del R\\tool.exe",                                     //
                               "rmdir R\\deep\\er", "rmdir R\\deep", "rmdir R\\data",  // bottom-up
                               "cd C:\\exe", "rmdir R"}));
}

TEST(RunTimeFolderRelease, RetriesASatelliteFileThatIsStillHeld) {
  CleanupRecord record;
  record.satellites = {{"R\\busy.exe", "MARROW.busy"}, {"R\\gone.exe", "MARROW.gone"}};
  RecordingCleanup cleanup;
  // Two failures and then success make three deletes with a sleep between them. gone.exe comes
  // first because the list runs backwards, and Missing counts as done, so it is not tried again.
  cleanup.failuresLeft["R\\busy.exe"] = 2;
  cleanup.missing = {"R\\gone.exe"};
  ReleaseRunTimeFiles(record, "R", cleanup);
  EXPECT_EQ(cleanup.calls, (std::vector<std::string>{"del R\\gone.exe", "del R\\busy.exe", "sleep 111",
                                                     "del R\\busy.exe", "sleep 111", "del R\\busy.exe"}));
}

TEST(RunTimeFolderRelease, GivesUpAfterTwentyTwoTries) {
  CleanupRecord record;
  record.satellites = {{"R\\stuck.exe", "MARROW.stuck"}};
  RecordingCleanup cleanup;
  // Far more failures than the try limit, so the loop ends by giving up, not by deleting.
  cleanup.failuresLeft["R\\stuck.exe"] = 1000;
  ReleaseRunTimeFiles(record, "R", cleanup);
  EXPECT_EQ(std::count(cleanup.calls.begin(), cleanup.calls.end(), "del R\\stuck.exe"), kSatelliteDeleteTries);
}
