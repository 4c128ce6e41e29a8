#include "src/uninstall/UninstallLog.h"

#include <algorithm>
#include <cctype>

namespace kestrun::uninstall {

namespace {

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

struct RootByName {
  const char* name;
  RegistryRoot root;
};

constexpr RootByName kRoots[] = {
    {"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},     {"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},   {"HKEY_USERS", RegistryRoot::Users},
    {"HKEY_CURRENT_CONFIG", RegistryRoot::CurrentConfig}, {"HKEY_DYN_DATA", RegistryRoot::DynData},
};

LogItem ParseIni(LogItem item, std::string_view text) {
  const size_t first = text.find('|');
  if (first == std::string_view::npos) return item;
  const size_t second = text.find('|', first + 1);
  if (second == std::string_view::npos) return item;
  IniEntry entry{std::string(text.substr(0, first)), std::string(text.substr(first + 1, second - first - 1)),
                 std::string(text.substr(second + 1))};
  // An empty key name would reach the whole section; there is no such item.
  if (entry.file.empty() || entry.section.empty() || entry.key.empty()) return item;
  item.kind = ItemKind::IniKey;
  item.ini = std::move(entry);
  return item;
}

LogItem ParseRegistry(LogItem item, std::string_view text) {
  if (!text.empty() && text.front() == '|') return item;
  const size_t bar = text.find('|');
  const std::string_view keyPart = text.substr(0, bar);
  const std::string_view valueName = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);
  const size_t slash = keyPart.find('/');
  if (slash == std::string_view::npos) return item;  // no root at all
  const std::string rootName = Upper(keyPart.substr(0, slash));
  const auto* found = std::find_if(std::begin(kRoots), std::end(kRoots),
                                   [&](const RootByName& r) { return rootName == r.name; });
  if (found == std::end(kRoots)) return item;
  std::string keyPath(keyPart.substr(slash + 1, kMaxRegistryKeyPath));
  std::replace(keyPath.begin(), keyPath.end(), '/', '\\');
  item.registry = RegistryEntry{found->root, std::move(keyPath), std::string(valueName)};
  item.kind = item.registry.WholeKey() && RegistryKeyDepth(item.registry.keyPath) < kMinWholeKeyDepth
                  ? ItemKind::Refused
                  : ItemKind::Registry;
  return item;
}

}  // namespace

int RegistryKeyDepth(std::string_view keyPath) {
  int depth = 0;
  bool inComponent = false;
  for (char c : keyPath) {
    if (c == '\\') {
      inComponent = false;
    } else if (!inComponent) {
      inComponent = true;
      ++depth;
    }
  }
  return depth;
}

const char* RootName(RegistryRoot root) {
  for (const auto& r : kRoots)
    if (r.root == root) return r.name;
  return "";
}

LogItem ParseLogLine(std::string_view line) {
  LogItem item;
  item.line = std::string(line);
  if (line.size() < 2) return item;
  const std::string kind = Upper(line.substr(0, 2));
  const std::string_view text = line.substr(2);
  if (kind == "D:" || kind == "F:") {
    if (text.empty()) return item;
    item.kind = kind == "D:" ? ItemKind::Folder : ItemKind::File;
    item.path = std::string(text);
    return item;
  }
  if (kind == "I:") return ParseIni(std::move(item), text);
  if (kind == "R:") return ParseRegistry(std::move(item), text);
  return item;
}

std::vector<std::string> SplitLogLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string ProjectorSection(std::string_view executablePath) {
  const size_t separator = executablePath.find_last_of("\\/:");
  const std::string_view name =
      separator == std::string_view::npos ? executablePath : executablePath.substr(separator + 1);
  const size_t exe = Upper(name).find(".EXE");
  if (exe == std::string::npos) return {};
  return std::string(name.substr(0, exe));
}

std::string RemovalBatchText(std::string_view executablePath, std::string_view batchPath) {
  const std::string exe(executablePath);
  return ":f\r\ndel \"" + exe + "\r\nif exist \"" + exe + "\" goto f\r\ndel \"" + std::string(batchPath) + "\r\n";
}

std::string WithBatExtension(std::string_view path) {
  const size_t separator = path.find_last_of("\\/:");
  const size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && (separator == std::string_view::npos || dot > separator);
  return std::string(hasExtension ? path.substr(0, dot) : path) + ".bat";
}

}  // namespace kestrun::uninstall
