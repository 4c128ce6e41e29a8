#include "src/host/lockdown/LockDownWin32.h"

#include "src/app/MainForm.h"
#include "src/app/ProjectorLog.h"
#include "src/app/StartupRules.h"
#include "src/forms/Application.h"

namespace kestrun::host::lockdown {

namespace {

constexpr int kDeleteTries = 4;
constexpr DWORD kDeletePauseMs = 555;
constexpr DWORD kStopPauseMs = 111;

bool WindowsNT() { return (GetVersion() & 0x80000000u) == 0; }

std::string SystemText(DWORD error) {
  char* message = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = message ? message : "System error " + std::to_string(error) + ".";
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

LockDownSettings SettingsOf(const settings::ProjectorSettings& s) {
  return LockDownSettings{s.BlockTaskSwitch == 1, s.BlockScreenSaver == 1, s.LockDownOptionA == 1,
                          s.LockDownOptionB == 1};
}

std::uint32_t Handle32(const void* handle) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

LockDownWin32::~LockDownWin32() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
}

bool LockDownWin32::AcceptLibrary(app::TfrmMain& form, const std::string&) {
  return app::LockDownLibraryNeeded(form.Settings.BlockTaskSwitch, form.Settings.BlockScreenSaver);
}

void LockDownWin32::ReportLoadFailure(HWND owner, DWORD error) const {
  char program[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string text = "axdll.dll";
  if (GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES) text += " exists but have";
  text += " not loaded: " + SystemText(error);
  app::LogLine(text);
  MessageBoxA(owner, text.c_str(), program, MB_OK);
}

void LockDownWin32::Start(app::TfrmMain& form) {
  // Without the library in the payload nothing of the lock-down happens.
  path_ = form.Lists.LockDownLibraryPath;
  if (path_.empty()) return;
  settings_ = SettingsOf(form.Settings);
  window_ = form.Handle();

  if (!WindowsNT() && settings_.optionB) {
    SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &previousScreenSaverRunning_, 0);
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0);
    screenSaverSet_ = true;
  }

  const bool needed = app::LockDownLibraryNeeded(form.Settings.BlockTaskSwitch, form.Settings.BlockScreenSaver);
  const HookPlan hooks = HooksFor(settings_);
  HOOKPROC lowLevelProc = nullptr, keyboardProc = nullptr, cbtProc = nullptr, getMessageProc = nullptr;
  if (needed) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize,
                                  MappingName(form.RunTime.Tag).c_str());
    if (!mapping_) return;
    view_ = static_cast<std::uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kViewSize));
    if (!view_) {
      CloseHandle(mapping_);
      mapping_ = nullptr;
      return;
    }
    ResetControlBlock(view_);
    library_ = LoadLibraryA(path_.c_str());
    if (!library_) {
      ReportLoadFailure(window_, GetLastError());
      return;
    }
    if (hooks.keyboard) {
      lowLevelProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, "LLKProc")));
      keyboardProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, "KProc")));
      if (!lowLevelProc || !keyboardProc) return;
    }
    cbtProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, "CProc")));
    getMessageProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(library_, "GProc")));
    if (!cbtProc || !getMessageProc) return;
  }

  for (const HotKey& key : HotKeysFor(settings_))
    if (RegisterHotKey(window_, key.id, key.modifiers, key.virtualKey)) hotKeys_.push_back(key.id);

  if (library_) {
    if (hooks.keyboard) {
      keyboard_ = SetWindowsHookExA(WH_KEYBOARD, keyboardProc, library_, 0);
      lowLevelKeyboard_ = SetWindowsHookExA(WH_KEYBOARD_LL, lowLevelProc, library_, 0);
    }
    if (hooks.getMessage) getMessage_ = SetWindowsHookExA(WH_GETMESSAGE, getMessageProc, library_, 0);
    cbt_ = SetWindowsHookExA(WH_CBT, cbtProc, library_, 0);
  }

  if (view_) {
    ControlBlockFields fields;
    fields.lowLevelKeyboardHook = Handle32(lowLevelKeyboard_);
    fields.keyboardHook = Handle32(keyboard_);
    fields.cbtHook = Handle32(cbt_);
    fields.getMessageHook = Handle32(getMessage_);
    fields.mainWindow = Handle32(window_);
    fields.mainThreadId = GetCurrentThreadId();
    fields.processId = GetCurrentProcessId();
    fields.settings = settings_;
    WriteControlBlock(view_, fields);
  }
}

void LockDownWin32::Unhook(HHOOK& hook) {
  if (hook) UnhookWindowsHookEx(hook);
  hook = nullptr;
}

void LockDownWin32::RemoveKeyboardHook(app::TfrmMain&) {
  Unhook(keyboard_);
  Unhook(lowLevelKeyboard_);
}

void LockDownWin32::Stop(app::TfrmMain&) {
  if (path_.empty()) return;
  if (screenSaverSet_) {
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, previousScreenSaverRunning_, nullptr, 0);
    screenSaverSet_ = false;
  }
  Unhook(cbt_);
  Unhook(getMessage_);
  Unhook(keyboard_);
  for (int id : hotKeys_) UnregisterHotKey(window_, id);
  hotKeys_.clear();
  Unhook(lowLevelKeyboard_);
  if (library_) {
    FreeLibrary(library_);
    library_ = nullptr;
  }
  if (view_) {
    ClearControlBlockOnStop(view_);
    // The hooks in other processes get a moment to see the block cleared.
    Sleep(kStopPauseMs);
    UnmapViewOfFile(view_);
    view_ = nullptr;
  }
  if (mapping_) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
  // Another process may still hold the library for a moment after its hook
  // went. A file that was never written (the settings did not need it) is
  // not waited for.
  for (int attempt = 1; attempt <= kDeleteTries; ++attempt) {
    if (DeleteFileA(path_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
      break;
    if (attempt == kDeleteTries) {
      MoveFileExA(path_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      break;
    }
    Sleep(kDeletePauseMs);
    forms::Application().ProcessMessages();
  }
  path_.clear();
}

}  // namespace kestrun::host::lockdown
