/*
 * Connects the command channel to Win32. A movie request comes in as 16-bit text, is converted to
 * ANSI and handed to the channel, whose effects end in system calls here. Key presses and balloons
 * work on state the caller owns: a setting overridden for one call, and a tray icon record
 * refilled for each balloon.
 */
#include "commands/CommandChannelWin32.h"

namespace kestrun::commands {

std::string WideToAnsi(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // This first call only measures. With an explicit length the size includes no terminator, and
  // embedded zero characters are converted like the rest.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring AnsiToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, result.data(), size);
  return result;
}

void HandleMovieCommandWide(CommandChannel& channel, std::wstring_view command, std::wstring_view args) {
  channel.HandleMovieCommand(WideToAnsi(command), WideToAnsi(args));
}

void Win32CommandEffects::ReleaseSender() { ReplyMessage(1); }

void Win32CommandEffects::RunCommandLine(const std::string& commandLine) {
  WinExec(commandLine.c_str(), SW_SHOWNORMAL);
}

void SendMovieKey(HWND mainWindow, KeyTransition transition, int32_t key, int32_t* keyboardInteraction) {
  const int32_t saved = keyboardInteraction ? *keyboardInteraction : 0;
  if (keyboardInteraction) *keyboardInteraction = 1;
  // SendMessageA returns only after the window has handled the key, so the handler sees the
  // setting at 1. A posted message would arrive after the saved value is back.
  SendMessageA(mainWindow, transition == KeyTransition::Down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key), 0);
  if (keyboardInteraction) *keyboardInteraction = saved;
}

void ApplyBalloon(NOTIFYICONDATAA& icon, const BalloonRequest& balloon) {
  // Assigned rather than or-ed, so NIM_MODIFY leaves icon, tip and callback message alone. The
  // caller's record keeps this value, so its next use must set its own flags.
  icon.uFlags = NIF_INFO;
  icon.uTimeout = balloon.timeoutMs;
  icon.dwInfoFlags = balloon.infoFlags;
  lstrcpynA(icon.szInfo, balloon.text.c_str(), sizeof icon.szInfo);
  lstrcpynA(icon.szInfoTitle, balloon.title.c_str(), sizeof icon.szInfoTitle);
}

bool ShowTrayBalloon(NOTIFYICONDATAA& icon, const BalloonRequest& balloon) {
  ApplyBalloon(icon, balloon);
  return Shell_NotifyIconA(NIM_MODIFY, &icon) != FALSE;
}

}  // namespace kestrun::commands
