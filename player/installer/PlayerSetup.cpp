// KestrunPlayerSetup: writes the Flash.ocx it carries to the user's local
// application data ("Kestrun\Flash.ocx") and registers it there for the
// current user through the control's own DllInstall("user"). Needs no
// administrator rights. A system whose COM does not read the per-user classes
// (Wine's) still cannot create the control then; there the control's own
// DllRegisterServer follows, which registers machine-wide only where this
// process may already write there, and per user again otherwise. Exit code 0
// once the control can be created by its class id.
//
//   KestrunPlayerSetup.exe [/S]     /S: no message on failure
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "player/contract/ControlContract.h"

namespace {

constexpr int kControlResource = 1;
constexpr char kTitle[] = "Kestrun player setup";

enum ExitCode { kInstalled = 0, kNoResource = 1, kCannotWrite = 2, kCannotRegister = 3 };

std::string LocalApplicationData() {
  char path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) return path;
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path))) return path;
  return {};
}

bool SameContents(const std::string& path, const void* bytes, DWORD size) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string present(size, '\0');
  DWORD read = 0;
  const bool same = GetFileSize(file, nullptr) == size && ReadFile(file, present.data(), size, &read, nullptr) &&
                    read == size && std::memcmp(present.data(), bytes, size) == 0;
  CloseHandle(file);
  return same;
}

// Written beside the old copy and moved over it, so a failed write never
// leaves a damaged control registered.
bool WriteControl(const std::string& path, const void* bytes, DWORD size) {
  if (SameContents(path, bytes, size)) return true;
  const std::string partial = path + ".partial";
  HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
  if (!ok || written != size || !MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(partial.c_str());
    return false;
  }
  return true;
}

// Whether a program can now create the control by its class id.
bool Creatable() {
  CLSID classId{};
  const std::string text(kestrun::control::kClassIdText);
  const std::wstring wide(text.begin(), text.end());
  if (FAILED(CLSIDFromString(wide.c_str(), &classId))) return false;
  IUnknown* object = nullptr;
  if (FAILED(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))) ||
      !object)
    return false;
  object->Release();
  return true;
}

int Fail(bool quiet, ExitCode code, const std::string& text) {
  if (!quiet) MessageBoxA(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  const bool quiet = commandLine && lstrcmpiA(commandLine, "/S") == 0;
  HRSRC resource = FindResourceA(instance, MAKEINTRESOURCEA(kControlResource), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = resource ? SizeofResource(instance, resource) : 0;
  if (!bytes || size == 0) return Fail(quiet, kNoResource, "This setup program carries no player control.");

  const std::string base = LocalApplicationData();
  if (base.empty()) return Fail(quiet, kCannotWrite, "The folder for this user's programs cannot be found.");
  const std::string folder = base + "\\Kestrun";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string path = folder + "\\Flash.ocx";
  if (!WriteControl(path, bytes, size))
    return Fail(quiet, kCannotWrite, "The player control cannot be written to " + path + ".");

  HMODULE control = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  using DllInstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);
  using DllRegisterServerFn = HRESULT(WINAPI*)();
  const auto install =
      control ? reinterpret_cast<DllInstallFn>(reinterpret_cast<void*>(GetProcAddress(control, "DllInstall"))) : nullptr;
  const auto registerServer =
      control ? reinterpret_cast<DllRegisterServerFn>(reinterpret_cast<void*>(GetProcAddress(control, "DllRegisterServer")))
              : nullptr;
  HRESULT registered = install ? install(TRUE, std::wstring(kestrun::control::kPerUserInstallCommand).c_str()) : E_FAIL;
  const bool comReady = SUCCEEDED(CoInitialize(nullptr));
  if (SUCCEEDED(registered) && !Creatable() && registerServer) registered = registerServer();
  const bool creatable = SUCCEEDED(registered) && Creatable();
  if (comReady) CoUninitialize();
  if (control) FreeLibrary(control);
  if (!creatable) return Fail(quiet, kCannotRegister, "The player control cannot be registered for this user.");
  return kInstalled;
}
