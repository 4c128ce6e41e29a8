// Choosing the run-time folder on a real file system with real mutexes.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "src/app/RunTimeFolderWin32.h"

using namespace kestrun::app;

namespace {

class FolderChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the folder, so the tests of this fixture do not share one.
    base = TempFolder() + "kestrun-choice-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // An earlier run that was cut short may have left files, which would change the folder number
    // that gets chosen.
    Clean(base);
    CreateDirectoryA(base.c_str(), nullptr);
  }
  void TearDown() override { Clean(base); }

  // Works depth first, because RemoveDirectoryA fails on a folder that still has entries. A
  // missing folder gives no search handle and falls through harmlessly.
  static void Clean(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = found.cFileName;
        // Entering "." would repeat the same folder without end, and ".." would climb out of it.
        if (name == "." || name == "..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          Clean(folder + "\\" + name);
        else
          DeleteFileA((folder + "\\" + name).c_str());
      } while (FindNextFileA(search, &found));
      // The search is closed first because its open handle can keep the folder from being removed.
      FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
  }

  // The temporary stream is destroyed at the end of the statement, so the file is not left open
  // and cannot look locked.
  static void Write(const std::string& path) { std::ofstream(path) << "x"; }

  std::string base;
  Win32RunTimeFolderSystem system;
};

}  // namespace

TEST_F(FolderChoice, AFolderHeldByARunningInstanceMakesTheNextOneNumbered) {
  const auto first = CreateRunTimeFolder(base, system);
  // Stands in for a running instance. The mutex only has to exist, so it is created without being
  // owned, and it is kept open across the second choice.
  HANDLE inUse = CreateMutexA(nullptr, FALSE, InUseMutexName(first.folder).c_str());
  const auto second = CreateRunTimeFolder(base, system);
  EXPECT_EQ(second.folder, base + "\\Vsk_Rt1");
  EXPECT_EQ(second.tag, "_VSK_RT1");
  EXPECT_TRUE(GetFileAttributesA(first.folder.c_str()) != INVALID_FILE_ATTRIBUTES) << "the held folder stays";
  CloseHandle(inUse);
}

TEST_F(FolderChoice, AStaleFolderIsReclaimed) {
  // No mutex is created for this folder, which is what makes it stale even though it has content.
  CreateDirectoryA((base + "\\Vsk_Rt").c_str(), nullptr);
  CreateDirectoryA((base + "\\Vsk_Rt\\sub").c_str(), nullptr);
  Write(base + "\\Vsk_Rt\\sub\\left.txt");
  const auto chosen = CreateRunTimeFolder(base, system);
  EXPECT_EQ(chosen.folder, base + "\\Vsk_Rt");
  EXPECT_EQ(chosen.tag, "_VSK_RT");
  // The folder keeps its name, so the missing file is the proof that the old content was cleared
  // out.
  EXPECT_EQ(GetFileAttributesA((base + "\\Vsk_Rt\\sub\\left.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderChoice, ALockedFileInASubFolderForcesTheNextNumber) {
  CreateDirectoryA((base + "\\Vsk_Rt").c_str(), nullptr);
  CreateDirectoryA((base + "\\Vsk_Rt\\sub").c_str(), nullptr);
  const std::string locked = base + "\\Vsk_Rt\\sub\\locked.txt";
  Write(locked);
  // Sharing is limited to reading, without FILE_SHARE_DELETE, so Windows refuses to delete the
  // file while this handle is open.
  HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FolderIsFree(base + "\\Vsk_Rt"));
  const auto chosen = CreateRunTimeFolder(base, system);
  EXPECT_EQ(chosen.folder, base + "\\Vsk_Rt1");
  // The lock has to be noticed before anything is removed; otherwise a folder still in use could
  // lose part of its files.
  EXPECT_NE(GetFileAttributesA(locked.c_str()), INVALID_FILE_ATTRIBUTES) << "nothing of the locked folder is deleted";
  CloseHandle(holder);
  EXPECT_TRUE(FolderIsFree(base + "\\Vsk_Rt"));
  // A folder that does not exist counts as free.
  EXPECT_TRUE(FolderIsFree(base + "\\missing"));
}

// A folder link where a run-time folder would be, and one inside a stale
// folder: neither is followed, and what they point to survives.
TEST_F(FolderChoice, LinksAreNeverReclaimedNorFollowed) {
  using CreateLink = BOOLEAN(WINAPI*)(const char*, const char*, DWORD);
  // Looked up at run time, so the pointer is null on a system without the function; that is
  // checked before the call.
  const auto createLink =
      reinterpret_cast<CreateLink>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
  // Lies beside base and not in it, so TearDown does not reach it and the test removes it itself
  // on both ways out.
  const std::string outside = base + "-outside";
  Clean(outside);
  CreateDirectoryA(outside.c_str(), nullptr);
  Write(outside + "\\precious.txt");
  const std::string topLink = base + "\\Vsk_Rt";
  // Wine 8 answers TRUE and makes nothing; the e2e suite "hardening_names"
  // covers Wine with links made on the Unix side.
  const bool linked = createLink && createLink(topLink.c_str(), outside.c_str(), 1 /* a folder */);
  const DWORD attributes = GetFileAttributesA(topLink.c_str());
  // A TRUE answer is not enough: the path must exist and carry the reparse point attribute, or the
  // checks below would run on something that is no link.
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    RemoveDirectoryA(topLink.c_str());
    Clean(outside);
    GTEST_SKIP() << "this system makes no folder links";
  }
  // A stale folder without a mutex, placed at the next number so that it is the candidate once
  // Vsk_Rt is passed over.
  CreateDirectoryA((base + "\\Vsk_Rt1").c_str(), nullptr);
  const std::string innerLink = base + "\\Vsk_Rt1\\inner";
  ASSERT_TRUE(createLink(innerLink.c_str(), outside.c_str(), 1));
  // A locked file behind the inner link does not make the stale folder busy.
  HANDLE holder = CreateFileA((outside + "\\precious.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FolderIsFree(base + "\\Vsk_Rt1"));

  const auto chosen = CreateRunTimeFolder(base, system);
  // The file stays locked until the choice is made, so following the inner link would have made
  // Vsk_Rt1 look busy.
  CloseHandle(holder);
  EXPECT_EQ(chosen.folder, base + "\\Vsk_Rt1") << "the linked Vsk_Rt is passed over; the stale Vsk_Rt1 reclaimed";
  EXPECT_EQ(GetFileAttributesA(innerLink.c_str()), INVALID_FILE_ATTRIBUTES) << "the inner link went with its folder";
  EXPECT_NE(GetFileAttributesA((outside + "\\precious.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "what the links point to is never deleted";
  // Removes the link itself and not its target. It has to go before TearDown, because Clean enters
  // every entry that has the directory attribute.
  RemoveDirectoryA(topLink.c_str());
  Clean(outside);
}
