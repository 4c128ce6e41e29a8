// The in-process server: DllMain, the class factory and the four exports a
// COM client and regsvr32 use, plus DllInstall for per-user registration.
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "player/contract/ControlContract.h"
#include "player/control/FlashControl.h"
#include "player/control/RegistrationEntries.h"

// The default terminate handler prints the exception's demangled type name
// to a console no host gives the control, and brings the whole demangler in;
// this one ends the process at once, as that one does after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace kestrun::control {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object; its references only keep the module loaded.
  STDMETHODIMP_(ULONG) AddRef() override {
    ++g_moduleReferences;
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    --g_moduleReferences;
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    FlashControl* control = new (std::nothrow) FlashControl();
    if (!control) return E_OUTOFMEMORY;
    const HRESULT hr = control->QueryInterface(riid, out);
    control->Release();  // the caller's reference is the one QueryInterface gave
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ++g_moduleReferences;
    } else {
      --g_moduleReferences;
    }
    return S_OK;
  }
};

ClassFactory g_factory;

std::string ModulePath() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(g_moduleInstance, path, MAX_PATH);
  return std::string(path, length);
}

// TokenElevation (20) and its record, which the XP-level headers leave out.
struct ElevationRecord {
  DWORD elevated;
};
constexpr int kTokenElevationClass = 20;

// Elevated callers (or systems without elevation, where an administrator can
// simply write there) register machine-wide; everyone else per user.
bool MayRegisterMachineWide() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    ElevationRecord record = {};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevationClass), &record,
                                           sizeof record, &size);
    CloseHandle(token);
    if (known) return record.elevated != 0;
  }
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes", 0, KEY_CREATE_SUB_KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

HKEY OpenClassesRoot(bool perUser, REGSAM access) {
  HKEY root = nullptr;
  if (RegCreateKeyExA(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, "Software\\Classes", 0, nullptr, 0, access,
                      nullptr, &root, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return root;
}

HRESULT Register(bool perUser) {
  HKEY root = OpenClassesRoot(perUser, KEY_ALL_ACCESS);
  if (!root) return SELFREG_E_CLASS;
  HRESULT hr = S_OK;
  for (const RegistryEntry& entry : RegistrationEntries(ModulePath())) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, entry.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      hr = SELFREG_E_CLASS;
      break;
    }
    const LONG status = RegSetValueExA(key, entry.valueName.empty() ? nullptr : entry.valueName.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(entry.value.c_str()),
                                       static_cast<DWORD>(entry.value.size() + 1));
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
      hr = SELFREG_E_CLASS;
      break;
    }
  }
  RegCloseKey(root);
  return hr;
}

// Removes the registration only when it names this very module, so that
// unregistering one copy never takes away another installation's.
HRESULT Unregister(bool perUser) {
  HKEY root = OpenClassesRoot(perUser, KEY_ALL_ACCESS);
  if (!root) return S_OK;
  char registered[MAX_PATH + 1] = {};
  LONG size = sizeof registered - 1;
  const LONG found = RegQueryValueA(root, InprocServerKey().c_str(), registered, &size);
  HRESULT hr = S_OK;
  if (found == ERROR_SUCCESS) {
    if (lstrcmpiA(registered, ModulePath().c_str()) != 0) {
      hr = S_FALSE;
    } else {
      for (const std::string& key : RegistrationKeysToRemove()) RegDeleteKeyA(root, key.c_str());
    }
  }
  RegCloseKey(root);
  return hr;
}

}  // namespace
}  // namespace kestrun::control

using namespace kestrun::control;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_moduleInstance = instance;
    DisableThreadLibraryCalls(instance);
  }
  // Unloaded by FreeLibrary (not at process end): the window classes point
  // into this image and must not outlive it, or a later load at another
  // address would create windows with a stale window procedure.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) UnregisterControlWindowClasses();
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return g_moduleReferences.load() == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT WINAPI DllRegisterServer() { return Register(!MayRegisterMachineWide()); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return Unregister(!MayRegisterMachineWide()); }

// regsvr32 /n /i:user Flash.ocx registers for the current user only.
extern "C" HRESULT WINAPI DllInstall(BOOL install, LPCWSTR commandLine) {
  const bool perUser = commandLine && lstrcmpiW(commandLine, std::wstring(kPerUserInstallCommand).c_str()) == 0;
  const bool user = perUser || !MayRegisterMachineWide();
  return install ? Register(user) : Unregister(user);
}
