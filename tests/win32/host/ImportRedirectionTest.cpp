// Import redirection on probe DLLs whose import tables are known: how many
// slots each list patches, which replacement each slot gets, the order in
// which pairs are compared, the limits, and modules that lack some imports.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ProbeModule.h"
#include "host/ImportPatcher.h"
#include "host/ImportRedirection.h"
#include "host/RealFunctions.h"

using namespace kestrun::host;
using kestrun::testing::ProbeModule;

namespace {

// Keeps the list's order and its duplicates, so comparing the result with an expected vector
// checks order and count as well as membership.
std::vector<std::string> Names(const RedirectionList& list) {
  std::vector<std::string> names;
  for (const auto& p : list.pairs) names.emplace_back(p.name);
  return names;
}

// Slots of `probe` that hold each pair's replacement.
int SlotsHoldingReplacements(const ProbeModule& probe, const RedirectionList& list) {
  // Counts pairs rather than slots, so two pairs that share a name and a replacement would both be
  // counted.
  int n = 0;
  // A pair without a replacement is not counted. An import the module lacks also reads as null, so
  // comparing the two would otherwise report a patched slot.
  for (const auto& p : list.pairs)
    if (p.replacement && ImportSlotValue(probe.Handle(), nullptr, p.name) == p.replacement) ++n;
  return n;
}

// Pins the contents of each list. The limit may be lower than the number of pairs: the NT SHLWAPI
// list has 12 names and a limit of 11, the other one 11 names and a limit of 10.
TEST(RedirectionLists, ModulesOrderAndLimits) {
  struct Case {
    RedirectionListKind kind;
    bool nt;
    const char* module;
    int limit;
    DWORD protection;
    std::vector<std::string> names;
  } cases[] = {
      {RedirectionListKind::Player, true, "Flash.ocx", 13, PAGE_EXECUTE_READWRITE,
       {"waveOutWrite", "HlinkSimpleNavigateToMoniker", "TrackPopupMenu", "SetCursor", "CreateFileA", "ReadFile",
        "CloseHandle", "GetFileSize", "GetModuleFileNameA", "CreateFileMappingA", "FindFirstFileA", "CreateURLMoniker",
        "GetKeyState"}},
      {RedirectionListKind::Urlmon, true, "urlmon.dll", 7, PAGE_EXECUTE_READWRITE,
       {"CreateFileA", "ReadFile", "SetFilePointer", "CloseHandle", "GetFileSize", "CreateFileMappingA", "FindFirstFileA"}},
      {RedirectionListKind::Shlwapi, true, "SHLWAPI.dll", 11, PAGE_EXECUTE_READWRITE,
       {"TrackPopupMenu", "CreateFileA", "CreateFileW", "GetFileAttributesW", "GetFileAttributesA", "ReadFile",
        "SetFilePointer", "CloseHandle", "GetFileSize", "CreateFileMappingA", "FindFirstFileA", "FindFirstFileW"}},
      {RedirectionListKind::Shlwapi, false, "SHLWAPI.dll", 10, PAGE_EXECUTE_READWRITE,
       {"TrackPopupMenu", "CreateFileA", "CreateFileW", "GetFileAttributesA", "ReadFile", "SetFilePointer",
        "CloseHandle", "GetFileSize", "CreateFileMappingA", "FindFirstFileA", "FindFirstFileW"}},
      {RedirectionListKind::Drawing, true, "Flash.ocx", 10, PAGE_READWRITE,
       {"GetDeviceCaps", "SetBkMode", "SetTextColor", "ExtTextOutA", "ExtTextOutW", "CreateCompatibleBitmap",
        "FillRect", "Rectangle", "LineTo", "CreateDIBSection"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    // The last argument is false for a list with all its replacements; with true, the drawing list
    // leaves most slots alone, as the opaque test further down shows.
    const RedirectionList list = BuildRedirectionList(c.kind, c.nt, false);
    EXPECT_STREQ(list.module, c.module);
    EXPECT_EQ(list.limit, c.limit);
    EXPECT_EQ(list.protection, c.protection);
    // Order matters here, because for one slot the first matching pair wins.
    EXPECT_EQ(Names(list), c.names);
    for (const auto& p : list.pairs) {
      EXPECT_NE(p.real, nullptr) << p.name;
      EXPECT_NE(p.replacement, nullptr) << p.name;
      // If the two were equal, a patched slot could not be told from an untouched one, and the
      // slot counts in the later tests would prove nothing.
      EXPECT_NE(p.real, p.replacement) << p.name;
    }
  }
  // The drawing limit counts matched slots. The difference shows in opaque mode, where ten slots
  // match but a single one is patched.
  EXPECT_EQ(BuildRedirectionList(RedirectionListKind::Drawing, true, false).limitKind, LimitKind::Matches);
}

TEST(ImportRedirection, PlayerListPatchesAllThirteenSlotsOnce) {
  ProbeModule probe("ImportProbe.dll");
  ASSERT_TRUE(probe.Handle());
  const RedirectionList list = BuildRedirectionList(RedirectionListKind::Player, true, false);
  // Slots are recognised by the address they hold, so the counts below mean something only if the
  // loader put exactly these real addresses there first.
  for (const auto& p : list.pairs) ASSERT_EQ(ImportSlotValue(probe.Handle(), nullptr, p.name), p.real) << p.name;

  EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Player, probe.Handle()), 13);
  EXPECT_EQ(SlotsHoldingReplacements(probe, list), 13);
  // Slots the list does not name stay as the loader left them.
  EXPECT_EQ(ImportSlotValue(probe.Handle(), nullptr, "SetFilePointer"), reinterpret_cast<void*>(Real().SetFilePointer));
  // Nothing is left to match: a second run patches nothing.
  EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Player, probe.Handle()), 0);
}

// CreateFileA and ReadFile are the two imports this DLL shares with the player list. The other
// eleven pairs find no slot, and that must not stop these two from being patched.
TEST(ImportRedirection, ModuleWithoutTrackPopupMenuGetsItsTwoFileSlots) {
  ProbeModule probe("FileProbe.dll");
  ASSERT_TRUE(probe.Handle());
  EXPECT_EQ(ImportSlotValue(probe.Handle(), nullptr, "TrackPopupMenu"), nullptr);
  EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Player, probe.Handle()), 2);
  const RedirectionList list = BuildRedirectionList(RedirectionListKind::Player, true, false);
  EXPECT_EQ(SlotsHoldingReplacements(probe, list), 2);
}

// Each block loads its own copy and unloads it at the closing brace, so patches made for one list
// cannot lower the count of the next.
TEST(ImportRedirection, UrlmonAndShlwapiLimits) {
  {
    ProbeModule probe("ImportProbe.dll");
    EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Urlmon, probe.Handle()), 7);
  }
  {
    // NT: twelve candidates in the probe, the limit of 11 leaves exactly one.
    ProbeModule probe("ImportProbe.dll");
    // The list is built here and passed to PatchImportSlots directly, so the same pairs serve for
    // patching and for counting the slots afterwards.
    const RedirectionList list = BuildRedirectionList(RedirectionListKind::Shlwapi, true, false);
    EXPECT_EQ(PatchImportSlots(probe.Handle(), list.pairs.data(), list.pairs.size(), list.limit, list.protection).patched, 11);
    EXPECT_EQ(SlotsHoldingReplacements(probe, list), 11);
  }
  {
    // Not NT: GetFileAttributesW is not in the list and the limit is 10.
    ProbeModule probe("ImportProbe.dll");
    const RedirectionList list = BuildRedirectionList(RedirectionListKind::Shlwapi, false, false);
    // Eleven pairs find a slot in the probe and the limit is 10, so one listed slot keeps its real
    // function.
    EXPECT_EQ(PatchImportSlots(probe.Handle(), list.pairs.data(), list.pairs.size(), list.limit, list.protection).patched, 10);
    EXPECT_EQ(ImportSlotValue(probe.Handle(), nullptr, "GetFileAttributesW"),
              reinterpret_cast<void*>(Real().GetFileAttributesW));
  }
}

// Two replacements with the signature of GetFileSize and different results, so the returned number
// tells which of them a call reached.
DWORD WINAPI FirstSize(HANDLE, LPDWORD) { return 111; }
DWORD WINAPI SecondSize(HANDLE, LPDWORD) { return 222; }

TEST(ImportRedirection, FirstEqualPairWinsAndLimitStopsTheWalk) {
  ProbeModule probe("ImportProbe.dll");
  // The export can be fetched before patching, because it reads the import slot on every call and
  // so follows later changes to it.
  auto size = probe.Get<DWORD(WINAPI*)(HANDLE, DWORD*)>("ProbeGetFileSize");
  void* real = reinterpret_cast<void*>(Real().GetFileSize);
  // Both pairs match the same slot, and the limit of 5 leaves room for a second patch. A count of
  // 1 therefore comes from the comparison ending at the first match, not from the limit.
  const ImportRedirection same[] = {{"GetFileSize", real, reinterpret_cast<void*>(&FirstSize)},
                                    {"GetFileSize", real, reinterpret_cast<void*>(&SecondSize)}};
  EXPECT_EQ(PatchImportSlots(probe.Handle(), same, 2, 5, PAGE_EXECUTE_READWRITE).patched, 1);
  EXPECT_EQ(size(nullptr, nullptr), 111u);  // the call really goes through the patched slot

  ProbeModule limited("ImportProbe.dll");
  const RedirectionList list = BuildRedirectionList(RedirectionListKind::Urlmon, true, false);
  // Seven slots could match, but the limit is 2. The matched count is 2 as well, so the walk ends
  // at the limit instead of going on to count the rest.
  const PatchCount two = PatchImportSlots(limited.Handle(), list.pairs.data(), list.pairs.size(), 2, list.protection);
  EXPECT_EQ(two.patched, 2);
  EXPECT_EQ(two.matched, 2);
  EXPECT_EQ(SlotsHoldingReplacements(limited, list), 2);
  // Five slots are still unpatched here, so a result of 0 shows that a limit of 0 means none, not
  // unlimited.
  EXPECT_EQ(PatchImportSlots(limited.Handle(), list.pairs.data(), list.pairs.size(), 0, list.protection).patched, 0);
}

TEST(ImportRedirection, DrawingListInOpaqueModePatchesOnlyGetDeviceCaps) {
  ProbeModule probe("ImportProbe.dll");
  const RedirectionList opaque = BuildRedirectionList(RedirectionListKind::Drawing, true, true);
  // The limit kind is passed on explicitly, as the list's limit of 10 is meant for matches.
  const PatchCount count = PatchImportSlots(probe.Handle(), opaque.pairs.data(), opaque.pairs.size(), opaque.limit,
                                            opaque.protection, opaque.limitKind);
  EXPECT_EQ(count.matched, 10);
  EXPECT_EQ(count.patched, 1);
  EXPECT_NE(ImportSlotValue(probe.Handle(), nullptr, "GetDeviceCaps"), reinterpret_cast<void*>(Real().GetDeviceCaps));
  EXPECT_EQ(ImportSlotValue(probe.Handle(), nullptr, "ExtTextOutA"), reinterpret_cast<void*>(Real().ExtTextOutA));

  // Needs a fresh copy: in the first one GetDeviceCaps no longer holds its real address, so at
  // most nine slots could still match.
  ProbeModule transparent("ImportProbe.dll");
  EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Drawing, transparent.Handle(), false), 10);
  EXPECT_TRUE(DrawingRedirectionsInstalled());
  EXPECT_EQ(SlotsHoldingReplacements(transparent, BuildRedirectionList(RedirectionListKind::Drawing, true, false)), 10);
}

TEST(ImportRedirection, ModuleNotLoadedIsSkipped) {
  // The next call gives no module and relies on the list's module name, so it tests the intended
  // path only while no such module is in the process.
  ASSERT_EQ(GetModuleHandleA("Flash.ocx"), nullptr);
  EXPECT_EQ(ScanAndPatchImports(RedirectionListKind::Player), 0);
  // A null module with no pairs gives 0 although the limit is 13.
  EXPECT_EQ(PatchImportSlots(nullptr, nullptr, 0, 13, PAGE_EXECUTE_READWRITE).patched, 0);
}

}  // namespace
