// A launcher DLL that faults: its "BeforeShow" writes through a null pointer
// after leaving a note that it ran (the file named by its argument text).
#include <windows.h>

extern "C" __declspec(dllexport) void WINAPI BeforeShow(char* scratch, HWND, const char* arguments) {
  if (arguments && *arguments) {
    HANDLE note = CreateFileA(arguments, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(note, "ran", 3, &written, nullptr);
      CloseHandle(note);
    }
  }
  scratch[0] = 'x';
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}
