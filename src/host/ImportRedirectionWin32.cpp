/*
 * Pairs the addresses of real functions with their replacements and writes the replacements into
 * the import tables of the player, urlmon and SHLWAPI. Each list is built only after the real
 * functions are resolved, then applied to a module that must already be loaded, because modules
 * are looked up here and not loaded. g_drawingInstalled is the one piece of state kept between
 * calls; it stops start-up from applying the drawing list again once that has worked.
 */
#include "host/ImportRedirection.h"

#include <atomic>

#include "host/DrawingFixups.h"
#include "host/HostServices.h"
#include "host/RealFunctions.h"

namespace kestrun::host {
namespace {

std::atomic<bool> g_drawingInstalled{false};

// Both parameters share the type Fn, so a replacement whose signature or calling convention
// differs from the real function does not compile. After the casts to void* nothing would catch
// such a mismatch, and the player's call would corrupt the stack or its arguments.
template <typename Fn>
ImportRedirection Pair(const char* name, Fn real, Fn replacement) {
  return ImportRedirection{name, reinterpret_cast<void*>(real), reinterpret_cast<void*>(replacement)};
}

constexpr const char* kPlayerModule = "Flash.ocx";

}  // namespace

bool IsNTFamily() { return (GetVersion() & 0x80000000u) == 0; }

bool DrawingRedirectionsInstalled() { return g_drawingInstalled.load(); }

RedirectionList BuildRedirectionList(RedirectionListKind kind, bool isNT, bool opaqueWindow) {
  RedirectionList list;
  // The list returned on failure has no module name and no pairs; ScanAndPatchImports takes the
  // empty pairs as nothing to do.
  if (!ResolveRealFunctions(kind == RedirectionListKind::Player)) return list;
  // Read only after the resolve above, because the pairs copy the addresses as they are at this
  // moment.
  const RealFunctions& r = Real();
  namespace rp = replacement;
  switch (kind) {
    case RedirectionListKind::Player:
      list.module = kPlayerModule;
      // One patch for each of the 13 pairs. The limit counts slots, not different functions, so a
      // function imported through two slots would use up two.
      list.limit = 13;
      list.pairs = {Pair("waveOutWrite", r.waveOutWrite, &rp::waveOutWrite),
                    Pair("HlinkSimpleNavigateToMoniker", r.HlinkSimpleNavigateToMoniker, &rp::HlinkSimpleNavigateToMoniker),
                    Pair("TrackPopupMenu", r.TrackPopupMenu, &rp::TrackPopupMenu),
                    Pair("SetCursor", r.SetCursor, &rp::SetCursor),
                    Pair("CreateFileA", r.CreateFileA, &rp::CreateFileA),
                    Pair("ReadFile", r.ReadFile, &rp::ReadFile),
                    Pair("CloseHandle", r.CloseHandle, &rp::CloseHandle),
                    Pair("GetFileSize", r.GetFileSize, &rp::GetFileSize),
                    Pair("GetModuleFileNameA", r.GetModuleFileNameA, &rp::GetModuleFileNameA),
                    Pair("CreateFileMappingA", r.CreateFileMappingA, &rp::CreateFileMappingA),
                    Pair("FindFirstFileA", r.FindFirstFileA, &rp::FindFirstFileA),
                    Pair("CreateURLMoniker", r.CreateURLMoniker, &rp::CreateURLMoniker),
                    Pair("GetKeyState", r.GetKeyState, &rp::GetKeyState)};
      break;
    case RedirectionListKind::Urlmon:
      list.module = "urlmon.dll";
      list.limit = 7;
      // The open and handle calls belong together: a pseudo handle from CreateFileA means nothing
      // to the real ReadFile, SetFilePointer or CloseHandle.
      list.pairs = {Pair("CreateFileA", r.CreateFileA, &rp::CreateFileA),
                    Pair("ReadFile", r.ReadFile, &rp::ReadFile),
                    Pair("SetFilePointer", r.SetFilePointer, &rp::SetFilePointer),
                    Pair("CloseHandle", r.CloseHandle, &rp::CloseHandle),
                    Pair("GetFileSize", r.GetFileSize, &rp::GetFileSize),
                    Pair("CreateFileMappingA", r.CreateFileMappingA, &rp::CreateFileMappingA),
                    Pair("FindFirstFileA", r.FindFirstFileA, &rp::FindFirstFileA)};
      break;
    case RedirectionListKind::Shlwapi:
      list.module = "SHLWAPI.dll";
      list.limit = isNT ? 11 : 10;
      list.pairs = {Pair("TrackPopupMenu", r.TrackPopupMenu, &rp::TrackPopupMenu),
                    Pair("CreateFileA", r.CreateFileA, &rp::CreateFileA),
                    Pair("CreateFileW", r.CreateFileW, &rp::CreateFileW)};
      // Inserted here to keep its place between CreateFileW and GetFileAttributesA. The order
      // decides the outcome only if two pairs hold the same real address.
      if (isNT) list.pairs.push_back(Pair("GetFileAttributesW", r.GetFileAttributesW, &rp::GetFileAttributesW));
      list.pairs.insert(list.pairs.end(),
                        {Pair("GetFileAttributesA", r.GetFileAttributesA, &rp::GetFileAttributesA),
                         Pair("ReadFile", r.ReadFile, &rp::ReadFile),
                         Pair("SetFilePointer", r.SetFilePointer, &rp::SetFilePointer),
                         Pair("CloseHandle", r.CloseHandle, &rp::CloseHandle),
                         Pair("GetFileSize", r.GetFileSize, &rp::GetFileSize),
                         Pair("CreateFileMappingA", r.CreateFileMappingA, &rp::CreateFileMappingA),
                         Pair("FindFirstFileA", r.FindFirstFileA, &rp::FindFirstFileA),
                         Pair("FindFirstFileW", r.FindFirstFileW, &rp::FindFirstFileW)});
      break;
    case RedirectionListKind::Drawing: {
      list.module = kPlayerModule;
      list.limit = 10;
      // In opaque mode nine of the ten pairs have no replacement, so a limit of 10 patches would
      // not normally be reached and the walk would run to the end of the table. Counting matches
      // ends it after ten slots in either mode.
      list.limitKind = LimitKind::Matches;
      list.protection = PAGE_READWRITE;
      list.pairs = {Pair("GetDeviceCaps", r.GetDeviceCaps, &rp::GetDeviceCaps),
                    Pair("SetBkMode", r.SetBkMode, &rp::SetBkMode),
                    Pair("SetTextColor", r.SetTextColor, &rp::SetTextColor),
                    Pair("ExtTextOutA", r.ExtTextOutA, &rp::ExtTextOutA),
                    Pair("ExtTextOutW", r.ExtTextOutW, &rp::ExtTextOutW),
                    Pair("CreateCompatibleBitmap", r.CreateCompatibleBitmap, &rp::CreateCompatibleBitmap),
                    Pair("FillRect", r.FillRect, &rp::FillRect),
                    Pair("Rectangle", r.Rectangle, &rp::Rectangle),
                    Pair("LineTo", r.LineTo, &rp::LineTo),
                    Pair("CreateDIBSection", r.CreateDIBSection, &rp::CreateDIBSection)};
      // Starts at 1 to spare GetDeviceCaps, which must stay at index 0 because ScanAndPatchImports
      // reads perPair[0]. The other pairs stay in the list with a null replacement so that they
      // still count towards the limit.
      if (opaqueWindow)
        for (std::size_t i = 1; i < list.pairs.size(); ++i) list.pairs[i].replacement = nullptr;
      break;
    }
  }
  return list;
}

int ScanAndPatchImports(RedirectionListKind kind, HMODULE module, bool opaqueWindow) {
  const RedirectionList list = BuildRedirectionList(kind, IsNTFamily(), opaqueWindow);
  if (list.pairs.empty()) return 0;
  // Loads nothing and takes no reference. A module that is absent gives 0, the same result as one
  // in which no slot matched.
  if (!module) module = GetModuleHandleA(list.module);
  if (!module) return 0;
  // Starts at zero because PatchImportSlots only increments the entries.
  std::vector<int> perPair(list.pairs.size(), 0);
  const PatchCount count = PatchImportSlots(module, list.pairs.data(), list.pairs.size(), list.limit, list.protection,
                                            list.limitKind, perPair.data());
  // GetDeviceCaps is the drawing list's first pair.
  if (kind == RedirectionListKind::Drawing && perPair[0] > 0) g_drawingInstalled = true;
  return count.patched;
}

void InstallImportRedirections(HMODULE playerModule, bool opaqueWindow) {
  // Running this list again does no harm: a slot that already holds a replacement no longer equals
  // the real address and is passed over.
  ScanAndPatchImports(RedirectionListKind::Player, playerModule);
  ScanAndPatchImports(RedirectionListKind::Urlmon);
  ScanAndPatchImports(RedirectionListKind::Shlwapi);
  // Goes to the same module as the player list. The flag is set only when a GetDeviceCaps slot was
  // patched, so if that did not happen a later call tries the drawing list again.
  if (!DrawingRedirectionsInstalled()) ScanAndPatchImports(RedirectionListKind::Drawing, playerModule, opaqueWindow);
}

}  // namespace kestrun::host
