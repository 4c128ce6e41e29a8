#include "host/PathMacros.h"

#include "src/Libshare/UnderscoreHex.h"

#include <array>
#include <string_view>

namespace kestrun::host {
namespace {

enum class Word { Local, MyDoc, MyAppData, MySol, VTemp, CdRom };

struct MacroWord {
  std::string_view text;
  Word word;
};

constexpr std::array<MacroWord, 6> kWords{{{"local", Word::Local},
                                           {"mydoc", Word::MyDoc},
                                           {"myappdata", Word::MyAppData},
                                           {"mysol", Word::MySol},
                                           {"vtemp", Word::VTemp},
                                           {"cdrom", Word::CdRom}}};

std::string Lower(const std::string& s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::size_t StartIndex(int first) { return first > 1 ? static_cast<std::size_t>(first - 1) : 0; }

std::string FolderFor(Word word, PathMacroFolders& folders) {
  switch (word) {
    case Word::Local: return folders.Local();
    case Word::MyDoc: return folders.MyDocuments();
    case Word::MyAppData: return folders.MyAppData();
    case Word::MySol: return folders.MyAppData() + kSharedObjectSubfolder;
    case Word::VTemp: return folders.RunTimeFolder();
    case Word::CdRom: return folders.CdRom();
  }
  return {};
}

}  // namespace

std::string DecodeUnderscoreHex(const std::string& text, int start) {
  return kestrun::DecodeUnderscoreHex(text, StartIndex(start) + 1);
}

bool ExpandPathMacro(std::string& name, int first, PathMacroFolders& folders, bool flash6) {
  const std::size_t from = StartIndex(first);
  if (flash6) {
    const std::string lower = Lower(name);
    for (const auto& w : kWords) {
      const auto at = lower.find(std::string(w.text) + "_25", from);
      if (at != std::string::npos) {
        name = DecodeUnderscoreHex(name, static_cast<int>(at) + 1);
        break;
      }
    }
  }
  const std::string lower = Lower(name);
  for (const auto& w : kWords) {
    const std::string macro = std::string(w.text) + "%";
    const auto at = lower.find(macro, from);
    if (at == std::string::npos) continue;
    std::string rest = name.substr(at + macro.size());
    for (char& c : rest)
      if (c == '/') c = '\\';
    const std::string folder = FolderFor(w.word, folders);
    if (!folder.empty()) {
      if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
      name = folder + rest;
    } else {
      name = rest;
    }
    return true;
  }
  return false;
}

}  // namespace kestrun::host
