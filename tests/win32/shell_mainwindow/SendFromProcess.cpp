// Helper program for the main window tests: another process that sends one
// message to a window and exits with the answer.
//   shell_mainwindow_sender <window> <message> <wParam> <lParam>   (decimal)
#include <windows.h>

#include <cstdint>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 5) return -100;
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
  const UINT message = static_cast<UINT>(std::strtoul(argv[2], nullptr, 10));
  const WPARAM wParam = static_cast<WPARAM>(std::strtoll(argv[3], nullptr, 10));
  const LPARAM lParam = static_cast<LPARAM>(std::strtoll(argv[4], nullptr, 10));
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &answer)) return -101;
  return static_cast<int>(answer);
}
