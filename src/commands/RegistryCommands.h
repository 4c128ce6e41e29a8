// The registry commands "writereg:" and "readreg:": the path text the movie
// sends, the reads and writes against an abstract registry, and the
// "ReadReg.txt" result the movie loads back as URL-encoded variables.
//
// Portable: the Win32 registry sits behind RegistryStore
// (Win32RegistryStore in RegistryCommandsWin32.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/MemoryFileSink.h"

namespace kestrun::commands {

enum class RegistryValueType { Text, Integer };
enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// "[STRING:|INT:|INTEGER:][HKEY_...\]key\path\value[=data]"
struct RegistryPath {
  RegistryValueType type = RegistryValueType::Text;
  RegistryRoot root = RegistryRoot::CurrentUser;
  std::string keyPath;    // before the last "\" (the whole rest without any "\")
  std::string valueName;  // empty: the key's default value
  std::string data;       // value to write, or the default answer of a read
};

// Never fails: every text is some path. Data holding a "\" splits inside the
// data (the value part starts after the last "\"); a "=" inside the data is
// kept, since only the first "=" of the value part splits.
RegistryPath ParseRegistryPath(std::string_view text);

// One open key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual bool WriteText(const std::string& valueName, const std::string& data) = 0;   // REG_SZ
  virtual bool WriteInteger(const std::string& valueName, int32_t data) = 0;           // REG_DWORD
  virtual bool ValueExists(const std::string& valueName) = 0;
  // nullopt when the value is missing or its registry type does not match
  // (text: REG_SZ or REG_EXPAND_SZ; integer: REG_DWORD).
  virtual std::optional<std::string> ReadText(const std::string& valueName) = 0;
  virtual std::optional<int32_t> ReadInteger(const std::string& valueName) = 0;
  // Makes the key's changes durable now instead of lazily.
  virtual void Flush() = 0;
};

class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // Opens for writing, creating missing keys along the path.
  virtual std::unique_ptr<RegistryKey> CreateKey(RegistryRoot root, const std::string& keyPath) = 0;
  // Opens read-only; nullptr when the key cannot be opened.
  virtual std::unique_ptr<RegistryKey> OpenKeyReadOnly(RegistryRoot root, const std::string& keyPath) = 0;
};

// Name of the in-memory file a read leaves its answer in.
inline constexpr const char* kReadRegistryResultFile = "ReadReg.txt";

enum class RegistryReadStatus { Nothing, Key, Value };

// "RegFound=<nothing|key|value>&RegValue=<value text>", without escaping.
std::string FormatReadRegistryResult(RegistryReadStatus status, std::string_view valueText);

// "writereg:" with the text after the command word (in the movie's letter
// case). `flush` is the channel's wait form: the key is flushed before it is
// closed. Failures are silent.
void WriteRegistryCommand(std::string_view pathText, bool flush, RegistryStore& registry);

// "readreg:": the result text of the read.
std::string ReadRegistryCommand(std::string_view pathText, RegistryStore& registry);

// "readreg:" as the channel runs it: the result text goes to the in-memory
// file table as "ReadReg.txt", replacing an earlier result.
void ReadRegistryCommand(std::string_view pathText, RegistryStore& registry, MemoryFileSink& files);

}  // namespace kestrun::commands
