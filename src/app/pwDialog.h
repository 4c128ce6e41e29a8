// TfrmPWDialog: the password prompt built from the "PW_DIALOG" template,
// three tries before the projector gives up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kestrun::app {

inline constexpr int kPasswordEditId = 101;
inline constexpr int kPasswordOkId = 102;
inline constexpr int kPasswordCancelId = 103;
inline constexpr int kPasswordPromptId = 4;
inline constexpr int kPasswordTries = 3;

struct PasswordPromptTexts {
  std::string dialogTitle;
  std::string prompt;
  std::string errorText;
};

// True when the access is granted; Cancel or closing the dialog refuses at once.
bool PromptPassword(HWND owner, const PasswordPromptTexts& texts, std::uint32_t expectedHash);

}  // namespace kestrun::app
