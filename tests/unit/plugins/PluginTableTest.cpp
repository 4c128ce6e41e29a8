#include "src/commands/plugins/PluginTable.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using kestrun::commands::plugins::CommandFunctions;
using kestrun::commands::plugins::LayOutSatellites;
using kestrun::commands::plugins::OfferCommand;
using kestrun::commands::plugins::PluginSlot;
using kestrun::commands::plugins::PrefixMatches;
using kestrun::commands::plugins::SatelliteFiles;
using kestrun::commands::plugins::SatelliteFileTag;
using kestrun::commands::plugins::SatelliteProgramName;
using kestrun::commands::plugins::SatelliteSection;
using kestrun::commands::plugins::SlotsFromEntries;

// What one plug-in does when called: sets handled or not, answers a text or null.
struct Answer {
  bool setsHandled = false;
  std::optional<std::string> replacement;
};

class ScriptedPlugins final : public CommandFunctions {
 public:
  explicit ScriptedPlugins(std::vector<Answer> answers) : answers_(std::move(answers)) {}
  std::optional<std::string> Call(std::size_t slot, const std::string& text, bool& handled) override {
    calls.push_back({slot, text, handled});
    if (answers_[slot].setsHandled) handled = true;
    return answers_[slot].replacement;
  }
  struct CallSeen {
    std::size_t slot;
    std::string text;
    bool handledOnEntry;
    bool operator==(const CallSeen&) const = default;
  };
  std::vector<CallSeen> calls;

 private:
  std::vector<Answer> answers_;
};

PluginSlot Loaded(const std::string& prefix, bool commandFunction = true) {
  PluginSlot slot;
  slot.prefix = prefix;
  slot.loaded = true;
  slot.hasCommandFunction = commandFunction;
  return slot;
}

PluginSlot NotLoaded() {
  PluginSlot slot;  // the prefix was emptied when the DLL did not load
  return slot;
}

struct OfferCase {
  const char* name;
  std::vector<PluginSlot> slots;
  std::vector<Answer> answers;
  std::string text;
  std::vector<ScriptedPlugins::CallSeen> expectedCalls;
  bool expectedHandled;
  std::string expectedText;
};

TEST(OfferCommand, OffersInSlotOrderAndPassesEachAnswerOn) {
  const std::vector<OfferCase> cases = {
      {"both prefixes see a command that starts with the longer one",
       {Loaded("ab"), Loaded("abc")}, {{}, {}}, "abcdef",
       {{0, "abcdef", false}, {1, "abcdef", false}}, false, "abcdef"},
      {"the second sees the first one's replacement when it still matches",
       {Loaded("ab"), Loaded("abc")}, {{false, "abcx"}, {}}, "abcdef",
       {{0, "abcdef", false}, {1, "abcx", false}}, false, "abcx"},
      {"a replacement that no longer matches skips the second",
       {Loaded("ab"), Loaded("abc")}, {{false, "abz"}, {}}, "abcdef",
       {{0, "abcdef", false}}, false, "abz"},
      {"handled with null stops the command and keeps the text",
       {Loaded("ab")}, {{true, std::nullopt}}, "abc", {{0, "abc", false}}, true, "abc"},
      {"a text without handled goes to the host's table",
       {Loaded("plug:")}, {{false, "quit"}}, "plug:bye", {{0, "plug:bye", false}}, false, "quit"},
      {"later plug-ins are still offered a handled command, and see it handled",
       {Loaded("ab"), Loaded("a")}, {{true, std::nullopt}, {}}, "abc",
       {{0, "abc", false}, {1, "abc", true}}, true, "abc"},
      {"the text's start is compared lower-cased",
       {Loaded("abc")}, {{}}, "ABCdef", {{0, "ABCdef", false}}, false, "ABCdef"},
      {"a prefix with capitals never matches",
       {Loaded("ABC"), Loaded("Abc")}, {{true, std::nullopt}, {true, std::nullopt}}, "ABCdef", {}, false, "ABCdef"},
      {"a slot whose DLL did not load is passed over",
       {NotLoaded(), Loaded("ab")}, {{true, std::nullopt}, {}}, "abc", {{1, "abc", false}}, false, "abc"},
      {"a plug-in without a command function is passed over",
       {Loaded("ab", false), Loaded("ab")}, {{true, std::nullopt}, {}}, "abc", {{1, "abc", false}}, false, "abc"},
      {"a prefix longer than the text does not match",
       {Loaded("abcd")}, {{true, std::nullopt}}, "abc", {}, false, "abc"},
  };
  for (const auto& c : cases) {
    ScriptedPlugins plugins(c.answers);
    std::string text = c.text;
    EXPECT_EQ(OfferCommand(c.slots, text, plugins), c.expectedHandled) << c.name;
    EXPECT_EQ(text, c.expectedText) << c.name;
    EXPECT_EQ(plugins.calls, c.expectedCalls) << c.name;
  }
}

TEST(PrefixMatches, EmptyPrefixNeverMatches) {
  EXPECT_FALSE(PrefixMatches("", "anything"));
  EXPECT_FALSE(PrefixMatches("", ""));
  EXPECT_TRUE(PrefixMatches("v", "V"));
}

TEST(SlotsFromEntries, EntryNFillsSlotNUpToAHundred) {
  std::vector<kestrun::settings::PluginEntry> entries;
  for (int i = 0; i < 101; ++i) entries.push_back({"p" + std::to_string(i) + ":", "p" + std::to_string(i) + ".dll", "arg"});
  const auto slots = SlotsFromEntries(entries);
  ASSERT_EQ(slots.size(), 100u);
  EXPECT_EQ(slots[7].prefix, "p7:");
  EXPECT_EQ(slots[7].fileName, "p7.dll");
  EXPECT_EQ(slots[7].initArgument, "arg");
  EXPECT_FALSE(slots[7].loaded);
  EXPECT_EQ(slots[99].prefix, "p99:");
}

TEST(SatelliteNames, SectionProgramAndTag) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> sections = {
      {"[tool]", "tool"}, {"[x]", "x"}, {"[]", std::nullopt}, {"tool", std::nullopt},
      {"[tool", std::nullopt}, {"tool]", std::nullopt}, {"", std::nullopt}, {"[a b]", "a b"},
  };
  for (const auto& [line, section] : sections) EXPECT_EQ(SatelliteSection(line), section) << line;
  EXPECT_EQ(SatelliteProgramName("tool"), "Mtool.EXE");
  EXPECT_EQ(SatelliteFileTag("Mtool.EXE"), "MARROW.SATELLITE:MTOOL.EXE");
}

class FakeSatelliteFiles final : public SatelliteFiles {
 public:
  std::map<std::string, std::string> firstLines;  // a path not here cannot be read
  std::vector<std::pair<std::string, std::string>> copies;
  std::string FirstLine(const std::string& path) override {
    const auto it = firstLines.find(path);
    if (it == firstLines.end()) throw std::runtime_error("cannot read " + path);
    return it->second;
  }
  void Copy(const std::string& from, const std::string& to) override { copies.emplace_back(from, to); }
};

TEST(LayOutSatellites, CopiesEachProgramAndItsFilesIntoItsFolderLastFolderFirst) {
  FakeSatelliteFiles files;
  files.firstLines = {{"R\\one\\marrow.ini", "[one]"}, {"R\\two\\marrow.ini", "[Two]"}, {"R\\bad\\marrow.ini", "one"}};
  std::vector<std::string> paths = {"R\\one\\", "R\\one\\marrow.ini", "R\\bad\\", "R\\bad\\marrow.ini",
                                    "R\\two\\", "R\\two\\marrow.ini"};
  const std::vector<std::pair<std::string, std::string>> satellites = {
      {"R\\help.txt", "MARROW.SATELLITE:MTWO.EXE"},
      {"R\\data.bin", "MARROW.SATELLITE:MONE.EXE"},
      {"R\\other.bin", "MARROW.SATELLITE:MNONE.EXE"},
      {"R\\lower.bin", "MARROW.SATELLITE:MTwo.EXE"},
  };
  LayOutSatellites("R", paths, satellites, files);
  const std::vector<std::pair<std::string, std::string>> expectedCopies = {
      {"R\\MTwo.EXE", "R\\two\\MTwo.EXE"},
      {"R\\help.txt", "R\\two\\help.txt"},
      {"R\\Mone.EXE", "R\\one\\Mone.EXE"},
      {"R\\data.bin", "R\\one\\data.bin"},
  };
  EXPECT_EQ(files.copies, expectedCopies);
  // Recorded after the folders, so the clean-up removes them first.
  const std::vector<std::string> expectedPaths = {
      "R\\one\\",          "R\\one\\marrow.ini", "R\\bad\\",           "R\\bad\\marrow.ini",
      "R\\two\\",          "R\\two\\marrow.ini", "R\\two\\MTwo.EXE",   "R\\two\\help.txt",
      "R\\one\\Mone.EXE", "R\\one\\data.bin",
  };
  EXPECT_EQ(paths, expectedPaths);
}

TEST(LayOutSatellites, AnUnreadableSettingsFileFailsTheStart) {
  FakeSatelliteFiles files;
  std::vector<std::string> paths = {"R\\gone\\", "R\\gone\\marrow.ini"};
  EXPECT_THROW(LayOutSatellites("R", paths, {}, files), std::runtime_error);
}

}  // namespace
