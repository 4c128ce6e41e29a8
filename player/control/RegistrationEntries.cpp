/*
 * Supplies the registry content for the COM class as plain lists and does not touch the registry
 * itself. RegistrationEntries gives the values to write and RegistrationKeysToRemove the keys to
 * delete. Both build their paths from the same constants and key helpers, so a key added to one
 * list needs its counterpart in the other.
 */
#include "player/control/RegistrationEntries.h"

#include "player/contract/ControlContract.h"

namespace kestrun::control {
namespace {

std::string ClassKey() { return "CLSID\\" + std::string(kClassIdText); }

}  // namespace

std::string InprocServerKey() { return ClassKey() + "\\InprocServer32"; }

// modulePath is stored under InprocServer32 as given, so it should be the full path from which COM
// is to load the module.
std::vector<RegistryEntry> RegistrationEntries(const std::string& modulePath) {
  const std::string classKey = ClassKey();
  const std::string progId(kProgId);
  const std::string independent(kVersionIndependentProgId);
  return {
      {classKey, "", "Shockwave Flash Object"},
      {InprocServerKey(), "", modulePath},
      {InprocServerKey(), "ThreadingModel", std::string(kThreadingModel)},
      {classKey + "\\ProgID", "", progId},
      {classKey + "\\VersionIndependentProgID", "", independent},
      {classKey + "\\Control", "", ""},
      {classKey + "\\MiscStatus", "", "0"},
      {classKey + "\\MiscStatus\\1", "", "131473"},
      {classKey + "\\TypeLib", "", std::string(kTypeLibIdText)},
      {classKey + "\\Version", "", "1.0"},
      {progId, "", "Shockwave Flash Object"},
      {progId + "\\CLSID", "", std::string(kClassIdText)},
      {independent, "", "Shockwave Flash Object"},
      {independent + "\\CLSID", "", std::string(kClassIdText)},
      {independent + "\\CurVer", "", progId},
  };
}

// Subkeys stand before their parents, such as MiscStatus\1 before MiscStatus and classKey after
// all its children, because RegDeleteKey refuses a key that still has subkeys. Keep this order
// when adding keys.
std::vector<std::string> RegistrationKeysToRemove() {
  const std::string classKey = ClassKey();
  const std::string progId(kProgId);
  const std::string independent(kVersionIndependentProgId);
  return {
      InprocServerKey(),
      classKey + "\\ProgID",
      classKey + "\\VersionIndependentProgID",
      classKey + "\\Control",
      classKey + "\\MiscStatus\\1",
      classKey + "\\MiscStatus",
      classKey + "\\TypeLib",
      classKey + "\\Version",
      classKey,
      progId + "\\CLSID",
      progId,
      independent + "\\CLSID",
      independent + "\\CurVer",
      independent,
  };
}

}  // namespace kestrun::control
