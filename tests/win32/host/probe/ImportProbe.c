/* A DLL with a known import table for the import-redirection tests: it is
   linked without any runtime, so it imports exactly the functions below, and
   each export calls one of them through the import address table. */
#include <windows.h>
#include <mmsystem.h>
#include <urlmon.h>

/* There is nothing to set up. The result must be TRUE, because FALSE on process attach makes
   LoadLibrary fail and the tests would get no module. */
BOOL WINAPI ProbeEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }

/* Exporting the wrappers lets ProbeModule::Get find them with GetProcAddress. */
#define EXPORT __declspec(dllexport)

/* OPEN_EXISTING means that a call can open a file but not create one; the caller chooses just the
   name and the access. */
EXPORT HANDLE WINAPI ProbeCreateFileA(LPCSTR n, DWORD a) { return CreateFileA(n, a, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0); }
EXPORT HANDLE WINAPI ProbeCreateFileW(LPCWSTR n, DWORD a) { return CreateFileW(n, a, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0); }
EXPORT BOOL WINAPI ProbeReadFile(HANDLE h, void* b, DWORD n, DWORD* r) { return ReadFile(h, b, n, r, 0); }
EXPORT DWORD WINAPI ProbeSetFilePointer(HANDLE h, LONG d, LONG* hi, DWORD m) { return SetFilePointer(h, d, hi, m); }
/* The redirection test calls this with a null handle, which works there because the replacement
   ignores its arguments. */
EXPORT DWORD WINAPI ProbeGetFileSize(HANDLE h, DWORD* hi) { return GetFileSize(h, hi); }
EXPORT BOOL WINAPI ProbeCloseHandle(HANDLE h) { return CloseHandle(h); }
EXPORT DWORD WINAPI ProbeGetModuleFileNameA(HMODULE m, LPSTR b, DWORD n) { return GetModuleFileNameA(m, b, n); }
/* A maximum size of 0, 0 makes the mapping as large as the file, so the call fails for an empty
   file. */
EXPORT HANDLE WINAPI ProbeCreateFileMappingA(HANDLE h) { return CreateFileMappingA(h, 0, PAGE_READONLY, 0, 0, 0); }
EXPORT HANDLE WINAPI ProbeFindFirstFileA(LPCSTR n, WIN32_FIND_DATAA* d) { return FindFirstFileA(n, d); }
EXPORT HANDLE WINAPI ProbeFindFirstFileW(LPCWSTR n, WIN32_FIND_DATAW* d) { return FindFirstFileW(n, d); }
EXPORT DWORD WINAPI ProbeGetFileAttributesA(LPCSTR n) { return GetFileAttributesA(n); }
EXPORT DWORD WINAPI ProbeGetFileAttributesW(LPCWSTR n) { return GetFileAttributesW(n); }
EXPORT BOOL WINAPI ProbeTrackPopupMenu(HMENU m, HWND w) { return TrackPopupMenu(m, 0, 0, 0, 0, w, 0); }
EXPORT HCURSOR WINAPI ProbeSetCursor(HCURSOR c) { return SetCursor(c); }
EXPORT SHORT WINAPI ProbeGetKeyState(int k) { return GetKeyState(k); }
EXPORT MMRESULT WINAPI ProbeWaveOutWrite(HWAVEOUT w, WAVEHDR* h, UINT n) { return waveOutWrite(w, h, n); }
/* The void pointer spares callers the COM headers; on success they own the moniker and must
   release it. */
EXPORT HRESULT WINAPI ProbeCreateURLMoniker(LPCWSTR url, void** out) { return CreateURLMoniker(0, url, (IMoniker**)out); }
/* Only the moniker is passed on; target, bind context, callback and flags are all left at zero. */
EXPORT HRESULT WINAPI ProbeHlink(void* m) { return HlinkSimpleNavigateToMoniker((IMoniker*)m, 0, 0, 0, 0, 0, 0, 0); }

/* From here to the end are the ten functions of the drawing list. Removing one changes the count
   of 10 that the redirection tests and the timing harness expect. */
EXPORT int WINAPI ProbeGetDeviceCaps(HDC dc, int i) { return GetDeviceCaps(dc, i); }
EXPORT int WINAPI ProbeSetBkMode(HDC dc, int m) { return SetBkMode(dc, m); }
EXPORT COLORREF WINAPI ProbeSetTextColor(HDC dc, COLORREF c) { return SetTextColor(dc, c); }
/* The null last argument asks for the font's own character spacing. The timing harness draws its
   text through this slot. */
EXPORT BOOL WINAPI ProbeExtTextOutA(HDC dc, int x, int y, UINT o, const RECT* r, LPCSTR s, UINT n) { return ExtTextOutA(dc, x, y, o, r, s, n, 0); }
EXPORT BOOL WINAPI ProbeExtTextOutW(HDC dc, int x, int y, UINT o, const RECT* r, LPCWSTR s, UINT n) { return ExtTextOutW(dc, x, y, o, r, s, n, 0); }
EXPORT HBITMAP WINAPI ProbeCreateCompatibleBitmap(HDC dc, int w, int h) { return CreateCompatibleBitmap(dc, w, h); }
EXPORT int WINAPI ProbeFillRect(HDC dc, const RECT* r, HBRUSH b) { return FillRect(dc, r, b); }
EXPORT BOOL WINAPI ProbeRectangle(HDC dc, int l, int t, int r, int b) { return Rectangle(dc, l, t, r, b); }
EXPORT BOOL WINAPI ProbeLineTo(HDC dc, int x, int y) { return LineTo(dc, x, y); }
/* Without a section handle, GDI allocates the pixel memory itself and frees it when the bitmap is
   deleted. */
EXPORT HBITMAP WINAPI ProbeCreateDIBSection(HDC dc, const BITMAPINFO* i, void** bits) { return CreateDIBSection(dc, i, DIB_RGB_COLORS, bits, 0, 0); }
