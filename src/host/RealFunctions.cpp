#include "host/RealFunctions.h"


namespace kestrun::host {
namespace {

RealFunctions g_real;

HMODULE Load(const char* name) {
  // Loaded modules only gain a reference; nothing is freed again, so an
  // address saved here can never point into an unloaded library.
  HMODULE m = LoadLibraryA(name);
  return reinterpret_cast<UINT_PTR>(m) <= 32 ? nullptr : m;
}

template <typename Fn>
bool Resolve(HMODULE module, const char* name, Fn& out) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  if (p && !out) out = reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
  return p != nullptr;
}

bool Present(HMODULE module, const char* name) { return module && GetProcAddress(module, name) != nullptr; }

}  // namespace

const RealFunctions& Real() { return g_real; }

bool ResolveRealFunctions(bool withPlayerExtras) {
  HMODULE kernel = Load("KERNEL32");
  HMODULE shell = Load("shell32.dll");
  HMODULE winmm = withPlayerExtras ? Load("winmm.dll") : nullptr;
  HMODULE urlmon = Load("urlmon.dll");
  HMODULE user = Load("user32.dll");
  HMODULE ole = Load("OLE32.dll");
  HMODULE gdi = Load("gdi32.dll");
  if (!kernel || !shell || !urlmon || !user || !ole || !gdi || (withPlayerExtras && !winmm)) return false;

  // Preconditions: present in any system the player runs on.
  if (!Present(kernel, "WinExec") || !Present(shell, "ShellExecuteA") || !Present(shell, "ShellExecuteExA") ||
      !Present(urlmon, "CreateURLMoniker") || !Present(user, "DdeConnect") || !Present(user, "DdeDisconnect") ||
      !Present(user, "DdeClientTransaction") || !Present(user, "DdeQueryStringA") || !Present(ole, "CreateFileMoniker"))
    return false;
  if (withPlayerExtras && (!Present(user, "GetKeyState") || !Present(user, "SetCursor"))) return false;

  RealFunctions& r = g_real;
  bool ok = true;
  ok &= Resolve(kernel, "CreateFileA", r.CreateFileA);
  ok &= Resolve(kernel, "CreateFileW", r.CreateFileW);
  ok &= Resolve(kernel, "ReadFile", r.ReadFile);
  ok &= Resolve(kernel, "SetFilePointer", r.SetFilePointer);
  ok &= Resolve(kernel, "CloseHandle", r.CloseHandle);
  ok &= Resolve(kernel, "GetFileSize", r.GetFileSize);
  ok &= Resolve(kernel, "GetModuleFileNameA", r.GetModuleFileNameA);
  ok &= Resolve(kernel, "CreateFileMappingA", r.CreateFileMappingA);
  ok &= Resolve(kernel, "FindFirstFileA", r.FindFirstFileA);
  ok &= Resolve(kernel, "FindFirstFileW", r.FindFirstFileW);
  ok &= Resolve(kernel, "GetFileAttributesA", r.GetFileAttributesA);
  ok &= Resolve(kernel, "GetFileAttributesW", r.GetFileAttributesW);
  ok &= Resolve(user, "TrackPopupMenu", r.TrackPopupMenu);
  ok &= Resolve(user, "SetCursor", r.SetCursor);
  ok &= Resolve(user, "GetKeyState", r.GetKeyState);
  ok &= Resolve(user, "FillRect", r.FillRect);
  ok &= Resolve(urlmon, "CreateURLMoniker", r.CreateURLMoniker);
  ok &= Resolve(urlmon, "HlinkSimpleNavigateToMoniker", r.HlinkSimpleNavigateToMoniker);
  if (withPlayerExtras) ok &= Resolve(winmm, "waveOutWrite", r.waveOutWrite);
  ok &= Resolve(gdi, "GetDeviceCaps", r.GetDeviceCaps);
  ok &= Resolve(gdi, "SetBkMode", r.SetBkMode);
  ok &= Resolve(gdi, "SetTextColor", r.SetTextColor);
  ok &= Resolve(gdi, "ExtTextOutA", r.ExtTextOutA);
  ok &= Resolve(gdi, "ExtTextOutW", r.ExtTextOutW);
  ok &= Resolve(gdi, "CreateCompatibleBitmap", r.CreateCompatibleBitmap);
  ok &= Resolve(gdi, "Rectangle", r.Rectangle);
  ok &= Resolve(gdi, "LineTo", r.LineTo);
  ok &= Resolve(gdi, "CreateDIBSection", r.CreateDIBSection);
  return ok;
}

}  // namespace kestrun::host
