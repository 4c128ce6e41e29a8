/*
 * Carries out the registry commands on an abstract store. ParseRegistryPath strips an optional
 * type and root from the front of the text, then splits the rest into key, value name and data.
 * Writing creates the key and stores the data, while reading uses that same data as its fallback
 * answer and formats the outcome as variables for the in-memory file.
 */
#include "commands/RegistryCommands.h"

#include "commands/CommandGrammar.h"

namespace kestrun::commands {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace

RegistryPath ParseRegistryPath(std::string_view text) {
  RegistryPath path;

  // A prefix counts as a type just when it is exactly one of the three words; otherwise the colon
  // stays in the text. "INT:Software\App\Count=5" gives Integer, CurrentUser, key "Software\App",
  // value "Count" and data "5".
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    const std::string word = UpperAscii(text.substr(0, colon));
    if (word == "STRING" || word == "INT" || word == "INTEGER") {
      path.type = word == "STRING" ? RegistryValueType::Text : RegistryValueType::Integer;
      text.remove_prefix(colon + 1);
    }
  }

  if (const std::size_t slash = text.find('\\'); slash != std::string_view::npos) {
    const std::string word = UpperAscii(text.substr(0, slash));
    bool known = true;
    if (word == "HKEY_CURRENT_USER") {
      path.root = RegistryRoot::CurrentUser;
    } else if (word == "HKEY_LOCAL_MACHINE") {
      path.root = RegistryRoot::LocalMachine;
    } else if (word == "HKEY_CLASSES_ROOT") {
      path.root = RegistryRoot::ClassesRoot;
    } else {
      // An unknown first segment is an ordinary key name: it stays in the path, and the root
      // remains CurrentUser.
      known = false;
    }
    if (known) text.remove_prefix(slash + 1);
  }

  std::string_view valuePart;
  // Without a backslash the whole text, any "=" included, becomes the key path, leaving value name
  // and data empty.
  if (const std::size_t last = text.rfind('\\'); last != std::string_view::npos) {
    path.keyPath = std::string(text.substr(0, last));
    valuePart = text.substr(last + 1);
  } else {
    path.keyPath = std::string(text);
  }

  if (const std::size_t equals = valuePart.find('='); equals != std::string_view::npos) {
    path.valueName = std::string(valuePart.substr(0, equals));
    path.data = std::string(valuePart.substr(equals + 1));
  } else {
    path.valueName = std::string(valuePart);
  }
  return path;
}

std::string FormatReadRegistryResult(RegistryReadStatus status, std::string_view valueText) {
  const char* word = status == RegistryReadStatus::Value ? "value" : status == RegistryReadStatus::Key ? "key" : "nothing";
  std::string result = "RegFound=";
  result += word;
  result += "&RegValue=";
  result += valueText;
  return result;
}

void WriteRegistryCommand(std::string_view pathText, bool flush, RegistryStore& registry) {
  const RegistryPath path = ParseRegistryPath(pathText);
  // The key is created before the data is examined, so an integer write whose data does not parse
  // still leaves the key behind.
  const std::unique_ptr<RegistryKey> key = registry.CreateKey(path.root, path.keyPath);
  if (!key) return;
  if (path.type == RegistryValueType::Text) {
    key->WriteText(path.valueName, path.data);
  } else if (const auto number = ParseWholeInteger(path.data)) {
    key->WriteInteger(path.valueName, *number);
  }
  // Flushing has to happen here, while the handle is open; the unique_ptr closes the key on
  // return.
  if (flush) key->Flush();
}

std::string ReadRegistryCommand(std::string_view pathText, RegistryStore& registry) {
  const RegistryPath path = ParseRegistryPath(pathText);
  // Starts as the default answer and is replaced by a successful read alone. With
  // "INT:App\Count=7" and no such key, the result is "RegFound=nothing&RegValue=7".
  std::string valueText = path.data;
  RegistryReadStatus status = RegistryReadStatus::Nothing;
  if (const std::unique_ptr<RegistryKey> key = registry.OpenKeyReadOnly(path.root, path.keyPath)) {
    status = RegistryReadStatus::Key;
    if (key->ValueExists(path.valueName)) {
      // The status is settled by existence, before the type is checked, so a value of another type
      // reports "value" together with the default text.
      status = RegistryReadStatus::Value;
      // A value of another registry type keeps the default answer.
      if (path.type == RegistryValueType::Text) {
        if (auto text = key->ReadText(path.valueName)) valueText = std::move(*text);
      } else if (auto number = key->ReadInteger(path.valueName)) {
        valueText = std::to_string(*number);
      }
    }
  }
  return FormatReadRegistryResult(status, valueText);
}

void ReadRegistryCommand(std::string_view pathText, RegistryStore& registry, MemoryFileSink& files) {
  // The file is written for failed reads too, so the movie finds an answer to this request and not
  // one from an earlier read.
  files.PutMemoryFile(kReadRegistryResultFile, ReadRegistryCommand(pathText, registry));
}

}  // namespace kestrun::commands
