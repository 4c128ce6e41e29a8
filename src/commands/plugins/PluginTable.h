// The plug-in table and what it decides without touching a DLL: which slots
// the settings' plug-in list fills, which plug-ins are offered a prefixed
// command and in what order, and how a plug-in's answer rewrites the command;
// and the satellite layout's names and copies. The DLL calls and the files
// are reached through the small interfaces below.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/settings/SettingsRecord.h"

namespace kestrun::commands::plugins {

inline constexpr std::size_t kMaxPluginSlots = 100;

struct PluginSlot {
  std::string prefix;        // emptied when the DLL did not load
  std::string initArgument;  // for "VeskoInit"
  std::string fileName;      // lower-cased, in the run-time folder
  bool loaded = false;
  bool hasCommandFunction = false;
};

// Entry n of the list fills slot n; at most kMaxPluginSlots.
std::vector<PluginSlot> SlotsFromEntries(const std::vector<settings::PluginEntry>& entries);

// The lower-cased start of `text` equals `prefix` (which is not lower-cased:
// a prefix with capitals never matches). An empty prefix never matches.
bool PrefixMatches(std::string_view prefix, std::string_view text);

// Calls a slot's "FSCommandFunction".
class CommandFunctions {
 public:
  virtual ~CommandFunctions() = default;
  // The replacement text the plug-in returned, or nullopt for null (or for a
  // call that failed). `handled` is the plug-in's Boolean.
  virtual std::optional<std::string> Call(std::size_t slot, const std::string& text, bool& handled) = 0;
};

// Offers `text` to every slot in order that has a command function and whose
// prefix matches the current text; a returned text becomes the current text
// for the slots after it and for the caller. True when a plug-in handled it.
bool OfferCommand(const std::vector<PluginSlot>& slots, std::string& text, CommandFunctions& functions);

// --- satellites ----------------------------------------------------------------

// The section name of a satellite's "marrow.ini" from its first line: longer
// than 2 characters, "[" ... "]". Nullopt when the line does not qualify.
std::optional<std::string> SatelliteSection(std::string_view firstLine);
// "M" + section + ".EXE".
std::string SatelliteProgramName(std::string_view section);
// The payload tag of a file that goes with that program:
// "MARROW.SATELLITE:" + the program's name in capitals.
std::string SatelliteFileTag(std::string_view programName);

class SatelliteFiles {
 public:
  virtual ~SatelliteFiles() = default;
  // The first line of a text file (without its line break; "" for an empty
  // file). Throws std::runtime_error when the file cannot be read.
  virtual std::string FirstLine(const std::string& path) = 0;
  // Copies, overwriting. Failure is silent.
  virtual void Copy(const std::string& from, const std::string& to) = 0;
};

// Lays out each satellite folder of `settingsPaths` (entries ending in "\",
// last to first): its program from the run-time folder and the files tagged
// for it (`satellites`: full path, tag) are copied into it. Each copy is
// appended to `settingsPaths`, so the clean-up removes it before the folder.
void LayOutSatellites(const std::string& runTimeFolder, std::vector<std::string>& settingsPaths,
                      const std::vector<std::pair<std::string, std::string>>& satellites, SatelliteFiles& files);

}  // namespace kestrun::commands::plugins
