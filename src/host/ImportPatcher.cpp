/*
 * Finds and rewrites entries in the import address table of a loaded 32-bit module. MappedImage
 * checks the headers once and turns RVAs into bounded pointers; both public functions walk
 * descriptors and their slots through callbacks that return false to stop. PatchImportSlots
 * recognises a slot by the address it holds now, so it needs the addresses the loader stored,
 * while ImportSlotValue goes by import name through the lookup table that runs parallel to the
 * slots.
 */
#include "host/ImportPatcher.h"

#include <cstring>

namespace kestrun::host {
namespace {

// The image as the loader mapped it, with every directory access bounded by
// SizeOfImage so a damaged header cannot send the walk outside the module.
class MappedImage {
 public:
  // A failed signature check leaves size_ at 0 and imports_ empty, so At returns nullptr and the
  // walks visit nothing.
  explicit MappedImage(HMODULE module) : base_(reinterpret_cast<const BYTE*>(module)) {
    if (!base_) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base_ + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return;
    size_ = nt->OptionalHeader.SizeOfImage;
    // The import directory has index 1, so a count of 1 covers only index 0 and there is no import
    // entry to read.
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return;
    imports_ = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  }

  template <typename T>
  T* At(DWORD rva, DWORD count = 1) const {
    // Testing rva >= size_ first keeps the subtraction from wrapping, and dividing avoids an
    // overflow in count * sizeof(T). With size_ 0x1000 and a 4-byte T, rva 0xFFC leaves 4 / 4 = 1
    // element and passes; 0xFFD leaves 3 / 4 = 0 and fails.
    if (rva == 0 || size_ == 0 || rva >= size_ || (size_ - rva) / sizeof(T) < count) return nullptr;
    return reinterpret_cast<T*>(const_cast<BYTE*>(base_) + rva);
  }

  // Calls f(descriptor) for each import descriptor.
  template <typename F>
  void ForEachDescriptor(F&& f) const {
    if (imports_.VirtualAddress == 0) return;
    for (DWORD rva = imports_.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(rva);
      if (!d || d->Name == 0 || d->FirstThunk == 0) return;
      if (!f(*d)) return;
    }
  }

  // Slots of one descriptor's address table (bounded by the image).
  template <typename F>
  void ForEachSlot(const IMAGE_IMPORT_DESCRIPTOR& d, F&& f) const {
    for (DWORD rva = d.FirstThunk;; rva += sizeof(IMAGE_THUNK_DATA32)) {
      auto* slot = At<IMAGE_THUNK_DATA32>(rva);
      if (!slot || slot->u1.Function == 0) return;
      // Both tables run in step: the slot at FirstThunk + 8 has its name entry at
      // OriginalFirstThunk + 8. Without a lookup table the RVA is 0, which At turns into nullptr.
      const DWORD nameRva = d.OriginalFirstThunk ? d.OriginalFirstThunk + (rva - d.FirstThunk) : 0;
      if (!f(*slot, nameRva)) return;
    }
  }

  const char* Name(DWORD rva) const { return At<char>(rva); }

 private:
  const BYTE* base_ = nullptr;
  DWORD size_ = 0;
  IMAGE_DATA_DIRECTORY imports_{};
};

bool WriteSlot(IMAGE_THUNK_DATA32& slot, void* value, DWORD protection) {
  DWORD old = 0;
  // The protection changes for the whole page, so it must allow writing and is restored right
  // after the store.
  if (!VirtualProtect(&slot, sizeof slot, protection, &old)) return false;
  slot.u1.Function = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(value));
  DWORD ignored = 0;
  VirtualProtect(&slot, sizeof slot, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), &slot, sizeof slot);
  return true;
}

}  // namespace

PatchCount PatchImportSlots(HMODULE module, const ImportRedirection* pairs, std::size_t count, int limit,
                            DWORD writeProtection, LimitKind limitKind, int* patchedPerPair) {
  PatchCount result;
  if (!module || !pairs || limit <= 0) return result;
  auto below = [&] { return (limitKind == LimitKind::Matches ? result.matched : result.patched) < limit; };
  const MappedImage image(module);
  image.ForEachDescriptor([&](const IMAGE_IMPORT_DESCRIPTOR& d) {
    image.ForEachSlot(d, [&](IMAGE_THUNK_DATA32& slot, DWORD) {
      const auto value = reinterpret_cast<void*>(static_cast<UINT_PTR>(slot.u1.Function));
      for (std::size_t i = 0; i < count; ++i) {
        if (!pairs[i].real || pairs[i].real != value) continue;
        ++result.matched;
        if (pairs[i].replacement && WriteSlot(slot, pairs[i].replacement, writeProtection)) {
          ++result.patched;
          if (patchedPerPair) ++patchedPerPair[i];
        }
        // Leaving at the first equal pair means a slot is counted and patched at most once.
        break;
      }
      return below();
    });
    // The false returned inside ends only this descriptor's slots; the limit is tested again to
    // end the outer walk.
    return below();
  });
  return result;
}

// The library name is compared without regard to case, the function name exactly. After patching,
// the value returned is the replacement.
void* ImportSlotValue(HMODULE module, const char* dll, const char* function) {
  void* found = nullptr;
  const MappedImage image(module);
  image.ForEachDescriptor([&](const IMAGE_IMPORT_DESCRIPTOR& d) {
    const char* name = image.Name(d.Name);
    if (!name || (dll && lstrcmpiA(name, dll) != 0)) return true;
    image.ForEachSlot(d, [&](IMAGE_THUNK_DATA32& slot, DWORD nameRva) {
      const auto* lookup = image.At<IMAGE_THUNK_DATA32>(nameRva);
      // With the top bit set the import is by ordinal and has no name to compare; otherwise the
      // value is the RVA of a hint followed by the name.
      if (lookup && !(lookup->u1.Ordinal & IMAGE_ORDINAL_FLAG32)) {
        const auto* byName = image.At<IMAGE_IMPORT_BY_NAME>(lookup->u1.AddressOfData);
        if (byName && std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
          found = reinterpret_cast<void*>(static_cast<UINT_PTR>(slot.u1.Function));
          return false;
        }
      }
      return true;
    });
    return found == nullptr;
  });
  return found;
}

}  // namespace kestrun::host
