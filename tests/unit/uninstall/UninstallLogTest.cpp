/*
 * Checks how the lines of an uninstall log turn into typed items, and the text helpers used around
 * removal. ParseLogLine takes one line and picks the kind from its two-character prefix; the rest
 * is then read as a path, an ini entry or a registry key. Anything malformed becomes Ignored,
 * while a registry key too close to its root becomes Refused and still carries its parsed parts.
 * The tables feed parameterised tests, and the plain tests cover length limits, line splitting,
 * section names and the removal batch file. All of it works on strings, so nothing is deleted
 * here.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "src/uninstall/UninstallLog.h"

using namespace kestrun::uninstall;

namespace {

struct KindCase {
  const char* line;
  ItemKind kind;
  const char* path;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class LogKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(LogKinds, TheFirstTwoCharactersInAnyCaseGiveTheKind) {
  const LogItem item = ParseLogLine(GetParam().line);
  EXPECT_EQ(item.kind, GetParam().kind) << GetParam().line;
  EXPECT_EQ(item.path, GetParam().path) << GetParam().line;
  // The original text stays in the item for each kind, Ignored included.
  EXPECT_EQ(item.line, GetParam().line);
}

// The prefix must be a known letter followed directly by a colon, with something after it. "F:"
// has no path, "C:\\Show\\file.txt" starts with a letter that is no kind, and "FC:\\Show" has its
// colon one place too late.
INSTANTIATE_TEST_SUITE_P(
    Uninstall, LogKinds,
    ::testing::Values(KindCase{"D:C:\\Program Files\\Show", ItemKind::Folder, "C:\\Program Files\\Show"},
                      KindCase{"d:C:\\Show", ItemKind::Folder, "C:\\Show"},
                      KindCase{"F:C:\\Show\\show.exe", ItemKind::File, "C:\\Show\\show.exe"},
                      KindCase{"f:C:\\Show\\a b.txt", ItemKind::File, "C:\\Show\\a b.txt"},
                      KindCase{"F:", ItemKind::Ignored, ""}, KindCase{"", ItemKind::Ignored, ""},
                      KindCase{"F", ItemKind::Ignored, ""}, KindCase{"X:C:\\Show", ItemKind::Ignored, ""},
                      KindCase{"C:\\Show\\file.txt", ItemKind::Ignored, ""},
                      KindCase{"FC:\\Show", ItemKind::Ignored, ""}));

// In rows with valid set to false the last three fields are fillers, since the test returns before
// comparing them.
struct IniCase {
  const char* line;
  bool valid;
  const char* file;
  const char* section;
  const char* key;
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class IniItems : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniItems, NeedBothBarsAFileASectionAndAKey) {
  const LogItem item = ParseLogLine(GetParam().line);
  if (!GetParam().valid) {
    EXPECT_EQ(item.kind, ItemKind::Ignored) << GetParam().line;
    return;
  }
  // Fatal, because the ini fields are only meaningful once the kind is IniKey.
  ASSERT_EQ(item.kind, ItemKind::IniKey) << GetParam().line;
  EXPECT_EQ(item.ini.file, GetParam().file);
  EXPECT_EQ(item.ini.section, GetParam().section);
  EXPECT_EQ(item.ini.key, GetParam().key);
}

// Only the first two bars separate. In "i:C:\\w.ini|S|k|with|bars" the file ends at the first bar
// and the section at the second, and the key keeps the rest, "k|with|bars". Spaces are kept. An
// empty file, section or key, or a missing second bar, makes the whole line Ignored.
INSTANTIATE_TEST_SUITE_P(
    Uninstall, IniItems,
    ::testing::Values(IniCase{"I:C:\\Show\\show.ini|Options|Volume", true, "C:\\Show\\show.ini", "Options", "Volume"},
                      IniCase{"i:C:\\w.ini|S|k|with|bars", true, "C:\\w.ini", "S", "k|with|bars"},
                      IniCase{"I:C:\\w.ini|S p a c e|Key Name", true, "C:\\w.ini", "S p a c e", "Key Name"},
                      IniCase{"I:|Options|Volume", false, "", "", ""},
                      IniCase{"I:C:\\w.ini||Volume", false, "", "", ""},
                      IniCase{"I:C:\\w.ini|Options|", false, "", "", ""},
                      IniCase{"I:C:\\w.ini|Options", false, "", "", ""},
                      IniCase{"I:C:\\w.ini", false, "", "", ""}));

// keyPath is the expected path below the root, with backslashes. An empty valueName means that the
// line names the whole key, which is the case the depth rule applies to.
struct RegistryCase {
  const char* line;
  ItemKind kind;
  RegistryRoot root;
  const char* keyPath;
  const char* valueName;
};

void PrintTo(const RegistryCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class RegistryItems : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegistryItems, NameARootAKeyAndPerhapsAValue) {
  const auto& c = GetParam();
  const LogItem item = ParseLogLine(c.line);
  ASSERT_EQ(item.kind, c.kind) << c.line;
  // Refused items do not return here: their root, path and value are compared as well. For Ignored
  // rows the root in the table is only a filler.
  if (c.kind == ItemKind::Ignored) return;
  EXPECT_EQ(item.registry.root, c.root) << c.line;
  EXPECT_EQ(item.registry.keyPath, c.keyPath) << c.line;
  EXPECT_EQ(item.registry.valueName, c.valueName) << c.line;
}

constexpr auto HKCU = RegistryRoot::CurrentUser;

// The root name matches in any case and ends at the first slash; later slashes become backslashes.
// The first bar starts the value name, so "Vendor|a|b" gives the value "a|b". Extra slashes stay
// in the path but add no level: "/Software//" becomes "\\Software\\\\", still one level deep, and
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Uninstall, RegistryItems,
    ::testing::Values(
        RegistryCase{"R:HKEY_CURRENT_USER/Software/Vendor", ItemKind::Registry, HKCU, "Software\\Vendor", ""},
        RegistryCase{"R:HKEY_CURRENT_USER/Software/Vendor|Volume", ItemKind::Registry, HKCU, "Software\\Vendor",
                     "Volume"},
        RegistryCase{"r:hkey_current_user/Software/Vendor/Show", ItemKind::Registry, HKCU,
                     "Software\\Vendor\\Show", ""},
        RegistryCase{"R:HKEY_CLASSES_ROOT/.show/ShellNew", ItemKind::Registry, RegistryRoot::ClassesRoot,
                     ".show\\ShellNew", ""},
        RegistryCase{"R:HKEY_LOCAL_MACHINE/Software/Vendor|a|b", ItemKind::Registry, RegistryRoot::LocalMachine,
                     "Software\\Vendor", "a|b"},
        RegistryCase{"R:HKEY_USERS/.DEFAULT/Software/V", ItemKind::Registry, RegistryRoot::Users,
                     ".DEFAULT\\Software\\V", ""},
        RegistryCase{"R:HKEY_CURRENT_CONFIG/Software/V", ItemKind::Registry, RegistryRoot::CurrentConfig,
                     "Software\\V", ""},
        RegistryCase{"R:HKEY_DYN_DATA/Config/Manager", ItemKind::Registry, RegistryRoot::DynData, "Config\\Manager",
                     ""},
        // A value may sit right under the root: only that value goes.
        RegistryCase{"R:HKEY_CURRENT_USER/Software|Stray", ItemKind::Registry, HKCU, "Software", "Stray"},
        // A whole key less than two levels below its root is refused.
        RegistryCase{"R:HKEY_CURRENT_USER/Software", ItemKind::Refused, HKCU, "Software", ""},
        RegistryCase{"R:HKEY_CURRENT_USER/Software/", ItemKind::Refused, HKCU, "Software\\", ""},
        RegistryCase{"R:HKEY_CURRENT_USER//Software//", ItemKind::Refused, HKCU, "\\Software\\\\", ""},
        RegistryCase{"R:HKEY_CURRENT_USER/", ItemKind::Refused, HKCU, "", ""},
        RegistryCase{"R:HKEY_LOCAL_MACHINE/SOFTWARE", ItemKind::Refused, RegistryRoot::LocalMachine, "SOFTWARE", ""},
        // No root, or an unknown one: nothing.
        RegistryCase{"R:HKEY_CURRENT_USER", ItemKind::Ignored, HKCU, "", ""},
        RegistryCase{"R:HKEY_CURRENT_USER|Value", ItemKind::Ignored, HKCU, "", ""},
        RegistryCase{"R:HKCU/Software/Vendor", ItemKind::Ignored, HKCU, "", ""},
        RegistryCase{"R:/Software/Vendor", ItemKind::Ignored, HKCU, "", ""},
        RegistryCase{"R:|HKEY_CURRENT_USER/Software/Vendor", ItemKind::Ignored, HKCU, "", ""},
        RegistryCase{"R:", ItemKind::Ignored, HKCU, "", ""}));

TEST(UninstallLog, KeyPathsKeepAtMost255Characters) {
  // "Software/Vendor/" has 16 characters, so the path is 316 long and loses its last 61. The value
  // name is split off separately and survives the cut.
  const std::string deep = "Software/Vendor/" + std::string(300, 'k');
  const LogItem item = ParseLogLine("R:HKEY_CURRENT_USER/" + deep + "|Value");
  ASSERT_EQ(item.kind, ItemKind::Registry);
  EXPECT_EQ(item.registry.keyPath.size(), 255u);
  EXPECT_EQ(item.registry.keyPath.substr(0, 16), "Software\\Vendor\\");
  EXPECT_EQ(item.registry.valueName, "Value");
  // 9 + 246 = 255, the longest path that fits without being cut.
  const std::string exact = "Software/" + std::string(246, 'x');
  EXPECT_EQ(ParseLogLine("R:HKEY_CURRENT_USER/" + exact).registry.keyPath.size(), 255u);
}

// Cutting a long path at 255 characters can leave a single level: the
// shortened key is what would be deleted, so that is what is judged.
TEST(UninstallLog, AKeyShortenedToOneLevelIsRefused) {
  // The path has 260 + 1 + 6 = 267 characters. The cut drops five of the 's', the separator and
  // "Vendor", so a key that was two levels deep is judged as one.
  const LogItem item = ParseLogLine("R:HKEY_CURRENT_USER/" + std::string(260, 's') + "/Vendor");
  EXPECT_EQ(item.kind, ItemKind::Refused);
  EXPECT_EQ(item.registry.keyPath, std::string(255, 's'));
}

// Leading, trailing and doubled separators create empty components, which do not count. Counting
// them would let "\\Software\\" pass for a deeper key than it is.
TEST(UninstallLog, KeyDepthCountsNonEmptyComponents) {
  EXPECT_EQ(RegistryKeyDepth(""), 0);
  EXPECT_EQ(RegistryKeyDepth("\\\\"), 0);
  EXPECT_EQ(RegistryKeyDepth("Software"), 1);
  EXPECT_EQ(RegistryKeyDepth("\\Software\\"), 1);
  EXPECT_EQ(RegistryKeyDepth("Software\\Vendor"), 2);
  EXPECT_EQ(RegistryKeyDepth("Software\\\\Vendor\\Show"), 3);
}

TEST(UninstallLog, LinesSplitOnLineFeedsWithOrWithoutCarriageReturns) {
  // The last line needs no line feed to be returned, and the carriage return before a line feed is
  // dropped.
  EXPECT_EQ(SplitLogLines("D:C:\\a\r\nF:C:\\a\\b\nI:x|y|z"),
            (std::vector<std::string>{"D:C:\\a", "F:C:\\a\\b", "I:x|y|z"}));
  // A blank line in the middle is kept as an empty string, but the final line feed does not add
  // another one.
  EXPECT_EQ(SplitLogLines("F:a\r\n\r\nF:b\r\n"), (std::vector<std::string>{"F:a", "", "F:b"}));
  EXPECT_TRUE(SplitLogLines("").empty());
}

struct SectionCase {
  const char* path;
  const char* section;
};

void PrintTo(const SectionCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class Sections : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Sections, AreTheFileNameUpToItsFirstExe) {
  EXPECT_EQ(ProjectorSection(GetParam().path), GetParam().section) << GetParam().path;
}

// The search looks at the file name only, ignores case and stops at the first match.
// "C:\\a.exe\\Show.Exe.bak" therefore gives "Show" and not "a", and "My.Exec.exe" gives "My"
// because ".Exec" already begins with ".Exe". A name without ".exe" gives an empty section.
INSTANTIATE_TEST_SUITE_P(Uninstall, Sections,
                         ::testing::Values(SectionCase{"C:\\Program Files\\Show\\MyShow.exe", "MyShow"},
                                           SectionCase{"C:\\Show\\MyShow.EXE", "MyShow"},
                                           SectionCase{"C:\\a.exe\\Show.Exe.bak", "Show"},
                                           SectionCase{"C:\\Show\\My.Exec.exe", "My"},
                                           SectionCase{"C:\\Show\\runner", ""},
                                           SectionCase{"C:\\Show\\runner.com", ""},
                                           SectionCase{"Show.exe", "Show"}));

TEST(UninstallLog, TheBatchFileRetriesUntilTheExecutableIsGoneThenDeletesItself) {
  // Windows will not delete an executable that is still running, so the script jumps back to the
  // label f while the file exists. The line that deletes the script comes last, as nothing after
  // it could be relied on to run.
  EXPECT_EQ(RemovalBatchText("C:\\Program Files\\Show\\Show.exe", "C:\\Program Files\\Show\\RMV1A.bat"),
            ":f\r\n"
            "del \"C:\\Program Files\\Show\\Show.exe\r\n"
            "if exist \"C:\\Program Files\\Show\\Show.exe\" goto f\r\n"
            "del \"C:\\Program Files\\Show\\RMV1A.bat\r\n");
}

TEST(UninstallLog, TheBatchFileTakesTheTemporaryNameWithABatExtension) {
  EXPECT_EQ(WithBatExtension("C:\\Show\\RMV1A.tmp"), "C:\\Show\\RMV1A.bat");
  // The dot in "My.Show" belongs to a folder, so it is no extension: ".bat" is appended here,
  // whereas ".tmp" above is replaced.
  EXPECT_EQ(WithBatExtension("C:\\My.Show\\RMV1A"), "C:\\My.Show\\RMV1A.bat");
}

}  // namespace
