/*
 * Holds the process-wide set of start-up hooks and fills in the few that have a default. Seams()
 * builds the set on its first call and returns a reference to it, so a slot replaced by its owner
 * is what later callers get. The other slots stay empty, and calling an empty std::function
 * throws.
 */
#include "src/app/StartupSeams.h"

#include <windows.h>
#include <objbase.h>

#include "src/app/MainForm.h"
#include "src/app/StartupRules.h"

namespace kestrun::app {

namespace {

// D27CDB6E-AE6D-11cf-96B8-444553540000
const CLSID kShockwaveFlashClassId = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

bool ControlCanBeCreated(TfrmMain&) {
  // The static runs CoInitialize once, however often the check is made.
  static const bool comReady = SUCCEEDED(CoInitialize(nullptr));
  (void)comReady;
  IUnknown* control = nullptr;
  if (FAILED(CoCreateInstance(kShockwaveFlashClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&control))) ||
      !control)
    return false;
  // The control was made only to prove that it can be; it is released at once.
  control->Release();
  return true;
}

void UserSettingsFromRecord(TfrmMain& main) {
  using settings::UserSetting;
  for (int i = 0; i < kUserSettingCount; ++i) {
    const auto locked = settings::LockedUserSetting(main.Settings, static_cast<UserSetting>(i));
    // A locked value wins over the record's default.
    main.UserSettings[static_cast<size_t>(i)] = locked ? *locked : main.Settings.UserSettingDefaults[static_cast<size_t>(i)];
  }
}

StartupSeams MakeDefaults() {
  StartupSeams seams;
  seams.CreateFlashControl = ControlCanBeCreated;
  seams.LoadUserSettings = UserSettingsFromRecord;
  seams.AcceptLockDownLibrary = [](TfrmMain& main, const std::string&) {
    return LockDownLibraryNeeded(main.Settings.BlockTaskSwitch, main.Settings.BlockScreenSaver);
  };
  seams.ConfirmUninstall = [](const std::vector<std::string>&) {
    MessageBoxA(nullptr, "The uninstall mode is not available in this version of the projector.", "Uninstall",
                MB_OK | MB_ICONINFORMATION);
    // Reports "not confirmed" after the message.
    return false;
  };
  return seams;
}

}  // namespace

StartupSeams& Seams() {
  static StartupSeams seams = MakeDefaults();
  return seams;
}

}  // namespace kestrun::app
