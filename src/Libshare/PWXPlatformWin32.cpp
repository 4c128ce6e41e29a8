// The payload reader's platform calls on Windows: the module's own path and
// SetFileTime on the extracted file.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/PayloadFiles.h"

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

std::string SystemMessage(DWORD error) {
  char text[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) --length;
  if (length == 0) return "error " + std::to_string(error);
  return std::string(text, length);
}

}  // namespace

// Created with CreateFileA and deleted with DeleteFileA: the C runtime's own
// open takes longer paths than DeleteFileA does, and a file that could not be
// deleted again would keep the run-time folder from ever going away.
PayloadFile CreatePayloadFile(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    throw EPWXFileError("Cannot create file \"" + path + "\". " + SystemMessage(GetLastError()));
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileA(path.c_str());
    throw EPWXFileError("Cannot create file \"" + path + "\".");
  }
  PayloadFile file(_fdopen(descriptor, "wb"));
  if (!file) {
    _close(descriptor);
    DeleteFileA(path.c_str());
    throw EPWXFileError("Cannot create file \"" + path + "\".");
  }
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

void RemovePayloadFile(const std::string& path) { DeleteFileA(path.c_str()); }

PWXPlatform& DefaultPWXPlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace kestrun
