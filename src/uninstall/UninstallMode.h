// The "/UNINSTALL" run mode: asks first, undoes the installer's log from its
// last line to its first, removes the executable through a self-deleting
// batch file and says what it did. The dialog texts can be replaced per
// projector under HKEY_CURRENT_USER\Software\Orvane\<projector name>.
#pragma once

#include <string>
#include <vector>

#include "src/app/Subsystems.h"

namespace kestrun::uninstall {

class UninstallMode final : public app::Uninstaller {
 public:
  bool Confirm(const std::vector<std::string>& arguments) override;
  int Run(const std::vector<std::string>& arguments) override;
};

// Exit code of an uninstall that could not read its log or write its batch file.
inline constexpr int kExitUninstallFailed = 4;

}  // namespace kestrun::uninstall
