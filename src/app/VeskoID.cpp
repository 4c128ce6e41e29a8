#include "src/app/VeskoID.h"

#include "src/forms/Application.h"

namespace kestrun::app {

TfrmVeskoID::TfrmVeskoID() : TForm(kIdentificationFormClass) {
  initial_.style = WS_POPUP;
  initial_.x = initial_.y = 0;
  initial_.width = initial_.height = 0;
}

void TfrmVeskoID::CreateParams(forms::TCreateParams& params) {
  TForm::CreateParams(params);
  params.style &= ~WS_VISIBLE;
}

void TfrmVeskoID::WndProc(forms::TMessage& message) {
  if (message.msg == WM_USER) {
    if (forms::Application().IsMinimized())
      forms::Application().Restore();
    else
      forms::Application().BringToFront();
    message.result = 0;
    return;
  }
  TForm::WndProc(message);
}

bool IsInstanceRunning(const std::string& identification) {
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, TRUE, identification.c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

HANDLE ClaimInstance(const std::string& identification) {
  return CreateMutexA(nullptr, TRUE, identification.c_str());
}

bool WakeRunningInstance(const std::string& identification) {
  HWND window = FindWindowA(kIdentificationFormClass, identification.c_str());
  if (!window) return false;
  using AllowSetForegroundWindowFn = BOOL(WINAPI*)(DWORD);
  if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
    if (auto allow = reinterpret_cast<AllowSetForegroundWindowFn>(GetProcAddress(user32, "AllowSetForegroundWindow"))) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      allow(owner);
    }
  }
  PostMessageA(window, WM_USER, 0, 0);
  return true;
}

}  // namespace kestrun::app
