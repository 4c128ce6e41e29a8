// The operating-system functions the host redirects for the player module,
// saved once (GetProcAddress) so every replacement can pass a call on.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace kestrun::host {

// COM interface pointers are passed through untouched; void* keeps the
// signatures exact without pulling the COM headers in here.
using HlinkSimpleNavigateToMonikerFn = HRESULT(WINAPI*)(void*, LPCWSTR, LPCWSTR, void*, void*, void*, DWORD, DWORD);
using CreateURLMonikerFn = HRESULT(WINAPI*)(void*, LPCWSTR, void**);

struct RealFunctions {
  // player, urlmon and SHLWAPI lists
  MMRESULT(WINAPI* waveOutWrite)(HWAVEOUT, LPWAVEHDR, UINT) = nullptr;
  HlinkSimpleNavigateToMonikerFn HlinkSimpleNavigateToMoniker = nullptr;
  BOOL(WINAPI* TrackPopupMenu)(HMENU, UINT, int, int, int, HWND, const RECT*) = nullptr;
  HCURSOR(WINAPI* SetCursor)(HCURSOR) = nullptr;
  HANDLE(WINAPI* CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) = nullptr;
  BOOL(WINAPI* ReadFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = nullptr;
  DWORD(WINAPI* SetFilePointer)(HANDLE, LONG, PLONG, DWORD) = nullptr;
  BOOL(WINAPI* CloseHandle)(HANDLE) = nullptr;
  DWORD(WINAPI* GetFileSize)(HANDLE, LPDWORD) = nullptr;
  DWORD(WINAPI* GetModuleFileNameA)(HMODULE, LPSTR, DWORD) = nullptr;
  HANDLE(WINAPI* CreateFileMappingA)(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR) = nullptr;
  HANDLE(WINAPI* FindFirstFileA)(LPCSTR, LPWIN32_FIND_DATAA) = nullptr;
  HANDLE(WINAPI* FindFirstFileW)(LPCWSTR, LPWIN32_FIND_DATAW) = nullptr;
  DWORD(WINAPI* GetFileAttributesA)(LPCSTR) = nullptr;
  DWORD(WINAPI* GetFileAttributesW)(LPCWSTR) = nullptr;
  CreateURLMonikerFn CreateURLMoniker = nullptr;
  SHORT(WINAPI* GetKeyState)(int) = nullptr;

  // drawing list
  int(WINAPI* GetDeviceCaps)(HDC, int) = nullptr;
  int(WINAPI* SetBkMode)(HDC, int) = nullptr;
  COLORREF(WINAPI* SetTextColor)(HDC, COLORREF) = nullptr;
  BOOL(WINAPI* ExtTextOutA)(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const INT*) = nullptr;
  BOOL(WINAPI* ExtTextOutW)(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*) = nullptr;
  HBITMAP(WINAPI* CreateCompatibleBitmap)(HDC, int, int) = nullptr;
  int(WINAPI* FillRect)(HDC, const RECT*, HBRUSH) = nullptr;
  BOOL(WINAPI* Rectangle)(HDC, int, int, int, int) = nullptr;
  BOOL(WINAPI* LineTo)(HDC, int, int) = nullptr;
  HBITMAP(WINAPI* CreateDIBSection)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD) = nullptr;
};

// The saved functions; filled by ResolveRealFunctions.
const RealFunctions& Real();

// Resolves every function (the redirected ones and the preconditions the
// lists require). Libraries it loads stay loaded: the saved addresses must
// stay valid for as long as the patches live, i.e. until the process ends.
// False when a library or a required function is missing.
bool ResolveRealFunctions(bool withPlayerExtras);

}  // namespace kestrun::host
