// The four redirection lists of the player module and the two system
// libraries it works through, and their installation. Patches are made once
// and never undone.
#pragma once

#include <windows.h>

#include <vector>

#include "host/ImportPatcher.h"

namespace kestrun::host {

enum class RedirectionListKind { Player, Urlmon, Shlwapi, Drawing };

struct RedirectionList {
  const char* module = nullptr;  // module whose imports are patched
  int limit = 0;
  LimitKind limitKind = LimitKind::Patches;
  DWORD protection = PAGE_EXECUTE_READWRITE;
  std::vector<ImportRedirection> pairs;  // compared in this order
};

// True on NT-family systems (GetVersion's top bit clear).
bool IsNTFamily();

// The list as it applies on this system. Resolves the real functions first;
// an empty list when they (or a precondition) cannot be resolved.
// `opaqueWindow` matters to the drawing list only: in opaque mode only
// GetDeviceCaps is patched, the other nine are matched and left alone.
RedirectionList BuildRedirectionList(RedirectionListKind kind, bool isNT, bool opaqueWindow);

// Patches `module` (or, when null, the list's module by name; skipped when it
// is not loaded) and returns the number of slots patched. A patched
// GetDeviceCaps marks the drawing redirections installed.
int ScanAndPatchImports(RedirectionListKind kind, HMODULE module = nullptr, bool opaqueWindow = false);

// Start-up's order: player, urlmon and SHLWAPI lists, then the drawing list
// unless already installed. `playerModule` null means the module "Flash.ocx".
void InstallImportRedirections(HMODULE playerModule, bool opaqueWindow);

bool DrawingRedirectionsInstalled();

}  // namespace kestrun::host
