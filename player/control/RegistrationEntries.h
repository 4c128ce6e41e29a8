// The registry entries that register the control, relative to a classes
// root (HKEY_CURRENT_USER\Software\Classes or HKEY_LOCAL_MACHINE\Software\Classes).
// Portable: the Win32 side only writes and deletes what is listed here.
#pragma once

#include <string>
#include <vector>

namespace kestrun::control {

struct RegistryEntry {
  std::string key;        // below the classes root
  std::string valueName;  // empty: the key's default value
  std::string value;
};

// In creation order (parents before children).
std::vector<RegistryEntry> RegistrationEntries(const std::string& modulePath);

// The keys unregistration removes, children before parents.
std::vector<std::string> RegistrationKeysToRemove();

// The key holding the module path (InprocServer32), to check ownership
// before removing anything.
std::string InprocServerKey();

}  // namespace kestrun::control
