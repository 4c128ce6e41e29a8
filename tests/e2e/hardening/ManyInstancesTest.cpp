// Twenty instances of one projector started at once: each gets a run-time
// folder of its own, none deletes another's files (half of them are closed
// while the other half runs), and nothing is left after all have closed.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Hardening.h"
#include "e2e/Process.h"
#include "e2e/Projector.h"
#include "WaitFor.h"

namespace {

using namespace std::chrono_literals;
using kestrun::e2e::ChildProcess;

constexpr int kInstances = 20;

class HardeningInstances : public kestrun::e2e::ProjectorTest {
 protected:
  void SetUp() override {
    ProjectorTest::SetUp();
    kestrun::e2e::RemoveFolderTree(temp_);
    CreateDirectoryA(temp_.c_str(), nullptr);
  }

  // The run-time folders in %TEMP%, and whether each holds every file whole.
  std::set<std::string> Folders() const {
    std::set<std::string> folders;
    for (const auto& [path, size] : hardening::ListTree(temp_))
      if (path.size() > 1 && path.back() == '\\' && path.find('\\') == path.size() - 1) folders.insert(path);
    return folders;
  }
  void ExpectWhole(const std::string& folder) const {
    const std::string root = temp_ + "\\" + folder;
    EXPECT_EQ(hardening::ReadText(root + "data\\notes.txt"), notes_) << folder;
    EXPECT_EQ(hardening::ReadText(root + "data\\small.txt"), "small") << folder;
    EXPECT_EQ(hardening::ReadText(root + "top.txt"), "top") << folder;
  }

  std::string notes_;
};

TEST_F(HardeningInstances, TwentyAtOnceKeepTheirOwnFoldersAndLeaveNothing) {
  const std::string input = folder_ + "\\input";
  CreateDirectoryA(input.c_str(), nullptr);
  for (int line = 0; line < 300; ++line) notes_ += "note " + std::to_string(line) + "\r\n";
  hardening::WriteText(input + "\\notes.txt", notes_);
  hardening::WriteText(input + "\\small.txt", "small");
  hardening::WriteText(input + "\\top.txt", "top");
  const std::string exe = hardening::WriteProjector(hardening::PlanFor(
      folder_, "many", "ExtractionMode = 1\nSingleInstance = 0\nOpaqueWindow = 1",
      "[[files]]\npath = 'notes.txt'\nkind = 'folder'\nfolder = 'data'\n"
      "[[files]]\npath = 'small.txt'\nkind = 'folder'\nfolder = 'data'\n"
      "[[files]]\npath = 'top.txt'\nkind = 'folder'\n"));

  std::vector<ChildProcess> instances(kInstances);
  for (auto& instance : instances) {
    std::string error;
    ASSERT_TRUE(instance.Start(exe, {}, &error)) << error;
  }
  std::vector<HWND> windows;
  for (auto& instance : instances) {
    windows.push_back(hardening::WaitForMainWindow(instance.Id(), 120s));
    ASSERT_NE(windows.back(), nullptr) << "instance " << windows.size() << " shows no window";
  }

  std::set<std::string> expected;
  for (int i = 0; i < kInstances; ++i) expected.insert("Vsk_Rt" + (i ? std::to_string(i) : std::string()) + "\\");
  ASSERT_EQ(Folders(), expected);
  for (const auto& folder : expected) ExpectWhole(folder);

  // Half of them end while the other half runs.
  for (int i = 0; i < kInstances; i += 2) PostMessageA(windows[i], WM_CLOSE, 0, 0);
  for (int i = 0; i < kInstances; i += 2)
    EXPECT_EQ(instances[i].WaitForExit(60s), std::optional<DWORD>(0)) << "instance " << i;
  const auto remaining = Folders();
  EXPECT_EQ(remaining.size(), static_cast<size_t>(kInstances / 2));
  for (const auto& folder : remaining) ExpectWhole(folder);

  for (int i = 1; i < kInstances; i += 2) PostMessageA(windows[i], WM_CLOSE, 0, 0);
  for (int i = 1; i < kInstances; i += 2)
    EXPECT_EQ(instances[i].WaitForExit(60s), std::optional<DWORD>(0)) << "instance " << i;
  const auto left = hardening::ListTree(temp_);
  EXPECT_TRUE(left.empty()) << "left in %TEMP%:\n" << hardening::Differences({}, left);
}

}  // namespace
