// The uninstall log and the texts the uninstall mode derives from paths:
// one line per item an installer made, its kind in the first two characters
// ("D:" folder, "F:" file, "I:" INI key, "R:" registry key or value, any
// letter case), the item from the third character on. Portable: parsing only;
// the effects live in UninstallModeWin32.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::uninstall {

enum class RegistryRoot { CurrentUser, ClassesRoot, LocalMachine, Users, CurrentConfig, DynData };

enum class ItemKind {
  Folder,    // path: removed when empty
  File,      // path: deleted
  IniKey,    // ini: the key's value emptied
  Registry,  // registry: one value, or a whole key with everything below it
  Refused,   // a line that would do more harm than it undoes; skipped, and said so
  Ignored,   // no item at all (unknown kind, short line, incomplete item)
};

struct IniEntry {
  std::string file;
  std::string section;
  std::string key;
};

struct RegistryEntry {
  RegistryRoot root = RegistryRoot::CurrentUser;
  std::string keyPath;    // "\"-separated, at most kMaxRegistryKeyPath characters
  std::string valueName;  // empty: the whole key
  bool WholeKey() const { return valueName.empty(); }
};

struct LogItem {
  ItemKind kind = ItemKind::Ignored;
  std::string path;  // Folder, File
  IniEntry ini;
  RegistryEntry registry;
  std::string line;  // the line as the log holds it
};

inline constexpr std::size_t kMaxRegistryKeyPath = 255;
// A key deleted with everything below it must lie at least this many levels
// below its root: "Software\Vendor" still goes, "Software" alone never.
inline constexpr int kMinWholeKeyDepth = 2;

LogItem ParseLogLine(std::string_view line);
// The log's lines (LF or CR LF), in file order.
std::vector<std::string> SplitLogLines(std::string_view text);
// Non-empty path components of a registry key path.
int RegistryKeyDepth(std::string_view keyPath);
const char* RootName(RegistryRoot root);

// The section of the dialog texts: the executable's file name up to the first
// ".exe" in any letter case, or "" when the name has none.
std::string ProjectorSection(std::string_view executablePath);

// The self-deleting batch file: retries deleting the executable until the
// process has let go of it, then deletes itself.
std::string RemovalBatchText(std::string_view executablePath, std::string_view batchPath);
// A temporary name the system made, with its extension changed to ".bat".
std::string WithBatExtension(std::string_view path);

}  // namespace kestrun::uninstall
