/*
 * The project's own lock-down library ("axdll.dll"): the four hook
 * procedures a projector installs when its settings block task switching or
 * the screen saver, steered by the shared control block the projector fills.
 *
 * It finds the block from where it was loaded: the projector extracts it
 * into its run-time folder "Vsk_Rt<n>", whose tag "_VSK_RT<n>" ends the
 * block's name "OrvaneAXRunnerMapping_VSK_RT<n>".
 *
 * What it withholds while the projector runs:
 *   task switching (block byte 0x51): the Windows keys, Alt+Tab, Alt+Esc,
 *     Ctrl+Esc (low-level keyboard hook), the Windows keys (keyboard hook),
 *     the task list (CBT hook);
 *   the screen saver (block byte 0x52): SC_SCREENSAVE and SC_MONITORPOWER,
 *     refused by the CBT hook and emptied from the message queues by the
 *     GetMessage hook.
 * It counts every key it swallowed in the dword at 0x9A0 of the block (its
 * own byte range), and names its DDE service and topic at 0x280 and 0x380.
 */
#include <windows.h>

#include <string.h>

#define LOCKDOWN_EXPORT __declspec(dllexport)

enum {
  kViewSize = 2524,
  kBlockTaskSwitch = 0x51,
  kBlockScreenSaver = 0x52,
  kDdeService = 0x280,
  kDdeTopic = 0x380,
  kSwallowedCount = 0x9A0
};

static HANDLE mapping;
static volatile BYTE* block;

static void PutCounted(size_t offset, const char* text) {
  size_t length = strlen(text);
  block[offset] = (BYTE)length;
  memcpy((void*)(block + offset + 1), text, length);
}

static void OpenBlock(HMODULE self) {
  char path[MAX_PATH], name[MAX_PATH + 32] = "OrvaneAXRunnerMapping_";
  char* slash;
  char* folder;
  char* c;
  DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  slash = strrchr(path, '\\');
  if (!slash) return;
  *slash = 0;
  folder = strrchr(path, '\\');
  folder = folder ? folder + 1 : path;
  strcat(name, folder);
  for (c = name; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  /* The prefix itself stays as it is written. */
  memcpy(name, "OrvaneAXRunnerMapping", 21);
  mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!mapping) return;
  block = (volatile BYTE*)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kViewSize);
  if (!block) {
    CloseHandle(mapping);
    mapping = NULL;
  }
}

static BOOL On(size_t offset) { return block && block[offset] == 1; }

static LRESULT Swallow(void) {
  InterlockedIncrement((volatile LONG*)(block + kSwallowedCount));
  return 1;
}

static BOOL IsWindowsKey(DWORD key) { return key == VK_LWIN || key == VK_RWIN || key == VK_APPS; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    OpenBlock(instance);
    /* The projector's own process names the DDE conversation. */
    if (block && *(volatile DWORD*)(block + 0x74) == 0 && block[0x60] == 1) {
      PutCounted(kDdeService, "KestrunLockDown");
      PutCounted(kDdeTopic, "Desktop");
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    if (block) UnmapViewOfFile((LPCVOID)block);
    if (mapping) CloseHandle(mapping);
    block = NULL;
    mapping = NULL;
  }
  return TRUE;
}

LOCKDOWN_EXPORT LRESULT CALLBACK LLKProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && On(kBlockTaskSwitch)) {
    const KBDLLHOOKSTRUCT* key = (const KBDLLHOOKSTRUCT*)lParam;
    const BOOL alt = (key->flags & LLKHF_ALTDOWN) != 0;
    const BOOL control = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    (void)wParam;
    if (IsWindowsKey(key->vkCode) || (alt && (key->vkCode == VK_TAB || key->vkCode == VK_ESCAPE)) ||
        (control && key->vkCode == VK_ESCAPE))
      return Swallow();
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

LOCKDOWN_EXPORT LRESULT CALLBACK KProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && On(kBlockTaskSwitch) && IsWindowsKey((DWORD)wParam)) return Swallow();
  return CallNextHookEx(NULL, code, wParam, lParam);
}

LOCKDOWN_EXPORT LRESULT CALLBACK CProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_SYSCOMMAND) {
    const WPARAM command = wParam & 0xFFF0;
    if (On(kBlockScreenSaver) && (command == SC_SCREENSAVE || command == SC_MONITORPOWER)) return 1;
    if (On(kBlockTaskSwitch) && command == SC_TASKLIST) return 1;
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}

LOCKDOWN_EXPORT LRESULT CALLBACK GProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && On(kBlockScreenSaver)) {
    MSG* message = (MSG*)lParam;
    const WPARAM command = message->wParam & 0xFFF0;
    if (message->message == WM_SYSCOMMAND && (command == SC_SCREENSAVE || command == SC_MONITORPOWER))
      message->message = WM_NULL;
  }
  return CallNextHookEx(NULL, code, wParam, lParam);
}
