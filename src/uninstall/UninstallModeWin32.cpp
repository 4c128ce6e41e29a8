#include <windows.h>

#include <algorithm>

#include "src/forms/MessageDialog.h"
#include "src/uninstall/UninstallLog.h"
#include "src/uninstall/UninstallMode.h"

namespace kestrun::uninstall {

namespace {

constexpr char kTextsKey[] = "Software\\Orvane";
constexpr size_t kListedLeftovers = 12;

std::string ExecutablePath() {
  char path[MAX_PATH * 2] = {};
  return std::string(path, GetModuleFileNameA(nullptr, path, sizeof path));
}

std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string(".") : path.substr(0, separator);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The dialog texts: the projector's own value under Software\Orvane, or the
// default. Only read, so the key is never created: answering No leaves the
// registry as it was.
class DialogTexts {
 public:
  DialogTexts() {
    const std::string section = ProjectorSection(ExecutablePath());
    const std::string path = section.empty() ? std::string(kTextsKey) : std::string(kTextsKey) + "\\" + section;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~DialogTexts() {
    if (key_) RegCloseKey(key_);
  }
  DialogTexts(const DialogTexts&) = delete;
  DialogTexts& operator=(const DialogTexts&) = delete;

  std::string Read(const char* identifier, const char* fallback) const {
    if (!key_) return fallback;
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key_, identifier, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return fallback;
    std::string text(size, '\0');
    if (RegQueryValueExA(key_, identifier, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
      return fallback;
    text.resize(std::min<size_t>(size, text.size()));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }

 private:
  HKEY key_ = nullptr;
};

int ShowDialog(const std::string& text, const std::string& caption, unsigned buttons,
               const std::vector<std::pair<const char*, std::string>>& captions) {
  auto dialog = forms::CreateMessageDialog(text, forms::TMsgDlgType::Information, buttons);
  dialog->SetCaption(caption);
  for (const auto& [name, buttonCaption] : captions)
    if (forms::TButton* button = dialog->FindButton(name)) button->SetCaption(buttonCaption);
  const int result = dialog->ShowModal();
  dialog->Destroy();
  return result;
}

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
    case RegistryRoot::CurrentConfig: return HKEY_CURRENT_CONFIG;
    case RegistryRoot::DynData: return HKEY_DYN_DATA;
  }
  return nullptr;
}

// Deletes `name` under `parent` with everything below it; false when the
// key is still there afterwards.
bool DeleteKeyTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(parent, name.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  bool complete = true;
  for (;;) {
    char child[256];
    DWORD length = sizeof child;
    if (RegEnumKeyExA(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // A child that cannot go would come back at index 0 for ever.
    if (!DeleteKeyTree(key, std::string(child, length))) {
      complete = false;
      break;
    }
  }
  RegCloseKey(key);
  if (!complete) return false;
  const LONG deleted = RegDeleteKeyA(parent, name.c_str());
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool RemoveRegistryItem(const RegistryEntry& entry) {
  HKEY root = RootKey(entry.root);
  if (entry.WholeKey()) return DeleteKeyTree(root, entry.keyPath);
  HKEY key = nullptr;
  const LONG opened = RegOpenKeyExA(root, entry.keyPath.c_str(), 0, KEY_SET_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return true;
  if (opened != ERROR_SUCCESS) return false;
  const LONG deleted = RegDeleteValueA(key, entry.valueName.c_str());
  RegCloseKey(key);
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

// One item; true when what it names is gone (or was never there).
bool Undo(const LogItem& item) {
  switch (item.kind) {
    case ItemKind::Folder:
      RemoveDirectoryA(item.path.c_str());
      return !Exists(item.path);
    case ItemKind::File:
      DeleteFileA(item.path.c_str());
      return !Exists(item.path);
    case ItemKind::IniKey:
      // Writing would create a file that is not there.
      if (!Exists(item.ini.file)) return true;
      return WritePrivateProfileStringA(item.ini.section.c_str(), item.ini.key.c_str(), "", item.ini.file.c_str()) !=
             FALSE;
    case ItemKind::Registry: return RemoveRegistryItem(item.registry);
    case ItemKind::Refused: return false;
    case ItemKind::Ignored: return true;
  }
  return true;
}

std::string Describe(const LogItem& item) {
  switch (item.kind) {
    case ItemKind::Folder: return item.path;
    case ItemKind::File: return item.path;
    case ItemKind::IniKey: return item.ini.file + " [" + item.ini.section + "] " + item.ini.key;
    case ItemKind::Registry:
      return std::string(RootName(item.registry.root)) + "\\" + item.registry.keyPath +
             (item.registry.WholeKey() ? "" : " (" + item.registry.valueName + ")");
    case ItemKind::Refused:
      return std::string(RootName(item.registry.root)) + "\\" + item.registry.keyPath +
             " (a key this close to the root is never deleted)";
    case ItemKind::Ignored: break;
  }
  return item.line;
}

std::string LeftoverText(const std::vector<std::string>& left) {
  if (left.empty()) return {};
  std::string text = "\r\n\r\nNot removed:";
  for (size_t i = 0; i < left.size() && i < kListedLeftovers; ++i) text += "\r\n" + left[i];
  if (left.size() > kListedLeftovers) text += "\r\n... and " + std::to_string(left.size() - kListedLeftovers) + " more";
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  contents.clear();
  char chunk[16 * 1024];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0) contents.append(chunk, read);
  CloseHandle(file);
  return ok;
}

// The batch file beside the executable, under a name the system made unique.
std::string WriteRemovalBatch(const std::string& executable) {
  const std::string folder = FolderOf(executable);
  char temporary[MAX_PATH + 1] = {};
  if (GetTempFileNameA(folder.c_str(), "RMV", 0, temporary) == 0) return {};
  DeleteFileA(temporary);
  const std::string batch = WithBatExtension(temporary);
  const std::string text = RemovalBatchText(executable, batch);
  HANDLE file = CreateFileA(batch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) {
    DeleteFileA(batch.c_str());
    return {};
  }
  return batch;
}

}  // namespace

bool UninstallMode::Confirm(const std::vector<std::string>&) {
  const DialogTexts texts;
  return ShowDialog(texts.Read("lblUninstallConfirmationInfo", "Are you sure you want to remove %2 from your machine?"),
                    texts.Read("lblUninstallConfirmationTitle", "Uninstall Confirmation"),
                    forms::mbYes | forms::mbNo,
                    {{"Yes", texts.Read("lblUninstallConfirmationYes", "&Yes")},
                     {"No", texts.Read("lblUninstallConfirmationNo", "&No")}}) == forms::mrYes;
}

int UninstallMode::Run(const std::vector<std::string>& arguments) {
  const std::string logPath = arguments.size() > 1 ? arguments[1] : std::string();
  std::string log;
  if (logPath.empty() || !ReadWholeFile(logPath, log)) {
    MessageBoxA(nullptr, ("The uninstall log \"" + logPath + "\" cannot be read.\r\nNothing was removed.").c_str(),
                "Uninstall", MB_OK | MB_ICONERROR);
    return kExitUninstallFailed;
  }

  // Last line first: an installer writes a folder before what it puts in it.
  const std::vector<std::string> lines = SplitLogLines(log);
  std::vector<std::string> left;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const LogItem item = ParseLogLine(*line);
    if (!Undo(item)) left.push_back(Describe(item));
  }

  const std::string executable = ExecutablePath();
  const std::string batch = WriteRemovalBatch(executable);
  if (batch.empty()) {
    MessageBoxA(nullptr,
                ("The files and settings in the log were removed, but " + executable +
                 " cannot remove itself: no file can be written beside it." + LeftoverText(left))
                    .c_str(),
                "Uninstall", MB_OK | MB_ICONERROR);
    return kExitUninstallFailed;
  }
  // On NT the system removes the program's folder at the next start, when it is empty by then.
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT)
    MoveFileExA(FolderOf(executable).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

  {
    const DialogTexts texts;
    ShowDialog(texts.Read("lblUninstallSuccessInfo", "Uninstall completed successfully") + LeftoverText(left),
               texts.Read("lblUninstallSuccessTitle", "Uninstall Complete"), forms::mbOK,
               {{"OK", texts.Read("lblUninstallSuccessOK", "&OK")}});
  }
  WinExec(("\"" + batch + "\"").c_str(), SW_HIDE);
  return 0;
}

}  // namespace kestrun::uninstall
