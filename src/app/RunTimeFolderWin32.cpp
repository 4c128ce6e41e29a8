/*
 * Carries out the folder, mutex and file operations of the portable code with the ANSI Win32
 * calls. The two classes are mostly thin wrappers that turn Win32 results into the interfaces'
 * answers; testing and deleting a whole folder are left to two recursive walks. Both walks leave
 * links unfollowed, so nothing outside the folder is opened or deleted. The remaining functions
 * build folder paths and locate the temporary folder and the executable.
 */
#include "src/app/RunTimeFolderWin32.h"

#include "src/forms/Application.h"

namespace kestrun::app {

namespace {

bool IsReparsePoint(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFreeRecursive(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  bool free = true;
  do {
    // Skips "." and "..", which would make the recursion endless. In a do-while, continue jumps to
    // the condition, so FindNextFileA still advances.
    if (found.cFileName[0] == '.') continue;
    const std::string path = folder + "\\" + found.cFileName;
    // A link leads somewhere that is not ours to test (or to open).
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      free = IsFreeRecursive(path);
    } else {
      // Share mode 0 makes the open fail while another handle to the file is open. A read-only
      // file refuses write access and so also counts as not free.
      HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE)
        free = false;
      else
        CloseHandle(file);
    }
  } while (free && FindNextFileA(search, &found));
  FindClose(search);
  return free;
}

// Deletes only what lies below `folder`: files, then the emptied folders.
// Reparse points are removed as entries, never followed.
bool DeleteTree(const std::string& folder) {
  // Listing a link would show the contents of its target, so a link is refused before the search
  // starts.
  if (IsReparsePoint(folder)) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      // DeleteFile refuses read-only files, so the attribute is cleared first.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesA(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        DeleteTree(path);
      else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        // A folder link goes with RemoveDirectory on Windows; Wine shows a
        // Unix link that way and takes it only with DeleteFile.
        RemoveDirectoryA(path.c_str()) || DeleteFileA(path.c_str());
      else
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    // An open search handle keeps the folder in use, so it is closed before the folder is removed.
    FindClose(search);
  }
  // Failures further down are not collected. Whatever is left keeps this folder from being empty,
  // so the removal fails and reports it.
  return RemoveDirectoryA(folder.c_str()) != FALSE;
}

}  // namespace

bool FolderIsFree(const std::string& folder) { return IsFreeRecursive(folder); }

RunTimeFolderSystem::CreateResult Win32RunTimeFolderSystem::CreateFolder(const std::string& path) {
  // Anything of that name, a link included, is taken; Wine lets
  // CreateDirectory "create" a folder where a link to one already is.
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return CreateResult::AlreadyExists;
  if (CreateDirectoryA(path.c_str(), nullptr)) return CreateResult::Created;
  // Another process may create the folder between the check above and the call. That is reported
  // as taken, so the caller tries another candidate instead of throwing.
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateResult::AlreadyExists : CreateResult::Failed;
}

bool Win32RunTimeFolderSystem::IsLinkOrNotAFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // Unreadable attributes count as "not a folder", which keeps the candidate from being reclaimed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32RunTimeFolderSystem::MutexExists(const std::string& name) {
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (!mutex) return false;
  // Left open, this handle would itself keep the mutex alive after its owner has ended.
  CloseHandle(mutex);
  return true;
}

// The app:: qualifier is needed: the bare name would find this member and call itself forever.
bool Win32RunTimeFolderSystem::FolderIsFree(const std::string& path) { return app::FolderIsFree(path); }

bool Win32RunTimeFolderSystem::DeleteFolderTree(const std::string& path) { return DeleteTree(path); }

CleanupSystem::DeleteResult Win32CleanupSystem::RemoveFile(const std::string& path) {
  if (DeleteFileA(path.c_str())) return DeleteResult::Deleted;
  const DWORD error = GetLastError();
  // Missing is kept apart from Failed because the satellite clean-up retries only after Failed.
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeleteResult::Missing : DeleteResult::Failed;
}

bool Win32CleanupSystem::RemoveFolder(const std::string& path) { return RemoveDirectoryA(path.c_str()) != FALSE; }

void Win32CleanupSystem::ProcessMessages() { forms::Application().ProcessMessages(); }

void Win32CleanupSystem::Sleep(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

void Win32CleanupSystem::SetCurrentFolder(const std::string& path) { SetCurrentDirectoryA(path.c_str()); }

bool CreateFolderPath(const std::string& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const size_t cut = path.find_last_of("\\/");
  // For "C:\a\b" the parent "C:\a" is made first; there the recursion ends, as the character
  // before the cut is a colon. The parent's result can be ignored, since creating the child fails
  // without it.
  if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':') CreateFolderPath(path.substr(0, cut));
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string TempFolder() {
  char buffer[1025] = {};
  const DWORD length = GetTempPathA(1024, buffer);
  // GetTempPath returns the size it needs when the buffer is too small, so a larger value is not a
  // count of characters written and must not be used as one.
  std::string folder(buffer, length > 1024 ? 0 : length);
  return WithTrailingBackslash(folder);
}

std::string ExecutablePath() {
  char buffer[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, length);
}

std::string ExecutableFolder() {
  const std::string path = ExecutablePath();
  const size_t cut = path.find_last_of('\\');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

}  // namespace kestrun::app
