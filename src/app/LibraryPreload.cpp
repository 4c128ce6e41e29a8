#include "src/app/LibraryPreload.h"

#include <windows.h>

#include <string>

#include "player/contract/ControlContract.h"

namespace kestrun::app {

namespace {

constexpr const char* kLibraries[] = {"ole32.dll", "oleaut32.dll", "shell32.dll", "urlmon.dll", "winmm.dll"};

// The file COM loads when the player control is created by its class id:
// the registered in-process server. Empty when none is registered.
std::string RegisteredControlFile() {
  const std::string key = "CLSID\\" + std::string(control::kClassIdText) + "\\InprocServer32";
  char value[MAX_PATH * 2] = {};
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  HKEY server = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &server) != ERROR_SUCCESS) return {};
  const LSTATUS status = RegQueryValueExA(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(server);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value[size < sizeof value ? size : sizeof value - 1] = '\0';
  if (type == REG_SZ) return value;
  char expanded[MAX_PATH * 2] = {};
  const DWORD length = ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
  return length > 0 && length <= sizeof expanded ? std::string(expanded) : std::string();
}

DWORD WINAPI LoadAhead(void*) {
  // Never freed: the main thread takes its own references.
  for (const char* name : kLibraries) LoadLibraryA(name);
  // The same file, so creating the control later finds it mapped and started.
  const std::string control = RegisteredControlFile();
  if (!control.empty()) LoadLibraryExA(control.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return 0;
}

}  // namespace

void PreloadStartupLibraries() {
  if (HANDLE thread = CreateThread(nullptr, 0, &LoadAhead, nullptr, 0, nullptr)) CloseHandle(thread);
}

}  // namespace kestrun::app
