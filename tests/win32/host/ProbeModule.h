// A private copy of a probe DLL, loaded under its own file name so every test
// starts from an import table nobody has patched yet.
#pragma once

#include <windows.h>

#include <string>

namespace kestrun::testing {

class ProbeModule {
 public:
  explicit ProbeModule(const char* dllName);
  ~ProbeModule();
  ProbeModule(const ProbeModule&) = delete;
  ProbeModule& operator=(const ProbeModule&) = delete;

  HMODULE Handle() const { return module_; }

  template <typename Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  std::string path_;
  HMODULE module_ = nullptr;
};

}  // namespace kestrun::testing
