/*
 * Answers redirected Windows calls from the in-memory file table or passes them to the real
 * functions. A file name is narrowed if wide, upper-cased and tried for a path macro; an expanded
 * name goes to the real function, otherwise the table is searched, and a miss goes on with the
 * caller's original name. A table hit is returned as a pseudo handle, which the calls that take
 * handles recognise and serve from the same table. Menu, cursor, key and sound calls read
 * g_handlers without a lock, so it must be filled before other threads can make such calls.
 */
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "host/CopyDataFile.h"
#include "host/HostServices.h"
#include "host/MemoryFiles.h"
#include "host/RealFunctions.h"

namespace kestrun::host {
namespace {

std::atomic<bool> g_flash6{false};
PlayerImportHandlers g_handlers;

// The two system folders are looked up once and kept, the run-time folder can change and is
// guarded by the mutex, and Local and CdRom are worked out afresh on each call.
class Win32Folders final : public PathMacroFolders {
 public:
  std::string Local() override {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns the full buffer size when it had to truncate, so n == MAX_PATH
    // counts as a failure and leaves an empty name, for which the result is empty too.
    std::string s(path, n < MAX_PATH ? n : 0);
    const auto cut = s.find_last_of("\\/");
    // The separator is cut off with the file name: "C:\Show\a.exe" gives "C:\Show".
    return cut == std::string::npos ? std::string() : s.substr(0, cut);
  }
  std::string MyDocuments() override {
    // A failed lookup is kept as well, as an empty string. After call_once the string is never
    // written again, so it can be copied without the mutex.
    std::call_once(docsOnce_, [this] { docs_ = Special(CSIDL_PERSONAL); });
    return docs_;
  }
  std::string MyAppData() override {
    std::call_once(appDataOnce_, [this] { appData_ = Special(CSIDL_APPDATA); });
    return appData_;
  }
  std::string RunTimeFolder() override {
    std::lock_guard guard(mutex_);
    return runTime_;
  }
  std::string CdRom() override {
    char root[] = "a:\\";
    for (char d = 'a'; d <= 'z'; ++d) {
      root[0] = d;
      // The braces build a string of two characters, such as "d:"; parentheses would select the
      // count constructor and give 100 colons for 'd'. The first CD-ROM letter in alphabetical
      // order wins.
      if (GetDriveTypeA(root) == DRIVE_CDROM) return std::string{d, ':'};
    }
    return {};
  }
  void SetRunTime(const std::string& folder) {
    std::lock_guard guard(mutex_);
    // Stored first and trimmed in place under the same lock, so RunTimeFolder never sees a
    // trailing separator. "C:\vtemp\" becomes "C:\vtemp", and a string of separators only becomes
    // empty.
    runTime_ = folder;
    while (!runTime_.empty() && (runTime_.back() == '\\' || runTime_.back() == '/')) runTime_.pop_back();
  }

 private:
  static std::string Special(int csidl) {
    char path[MAX_PATH] = {};
    // FALSE means the folder is not created when it is absent; the answer is then an empty string.
    return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? std::string(path) : std::string();
  }
  std::once_flag docsOnce_, appDataOnce_;
  std::string docs_, appData_;
  std::mutex mutex_;
  std::string runTime_;
};

Win32Folders& Folders() {
  // Built on first use, which the language makes thread-safe, so it does not depend on the order
  // in which globals are initialised.
  static Win32Folders folders;
  return folders;
}

constexpr BOOL kTrue = -1;  // what the replacements answer when they serve a call

// Both directions go through INT_PTR, so the sign survives where handles are wider than 32 bits:
// -2 is sign-extended into the handle and narrows back to -2.
std::int32_t AsPseudo(HANDLE h) { return static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(h)); }
HANDLE FromPseudo(std::int32_t h) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(h)); }

bool IsOurs(HANDLE h) { return ProcessMemoryFiles().IsMemoryHandle(AsPseudo(h)); }

// Changes only a to z, independent of the locale; every other byte stays as it is.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The first call measures and the second converts. With length -1 the count includes the
// terminating null, so "abc" gives n = 4 and the string is cut back to 3. Characters the ANSI code
// page lacks are replaced, which is why callers pass on their original wide name when no macro was
// expanded.
std::string Narrow(LPCWSTR w) {
  const int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(static_cast<std::size_t>(n - 1));
  return s;
}

std::wstring Widen(const std::string& s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

// The upper-cased name and, when a macro was found, its expansion.
struct ResolvedName {
  std::string upper;
  bool expanded = false;
  std::string expansion;
};

// The macro is expanded in place on a copy of the upper-cased name, so upper stays intact for the
// table lookup. Use expansion only when expanded is true. Real functions therefore get an
// upper-cased path after an expansion.
ResolvedName Resolve(const std::string& name) {
  ResolvedName r;
  r.upper = Upper(name);
  r.expansion = r.upper;
  r.expanded = ExpandPathMacro(r.expansion, 1, Folders(), g_flash6.load());
  return r;
}

}  // namespace

void SetFlash6Flag(bool on) { g_flash6 = on; }
bool Flash6Flag() { return g_flash6.load(); }
void SetRunTimeFolder(const std::string& folder) { Folders().SetRunTime(folder); }
PathMacroFolders& SystemFolders() { return Folders(); }
void SetPlayerImportHandlers(const PlayerImportHandlers& handlers) { g_handlers = handlers; }

LRESULT HandleCopyDataPut(const COPYDATASTRUCT* data) {
  if (!data || data->dwData != kCopyDataPutFile) return 0;
  // The block lies in this process's memory, copied there by the system for
  // exactly cbData bytes; the lengths inside are the sender's word only.
  if (data->cbData > 0 && IsBadReadPtr(data->lpData, data->cbData)) return 0;
  // Nothing thrown here, such as a failed allocation, may leave the message handler; it becomes
  // the answer 0.
  try {
    const auto file = ParseCopyDataFile(data->lpData, data->cbData);
    if (!file) return 0;
    MemoryFileTable& table = ProcessMemoryFiles();
    // Parsing is finished before the lock is taken, so other threads wait only for the Put.
    std::lock_guard guard(table.Lock());
    table.Put(file->name, file->contents);
    return 1;
  } catch (...) {
    return 0;
  }
}

namespace replacement {

// A macro takes precedence over a memory file. An exception during the lookup is swallowed and the
// call falls through to the real function with its arguments unchanged.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE templ) {
  try {
    if (name) {
      const ResolvedName r = Resolve(name);
      if (r.expanded) return Real().CreateFileA(r.expansion.c_str(), access, share, sa, disposition, flags, templ);
      // Only a request that includes GENERIC_READ can hit the table; write-only opens and
      // attribute queries with access 0 go to the real function. Share mode, disposition and flags
      // play no part in a hit.
      if (access & GENERIC_READ)
        if (const auto h = FindMemoryFile(r.upper)) return FromPseudo(*h);
    }
  } catch (...) {
  }
  return Real().CreateFileA(name, access, share, sa, disposition, flags, templ);
}

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE templ) {
  try {
    if (name) {
      const ResolvedName r = Resolve(Narrow(name));
      if (r.expanded)
        return Real().CreateFileW(Widen(r.expansion).c_str(), access, share, sa, disposition, flags, templ);
      if (access & GENERIC_READ)
        if (const auto h = FindMemoryFile(r.upper)) return FromPseudo(*h);
    }
  } catch (...) {
  }
  // The original wide name is used here, so characters lost in Narrow still reach the real
  // function.
  return Real().CreateFileW(name, access, share, sa, disposition, flags, templ);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD requested, LPDWORD read, LPOVERLAPPED overlapped) {
  // The buffer is written, so it is checked for writing.
  if (!IsOurs(file) || IsBadWritePtr(buffer, requested)) return Real().ReadFile(file, buffer, requested, read, overlapped);
  if (requested == 0) return kTrue;
  const auto n = ProcessMemoryFiles().Read(AsPseudo(file), buffer, requested);
  if (!n) return Real().ReadFile(file, buffer, requested, read, overlapped);
  // The byte count is optional: a null or unwritable pointer is skipped and the read still
  // succeeds.
  if (read && !IsBadWritePtr(read, sizeof *read)) *read = *n;
  return kTrue;
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG high, DWORD method) {
  if (!IsOurs(file) || (high && IsBadWritePtr(high, sizeof *high))) return Real().SetFilePointer(file, distance, high, method);
  // For a memory file the incoming high half is dropped and answered as 0; Seek gets only the
  // signed 32-bit distance and the method.
  if (high) *high = 0;
  const auto pos = ProcessMemoryFiles().Seek(AsPseudo(file), distance, method);
  return pos ? static_cast<DWORD>(*pos) : Real().SetFilePointer(file, distance, high, method);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high) {
  if (!IsOurs(file) || (high && IsBadWritePtr(high, sizeof *high))) return Real().GetFileSize(file, high);
  if (high) *high = 0;
  const auto size = ProcessMemoryFiles().Size(AsPseudo(file));
  return size ? *size : Real().GetFileSize(file, high);
}

BOOL WINAPI CloseHandle(HANDLE h) {
  if (IsOurs(h)) return kTrue;  // the entry stays; the file can be opened again
  return Real().CloseHandle(h);
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  try {
    if (name) {
      const ResolvedName r = Resolve(name);
      if (r.expanded) return Real().GetFileAttributesA(r.expansion.c_str());
      // An existence check thus finds a memory file, reported as read-only, without opening it.
      if (FindMemoryFile(r.upper)) return FILE_ATTRIBUTE_READONLY;
    }
  } catch (...) {
  }
  return Real().GetFileAttributesA(name);
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  try {
    if (name) {
      const ResolvedName r = Resolve(Narrow(name));
      if (r.expanded) return Real().GetFileAttributesW(Widen(r.expansion).c_str());
      if (FindMemoryFile(r.upper)) return FILE_ATTRIBUTE_READONLY;
    }
  } catch (...) {
  }
  return Real().GetFileAttributesW(name);
}

// One template serves the ANSI and wide structures because the fields it sets have the same names
// in both. nullptr means not served, and the caller then has to ask the real function.
template <typename FindData>
HANDLE ServeFind(const std::string& upper, FindData* data) {
  const auto h = FindMemoryFile(upper);
  if (!h || IsBadWritePtr(data, sizeof *data)) return nullptr;
  data->dwFileAttributes = FILE_ATTRIBUTE_READONLY;
  data->nFileSizeHigh = 0;
  data->nFileSizeLow = ProcessMemoryFiles().Size(*h).value_or(0);
  return FromPseudo(*h);
}

HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
  try {
    if (name) {
      const ResolvedName r = Resolve(name);
      if (r.expanded) return Real().FindFirstFileA(r.expansion.c_str(), data);
      if (HANDLE h = ServeFind(r.upper, data)) return h;
    }
  } catch (...) {
  }
  return Real().FindFirstFileA(name, data);
}

HANDLE WINAPI FindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) {
  try {
    if (name) {
      const ResolvedName r = Resolve(Narrow(name));
      if (r.expanded) return Real().FindFirstFileW(Widen(r.expansion).c_str(), data);
      if (HANDLE h = ServeFind(r.upper, data)) return h;
    }
  } catch (...) {
  }
  return Real().FindFirstFileW(name, data);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // Only the null module, which stands for the host executable, gets the invented name; other
  // modules are answered truthfully.
  if (module != nullptr) return Real().GetModuleFileNameA(module, buffer, size);
  if (size == 0 || IsBadWritePtr(buffer, size)) return 0;
  char dir[MAX_PATH + 1] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
  // When the directory does not fit, GetCurrentDirectoryA returns the size it needs, so dir is
  // ignored and the name is kHostMovieFileName alone.
  std::string name(dir, n < sizeof dir ? n : 0);
  name += kHostMovieFileName;
  // One byte is kept for the null. In "C:\Show" the full name has 7 + 13 = 20 characters; a buffer
  // of 10 gets 9 of them plus the null, and 9 is returned. The earlier check for size 0 keeps size
  // - 1 from wrapping.
  const DWORD count = static_cast<DWORD>(name.size() < size - 1 ? name.size() : size - 1);
  std::memcpy(buffer, name.data(), count);
  buffer[count] = '\0';
  return count;
}

HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD high, DWORD low,
                                 LPCSTR name) {
  // A pseudo handle is forwarded like any other value, so mappings are not served from the table.
  return Real().CreateFileMappingA(file, sa, protect, high, low, name);
}

HRESULT WINAPI HlinkSimpleNavigateToMoniker(void* target, LPCWSTR location, LPCWSTR frame, void* unk, void* bindCtx,
                                            void* callback, DWORD flags, DWORD reserved) {
  return Real().HlinkSimpleNavigateToMoniker(target, location, frame, unk, bindCtx, callback, flags, reserved);
}

HRESULT WINAPI CreateURLMoniker(void* context, LPCWSTR url, void** moniker) {
  // Cleared first so that a failing call cannot leave a stale pointer in the caller's variable.
  if (moniker && !IsBadWritePtr(moniker, sizeof *moniker)) *moniker = nullptr;
  return Real().CreateURLMoniker(context, url, moniker);
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND window, const RECT* rect) {
  // An installed handler takes over the whole call; if the real function should still run, the
  // handler has to call it itself. The same holds for the three functions below.
  if (g_handlers.trackPopupMenu) return g_handlers.trackPopupMenu(menu, flags, x, y, reserved, window, rect);
  return Real().TrackPopupMenu(menu, flags, x, y, reserved, window, rect);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  if (g_handlers.setCursor) return g_handlers.setCursor(cursor);
  return Real().SetCursor(cursor);
}

SHORT WINAPI GetKeyState(int key) {
  if (g_handlers.getKeyState) return g_handlers.getKeyState(key);
  return Real().GetKeyState(key);
}

MMRESULT WINAPI waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  if (g_handlers.waveOutWrite) return g_handlers.waveOutWrite(device, header, size);
  return Real().waveOutWrite(device, header, size);
}

}  // namespace replacement
}  // namespace kestrun::host
