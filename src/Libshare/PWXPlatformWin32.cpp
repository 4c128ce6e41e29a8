// The payload reader's platform calls on Windows: the module's own path and
// SetFileTime on the extracted file.
#include <windows.h>

#include <io.h>

#include "src/Libshare/PWXExeAppender.h"

namespace kestrun {
namespace {

class Win32Platform final : public PWXPlatform {
 public:
  std::string ModuleFileName() override {
    char buffer[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    return std::string(buffer, n);
  }

  void SetLastWriteTime(std::FILE* file, std::uint64_t fileTime) override {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE) return;
    FILETIME lastWrite;
    lastWrite.dwLowDateTime = static_cast<DWORD>(fileTime);
    lastWrite.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SetFileTime(handle, nullptr, nullptr, &lastWrite);
  }
};

}  // namespace

PWXPlatform& DefaultPWXPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace kestrun
