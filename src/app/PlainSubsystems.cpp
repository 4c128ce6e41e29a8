#include "src/app/PlainSubsystems.h"

#include <windows.h>

#include "src/app/MainForm.h"
#include "src/app/StartupRules.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::app {

bool LockDownLibraryOnly::AcceptLibrary(TfrmMain& form, const std::string&) {
  return LockDownLibraryNeeded(form.Settings.BlockTaskSwitch, form.Settings.BlockScreenSaver);
}

void BuilderUserSettings::Load(TfrmMain& form) {
  using settings::UserSetting;
  for (int i = 0; i < kUserSettingCount; ++i) {
    const auto locked = settings::LockedUserSetting(form.Settings, static_cast<UserSetting>(i));
    form.UserSettings[static_cast<size_t>(i)] =
        locked ? *locked : form.Settings.UserSettingDefaults[static_cast<size_t>(i)];
  }
}

void CloseInsteadOfSetup::Open(TfrmMain& form) { PostMessageA(form.Handle(), WM_CLOSE, 0, 0); }

}  // namespace kestrun::app
