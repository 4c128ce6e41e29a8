// What the player module's redirected imports are served with: the in-memory
// files, the path macros' folders, and the hand-offs to the menu, cursor,
// key-state and sound code that other parts of the projector install.
//
// All of it is process-wide and set up by start-up before the movie loads;
// the replacements may run on any thread the player or urlmon uses.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <string>

#include "host/PathMacros.h"

namespace kestrun::host {

// Set once the player's version is known (major version 6 or later): path
// macros then also accept the escaped form "word_25".
void SetFlash6Flag(bool on);
bool Flash6Flag();

// The run-time folder ("vtemp"), without its trailing separator.
void SetRunTimeFolder(const std::string& folder);

// The system's folders for the macro words (documents and application data
// looked up once and cached).
PathMacroFolders& SystemFolders();

// Handlers behind the player's menu, cursor, key-state and sound imports.
// Each gets the arguments of the function it stands for; an unset handler
// passes the call to the real function.
struct PlayerImportHandlers {
  BOOL(WINAPI* trackPopupMenu)(HMENU, UINT, int, int, int, HWND, const RECT*) = nullptr;
  HCURSOR(WINAPI* setCursor)(HCURSOR) = nullptr;
  SHORT(WINAPI* getKeyState)(int) = nullptr;
  MMRESULT(WINAPI* waveOutWrite)(HWAVEOUT, LPWAVEHDR, UINT) = nullptr;
};
void SetPlayerImportHandlers(const PlayerImportHandlers& handlers);

// WM_COPYDATA with dwData 111 from another program: puts the file the block
// carries into the in-memory table and answers 1; a block whose lengths do
// not fit cbData stores nothing and answers 0.
LRESULT HandleCopyDataPut(const COPYDATASTRUCT* data);

// The replacements (exact signatures of the functions they stand for).
namespace replacement {
HANDLE WINAPI CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
HANDLE WINAPI CreateFileW(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
BOOL WINAPI ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
DWORD WINAPI SetFilePointer(HANDLE, LONG, PLONG, DWORD);
DWORD WINAPI GetFileSize(HANDLE, LPDWORD);
BOOL WINAPI CloseHandle(HANDLE);
DWORD WINAPI GetFileAttributesA(LPCSTR);
DWORD WINAPI GetFileAttributesW(LPCWSTR);
HANDLE WINAPI FindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA);
HANDLE WINAPI FindFirstFileW(LPCWSTR, LPWIN32_FIND_DATAW);
DWORD WINAPI GetModuleFileNameA(HMODULE, LPSTR, DWORD);
HANDLE WINAPI CreateFileMappingA(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR);
HRESULT WINAPI HlinkSimpleNavigateToMoniker(void*, LPCWSTR, LPCWSTR, void*, void*, void*, DWORD, DWORD);
HRESULT WINAPI CreateURLMoniker(void*, LPCWSTR, void**);
BOOL WINAPI TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*);
HCURSOR WINAPI SetCursor(HCURSOR);
SHORT WINAPI GetKeyState(int);
MMRESULT WINAPI waveOutWrite(HWAVEOUT, LPWAVEHDR, UINT);
}  // namespace replacement

// The name the player is told its host executable has.
inline constexpr const char* kHostMovieFileName = "\\slujeben.swf";

}  // namespace kestrun::host
