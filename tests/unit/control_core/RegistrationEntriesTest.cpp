/*
 * Checks the registry entries written for the control and the list of keys deleted on removal,
 * which must name the same keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "player/control/RegistrationEntries.h"

namespace kestrun::control {
namespace {

TEST(ControlRegistrationEntries, InprocServerNamesTheModuleApartmentThreaded) {
  const auto entries = RegistrationEntries("C:\\p\\Flash.ocx");
  const std::string inproc = "CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32";
  EXPECT_EQ(InprocServerKey(), inproc);
  // An empty value name stands for the key's default value.
  const auto find = [&](const std::string& key, const std::string& name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const RegistryEntry& e) { return e.key == key && e.valueName == name; });
  };
  ASSERT_NE(find(inproc, ""), entries.end());
  EXPECT_EQ(find(inproc, "")->value, "C:\\p\\Flash.ocx");
  ASSERT_NE(find(inproc, "ThreadingModel"), entries.end());
  EXPECT_EQ(find(inproc, "ThreadingModel")->value, "Apartment");
  ASSERT_NE(find("ShockwaveFlash.ShockwaveFlash\\CLSID", ""), entries.end());
}

TEST(ControlRegistrationEntries, EveryCreatedKeyIsRemovedChildrenFirst) {
  const auto entries = RegistrationEntries("x");
  const auto removed = RegistrationKeysToRemove();
  std::set<std::string> created;
  for (const auto& e : entries) created.insert(e.key);
  // Sets ignore order and repeats, since one key may carry several values. A key added on one side
  // only fails here.
  EXPECT_EQ(created, std::set<std::string>(removed.begin(), removed.end()));
  for (std::size_t i = 0; i < removed.size(); ++i) {
    for (std::size_t j = i + 1; j < removed.size(); ++j) {
      // Windows does not delete a key that still has subkeys, so children come first. The added
      // backslash keeps a key from matching a sibling whose name merely starts the same way.
      EXPECT_FALSE(removed[j].rfind(removed[i] + "\\", 0) == 0) << removed[i] << " before its child " << removed[j];
    }
  }
}

}  // namespace
}  // namespace kestrun::control
