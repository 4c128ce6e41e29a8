// The real registry behind "writereg:" and "readreg:".
#pragma once

#include "commands/RegistryCommands.h"

namespace kestrun::commands {

// Keys are opened with the ANSI registry functions. A key path with leading
// "\" is taken from the root, as the movie most likely meant.
class Win32RegistryStore : public RegistryStore {
 public:
  std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& keyPath) override;
  std::unique_ptr<RegistryKey> OpenKeyReadOnly(RegistryRoot root, const std::string& keyPath) override;
};

}  // namespace kestrun::commands
