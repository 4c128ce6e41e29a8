/*
 * Implements the abstract registry on the Win32 ANSI functions. The store maps the root, strips
 * leading backslashes and opens or creates the key, then wraps the handle in a Win32RegistryKey
 * that owns it until destruction. Win32 errors do not travel further than this layer: they become
 * a null key, false or nullopt.
 */
#include "commands/RegistryCommandsWin32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace kestrun::commands {

namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser:
      // Leaves the switch for the shared return below, which also gives a result for a value
      // outside the enumeration.
      break;
  }
  return HKEY_CURRENT_USER;
}

// The registry functions refuse a sub-key that begins with "\".
const char* SubKey(const std::string& keyPath) {
  // The result points into keyPath's own buffer, so it is valid just as long as that string lives
  // unchanged.
  const char* path = keyPath.c_str();
  while (*path == '\\') ++path;
  return path;
}

class Win32RegistryKey : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  // A copy would close the same handle a second time, so copying is disabled.
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  bool WriteText(const std::string& valueName, const std::string& data) override {
    // The stored text ends at the first zero byte, like every REG_SZ reader expects.
    const std::string text(data.c_str());
    // REG_SZ data is stored with its terminating zero, and the size counts it: "abc" is written as
    // 4 bytes.
    return RegSetValueExA(key_, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

  bool WriteInteger(const std::string& valueName, int32_t data) override {
    const DWORD value = static_cast<DWORD>(data);
    return RegSetValueExA(key_, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
  }

  bool ValueExists(const std::string& valueName) override {
    // With every output pointer null the query tests presence alone, so a value of whatever type
    // counts as existing.
    return RegQueryValueExA(key_, valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }

  std::optional<std::string> ReadText(const std::string& valueName) override {
    // The value may change size between the two queries; retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD type = 0;
      DWORD size = 0;
      // A null data pointer makes the call report the type and the byte count needed, without
      // copying anything.
      if (RegQueryValueExA(key_, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
      }
      if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
      // One spare byte so a text stored without its terminating zero still ends.
      std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
      // The call overwrites this count with the bytes delivered, so it works on a copy and size
      // keeps the buffer's limit.
      DWORD got = size;
      const LONG result =
          RegQueryValueExA(key_, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got);
      // The value grew after its size was taken; the next pass asks for the size again and
      // allocates anew.
      if (result == ERROR_MORE_DATA) continue;
      if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
      // The index is at most size, which is the spare byte. For "abc" stored without a zero, size
      // and got are 3 and buffer[3] ends the text.
      buffer[std::min<std::size_t>(got, size)] = '\0';
      return std::string(buffer.data());
    }
    return std::nullopt;
  }

  std::optional<int32_t> ReadInteger(const std::string& valueName) override {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value longer than four bytes makes the call itself fail, and a shorter one is caught by
    // the size test. The cast below restores the sign, so a stored -1 reads back as -1.
    if (RegQueryValueExA(key_, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      return std::nullopt;
    }
    return static_cast<int32_t>(value);
  }

  void Flush() override { RegFlushKey(key_); }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32RegistryStore::CreateKey(RegistryRoot root, const std::string& keyPath) {
  HKEY key = nullptr;
  // Opens the key if it exists and creates it otherwise; non-volatile keys outlast a restart of
  // the system.
  if (RegCreateKeyExA(RootKey(root), SubKey(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

std::unique_ptr<RegistryKey> Win32RegistryStore::OpenKeyReadOnly(RegistryRoot root, const std::string& keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(RootKey(root), SubKey(keyPath), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace kestrun::commands
