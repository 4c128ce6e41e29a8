/* A DLL that imports CreateFileA and ReadFile and nothing else (in
   particular no TrackPopupMenu). */
#include <windows.h>

BOOL WINAPI ProbeEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }

__declspec(dllexport) HANDLE WINAPI FileProbeOpen(LPCSTR n) {
  return CreateFileA(n, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
}
__declspec(dllexport) BOOL WINAPI FileProbeRead(HANDLE h, void* b, DWORD n, DWORD* r) { return ReadFile(h, b, n, r, 0); }
