#include "src/app/ProjectorLogWin32.h"

#include <windows.h>

namespace kestrun::app {

Win32LogSink::Win32LogSink() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableA(kLogFileVariable, path, sizeof path);
  if (length > 0 && length < sizeof path) filePath_.assign(path, length);
}

void Win32LogSink::Write(std::string_view text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const LogTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
  const std::string line = FormatLogLine(time, GetCurrentProcessId(), text);
  OutputDebugStringA(("Kestrun: " + line).c_str());
  if (filePath_.empty()) return;
  // Opened for each line with append-only access: lines of several instances
  // interleave whole, and nothing stays open if the projector is ended.
  HANDLE file = CreateFileA(filePath_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace kestrun::app
