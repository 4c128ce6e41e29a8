// Helper for the "exec" test: writes its own command line into the file named
// by its first argument, so the test sees exactly what WinExec started.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* line = GetCommandLineA();
  // Write to a temporary name first: the test polls for the final name and
  // must never read a half-written file.
  char temporary[MAX_PATH + 8];
  lstrcpynA(temporary, argv[1], MAX_PATH);
  lstrcatA(temporary, ".tmp");
  HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(file);
  return MoveFileExA(temporary, argv[1], MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
