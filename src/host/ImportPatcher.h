// Redirects a module's calls to system functions by rewriting slots of its
// import address table. Only slots found through the module's PE import
// directory are touched, so no other value in the image that happens to equal
// a function's address is ever overwritten.
#pragma once

#include <windows.h>

#include <cstddef>

namespace kestrun::host {

struct ImportRedirection {
  const char* name;     // for diagnostics and tests
  void* real;           // the address the loader put into the slot
  void* replacement;    // nullptr: the slot is matched (and counted) but left alone
};

struct PatchCount {
  int matched = 0;  // slots whose value equalled one of the real functions
  int patched = 0;  // of those, slots rewritten with a replacement
};

// What the limit of a walk counts: patched slots, or matched ones (patched or not).
enum class LimitKind { Patches, Matches };

// Walks every import descriptor's address table of `module`. Each slot is
// compared with the pairs in their order; the first equal pair wins. The walk
// stops when `limit` slots have been patched (or matched). A slot whose
// protection cannot be changed is left as it was. `patchedPerPair`, when
// given (count entries, zeroed by the caller), receives each pair's patches.
PatchCount PatchImportSlots(HMODULE module, const ImportRedirection* pairs, std::size_t count, int limit,
                            DWORD writeProtection, LimitKind limitKind = LimitKind::Patches,
                            int* patchedPerPair = nullptr);

// Current value of the import slot through which `module` calls `dll`!`function`
// (found by import name; `dll` null means from any library); nullptr when the
// module does not import it by name.
void* ImportSlotValue(HMODULE module, const char* dll, const char* function);

}  // namespace kestrun::host
