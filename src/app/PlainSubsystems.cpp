#include "src/app/PlainSubsystems.h"

#include <windows.h>

#include "src/app/MainForm.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::app {

bool LockDownLibraryOnly::AcceptLibrary(TfrmMain& form, const std::string&) {
  return form.Settings.BlockTaskSwitch == 1 || form.Settings.BlockScreenSaver == 1;
}

bool UninstallUnavailable::Confirm(const std::vector<std::string>&) {
  MessageBoxA(nullptr, "The uninstall mode is not available in this version of the projector.", "Uninstall",
              MB_OK | MB_ICONINFORMATION);
  return false;
}

}  // namespace kestrun::app
