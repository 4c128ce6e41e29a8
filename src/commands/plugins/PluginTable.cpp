#include "src/commands/plugins/PluginTable.h"

#include <cctype>

namespace kestrun::commands::plugins {

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<PluginSlot> SlotsFromEntries(const std::vector<settings::PluginEntry>& entries) {
  std::vector<PluginSlot> slots;
  for (const auto& entry : entries) {
    if (slots.size() == kMaxPluginSlots) break;
    PluginSlot slot;
    slot.prefix = entry.key;
    slot.initArgument = entry.arguments;
    slot.fileName = entry.fileName;
    slots.push_back(std::move(slot));
  }
  return slots;
}

bool PrefixMatches(std::string_view prefix, std::string_view text) {
  if (prefix.empty() || text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

bool OfferCommand(const std::vector<PluginSlot>& slots, std::string& text, CommandFunctions& functions) {
  bool handled = false;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const PluginSlot& slot = slots[i];
    if (!slot.loaded || !slot.hasCommandFunction || !PrefixMatches(slot.prefix, text)) continue;
    if (auto replacement = functions.Call(i, text, handled)) text = std::move(*replacement);
  }
  return handled;
}

std::optional<std::string> SatelliteSection(std::string_view firstLine) {
  if (firstLine.size() <= 2 || firstLine.front() != '[' || firstLine.back() != ']') return std::nullopt;
  return std::string(firstLine.substr(1, firstLine.size() - 2));
}

std::string SatelliteProgramName(std::string_view section) { return "M" + std::string(section) + ".EXE"; }

std::string SatelliteFileTag(std::string_view programName) {
  std::string tag = "MARROW.SATELLITE:";
  for (char c : programName) tag += Upper(c);
  return tag;
}

void LayOutSatellites(const std::string& runTimeFolder, std::vector<std::string>& settingsPaths,
                      const std::vector<std::pair<std::string, std::string>>& satellites, SatelliteFiles& files) {
  // The copies are appended as they are made; only the folders listed before
  // are laid out.
  const std::vector<std::string> listed = settingsPaths;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    const std::string& folder = *it;
    if (folder.empty() || folder.back() != '\\') continue;
    const auto section = SatelliteSection(files.FirstLine(folder + "marrow.ini"));
    if (!section) continue;
    const std::string program = SatelliteProgramName(*section);
    files.Copy(runTimeFolder + "\\" + program, folder + program);
    settingsPaths.push_back(folder + program);
    const std::string tag = SatelliteFileTag(program);
    for (const auto& [path, fileTag] : satellites) {
      if (fileTag != tag) continue;
      const std::string target = folder + FileNameOf(path);
      files.Copy(path, target);
      settingsPaths.push_back(target);
    }
  }
}

}  // namespace kestrun::commands::plugins
