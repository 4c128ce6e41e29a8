/*
 * Copies a probe DLL from the test program's directory to a temporary name unique by process id
 * and counter, loads the copy, and unloads it before deleting the file; if copying or loading
 * fails, the handle stays null.
 */
#include "ProbeModule.h"

#include <atomic>

namespace kestrun::testing {

ProbeModule::ProbeModule(const char* dllName) {
  static std::atomic<int> counter{0};
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  path_ = std::string(temp) + "kprobe_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter) +
          "_" + dllName;
  // The probes are built next to the test programs.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string source(self);
  source = source.substr(0, source.find_last_of("\\/") + 1) + dllName;
  if (CopyFileA(source.c_str(), path_.c_str(), FALSE)) module_ = LoadLibraryA(path_.c_str());
}

ProbeModule::~ProbeModule() {
  if (module_) FreeLibrary(module_);
  DeleteFileA(path_.c_str());
}

}  // namespace kestrun::testing
