// The Win32 end of the command channel: the control's 16-bit strings, the
// sender release, program starts and the synthetic key press.
//
// The main form wires it like this:
//
//   Win32CommandWindow window(hwnd);            // WindowCommandsWin32.h
//   Win32RegistryStore registry;                // RegistryCommandsWin32.h
//   MainFormEffects effects;                    // : Win32CommandEffects, fills the seams
//   CommandChannel channel({effects, window, variables, variables, registry, memoryFiles},
//                          liveSettingsBinding);
//   control.OnFSCommand = [&](const wchar_t* command, const wchar_t* args) {
//     HandleMovieCommandWide(channel, command, args);
//   };
//
// `variables` adapts the control's GetVariable/SetVariable (swallowing their
// errors) and `memoryFiles` the in-memory file table's PutMemoryFile; the
// callback adapters of CallbackAdapters.h do both with lambdas. The shell and
// the popup menu send notifications with NotificationSender over
// channel.State().notifications and a Win32MovieKeySender.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/CommandChannel.h"
#include "commands/Notifications.h"

namespace kestrun::commands {

// 16-bit text in the system's ANSI code page; characters outside it are
// replaced by the code page's default character.
std::string WideToAnsi(std::wstring_view text);
std::wstring AnsiToWide(std::string_view text);

// The control's FSCommand event: converts both texts and hands them on.
void HandleMovieCommandWide(CommandChannel& channel, std::wstring_view command, std::wstring_view args);

// The effects of the channel that need nothing but Win32. The main form
// derives from it to fill the remaining seams (closing, setup, fullscreen,
// tray, plug-ins, ...).
class Win32CommandEffects : public CommandEffects {
 public:
  // ReplyMessage(1): a thread blocked in a cross-thread send of the current
  // message continues before the command runs.
  void ReleaseSender() override;
  // WinExec with SW_SHOWNORMAL; its result is not examined. The text ends at
  // its first zero byte.
  void RunCommandLine(const std::string& commandLine) override;
};

// SendMovieKey: sends WM_KEYDOWN or WM_KEYUP with the key as wParam and
// lParam 0 to the main window and waits for it to be handled. For the length
// of the call `*keyboardInteraction` (the user setting "KeyboardInteraction",
// may be null) reads 1, so the key reaches the movie even when the person
// switched keyboard interaction off.
void SendMovieKey(HWND mainWindow, KeyTransition transition, int32_t key, int32_t* keyboardInteraction);

class Win32MovieKeySender : public MovieKeySender {
 public:
  Win32MovieKeySender(HWND mainWindow, int32_t* keyboardInteraction)
      : mainWindow_(mainWindow), keyboardInteraction_(keyboardInteraction) {}
  void SendMovieKey(KeyTransition transition, int32_t key) override {
    commands::SendMovieKey(mainWindow_, transition, key, keyboardInteraction_);
  }

 private:
  HWND mainWindow_;
  int32_t* keyboardInteraction_;
};

// The "balloon" request on the tray icon record: flags NIF_INFO alone, the
// time-out, the info flags, and text and title cut to their slots (255 and 63
// characters).
void ApplyBalloon(NOTIFYICONDATAA& icon, const BalloonRequest& balloon);
// ApplyBalloon, then Shell_NotifyIconA(NIM_MODIFY). False without a tray icon.
bool ShowTrayBalloon(NOTIFYICONDATAA& icon, const BalloonRequest& balloon);

}  // namespace kestrun::commands
