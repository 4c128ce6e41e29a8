#include "player/control/ControlFiles.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

// A redirected FindFirstFileA may answer with a handle that is not a find
// handle (a host's in-memory file); such values must not reach FindClose.
bool IsRealFindHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE && !(value <= -2 && value >= -21);
}

constexpr DWORD kMappingThreshold = 64 * 1024;

bool ReadThroughMapping(HANDLE file, DWORD size, std::vector<std::uint8_t>& out) {
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  bool ok = false;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size)) {
    const auto* bytes = static_cast<const std::uint8_t*>(view);
    out.assign(bytes, bytes + size);
    UnmapViewOfFile(view);
    ok = true;
  }
  CloseHandle(mapping);
  return ok;
}

bool ReadThroughReadFile(HANDLE file, DWORD size, std::vector<std::uint8_t>& out) {
  // The file was just opened (a mapping does not move its position), so the
  // read starts at 0 even when this seek fails: a host that serves files from
  // memory without redirecting SetFilePointer (the projector does not) hands
  // out handles the real function refuses.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  out.resize(size);
  DWORD total = 0;
  while (total < size) {
    DWORD got = 0;
    if (!ReadFile(file, out.data() + total, size - total, &got, nullptr)) return false;
    if (got == 0) break;  // the file shrank or the reader has no more
    total += got;
  }
  out.resize(total);
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  WIN32_FIND_DATAA found = {};
  HANDLE find = FindFirstFileA(path.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  if (IsRealFindHandle(find)) FindClose(find);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;

  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  std::optional<std::vector<std::uint8_t>> result;
  if (!(size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) && high == 0 && size <= kMaxMovieBytes) {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    if (size >= kMappingThreshold) ok = ReadThroughMapping(file, size, bytes);
    if (!ok) ok = ReadThroughReadFile(file, size, bytes);
    if (ok) result = std::move(bytes);
  }
  CloseHandle(file);
  return result;
}

std::string HostProgramFolder() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, std::min<DWORD>(length, MAX_PATH));
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

}  // namespace kestrun::control
