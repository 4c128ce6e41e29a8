/*
 * Leaves the choice to LockDownLibraryNeeded, fed with the two block settings; the library's path
 * plays no part.
 */
#include "src/app/PlainSubsystems.h"

#include <windows.h>

#include "src/app/MainForm.h"
#include "src/app/StartupRules.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::app {

bool LockDownLibraryOnly::AcceptLibrary(TfrmMain& form, const std::string&) {
  return LockDownLibraryNeeded(form.Settings.BlockTaskSwitch, form.Settings.BlockScreenSaver);
}

}  // namespace kestrun::app
