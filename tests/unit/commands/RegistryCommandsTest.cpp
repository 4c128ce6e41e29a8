// The registry path text and the read/write logic of "writereg:" and
// "readreg:", against an in-memory registry.
#include <gtest/gtest.h>

#include "FakeCommandHost.h"
#include "commands/RegistryCommands.h"

namespace kestrun::commands {
namespace {

using testing::FakeRegistry;
using testing::FakeRegistryValue;

// One path text and the parts expected from it. The full form is type:root\key path\value
// name=data, and the type, root, name and data may each be absent.
struct PathCase {
  const char* text;
  RegistryValueType type;
  RegistryRoot root;
  const char* keyPath;
  const char* valueName;
  const char* data;
};

class CommandsRegistryPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(CommandsRegistryPathTest, Parses) {
  const PathCase& c = GetParam();
  const RegistryPath path = ParseRegistryPath(c.text);
  // The path text is added to each failure message, since the cases share this one body.
  EXPECT_EQ(path.type, c.type) << c.text;
  EXPECT_EQ(path.root, c.root) << c.text;
  EXPECT_EQ(path.keyPath, c.keyPath) << c.text;
  EXPECT_EQ(path.valueName, c.valueName) << c.text;
  EXPECT_EQ(path.data, c.data) << c.text;
}

constexpr auto Text = RegistryValueType::Text;
constexpr auto Int = RegistryValueType::Integer;
constexpr auto HKCU = RegistryRoot::CurrentUser;
constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCR = RegistryRoot::ClassesRoot;

// In the first case "INT:" is taken off, then the root name with its "\". The last "\" in the rest
// ends the key path "Software\KestrunTest", and the first "=" after it parts "w" from "12". Type
// words and root names match in any letter case. Without a "\", as in "justakey", the whole rest
// is the key path and the name and data stay empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, CommandsRegistryPathTest,
    ::testing::Values(
        PathCase{"INT:HKEY_CURRENT_USER\\Software\\KestrunTest\\w=12", Int, HKCU, "Software\\KestrunTest", "w", "12"},
        PathCase{"integer:hkey_local_machine\\Software\\A\\n=1", Int, HKLM, "Software\\A", "n", "1"},
        PathCase{"String:HKEY_CLASSES_ROOT\\.kst\\=Kestrun", Text, HKCR, ".kst", "", "Kestrun"},
        // No root name: HKEY_CURRENT_USER, and the first part stays in the key path.
        PathCase{"Software\\Game\\score=3", Text, HKCU, "Software\\Game", "score", "3"},
        // Unknown type word: nothing removed.
        PathCase{"DWORD:Software\\x=1", Text, HKCU, "DWORD:Software", "x", "1"},
        // A "\" inside the data splits there; a "=" inside the data stays.
        PathCase{"Software\\Paths\\dir=C:\\Temp", Text, HKCU, "Software\\Paths\\dir=C:", "Temp", ""},
        PathCase{"Software\\Q\\expr=a=b", Text, HKCU, "Software\\Q", "expr", "a=b"},
        PathCase{"HKEY_CURRENT_USER\\Software\\Nowhere\\x=fallback", Text, HKCU, "Software\\Nowhere", "x", "fallback"},
        PathCase{"justakey", Text, HKCU, "justakey", "", ""}, PathCase{"INT:", Int, HKCU, "", "", ""},
        PathCase{"", Text, HKCU, "", "", ""},
        PathCase{"HKEY_CURRENT_USER", Text, HKCU, "HKEY_CURRENT_USER", "", ""},  // no "\": not a root
        PathCase{"HKEY_CURRENT_USER\\Software\\K\\", Text, HKCU, "Software\\K", "", ""}));

TEST(CommandsRegistryResult, FormatsStatusAndValueWithoutEscaping) {
  EXPECT_EQ(FormatReadRegistryResult(RegistryReadStatus::Value, "12"), "RegFound=value&RegValue=12");
  EXPECT_EQ(FormatReadRegistryResult(RegistryReadStatus::Key, "a&b=c"), "RegFound=key&RegValue=a&b=c");
  EXPECT_EQ(FormatReadRegistryResult(RegistryReadStatus::Nothing, ""), "RegFound=nothing&RegValue=");
}

class CommandsRegistryCommandsTest : public ::testing::Test {
 protected:
  FakeRegistry registry;
  // Looks into the store directly, so a write can be checked without relying on the read command.
  // It returns null when the key or the value is absent and creates neither. The pointer leads
  // into the map and follows later writes to the same value.
  const FakeRegistryValue* Value(RegistryRoot root, const std::string& key, const std::string& name) {
    const auto k = registry.keys.find(FakeRegistry::KeyName(root, key));
    if (k == registry.keys.end()) return nullptr;
    const auto v = k->second.values.find(testing::Lower(name));
    return v == k->second.values.end() ? nullptr : &v->second;
  }
};

TEST_F(CommandsRegistryCommandsTest, WritesIntegersAndTextsAndReadsThemBack) {
  // The false argument selects the form that does not flush.
  WriteRegistryCommand("INT:HKEY_CURRENT_USER\\Software\\KestrunTest\\w=12", false, registry);
  WriteRegistryCommand("HKEY_CURRENT_USER\\Software\\KestrunTest\\name=My Player", false, registry);
  const FakeRegistryValue* w = Value(HKCU, "Software\\KestrunTest", "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->kind, FakeRegistryValue::Kind::Integer);
  EXPECT_EQ(w->number, 12);
  EXPECT_EQ(ReadRegistryCommand("INT:HKEY_CURRENT_USER\\Software\\KestrunTest\\w", registry),
            "RegFound=value&RegValue=12");
  // No type and no root means a text under HKEY_CURRENT_USER, and "NAME" finds the value written
  // as "name".
  EXPECT_EQ(ReadRegistryCommand("Software\\KestrunTest\\NAME", registry), "RegFound=value&RegValue=My Player");
}

TEST_F(CommandsRegistryCommandsTest, AnIntegerThatDoesNotParseStoresNothingButCreatesTheKey) {
  // The key is created before the number is parsed, so a bad number leaves an empty key behind.
  WriteRegistryCommand("INT:Software\\K\\w=twelve", false, registry);
  EXPECT_EQ(registry.keys.count(FakeRegistry::KeyName(HKCU, "Software\\K")), 1u);
  EXPECT_EQ(Value(HKCU, "Software\\K", "w"), nullptr);
  // The key exists but the value does not, so the status is "key" and the path's own data, 7,
  // comes back as the default.
  EXPECT_EQ(ReadRegistryCommand("INT:Software\\K\\w=7", registry), "RegFound=key&RegValue=7");
}

TEST_F(CommandsRegistryCommandsTest, NegativeIntegersReadBackSigned) {
  // All 32 bits are set, which as a signed 32-bit integer is -1; the read must give that and not
  // 4294967295.
  WriteRegistryCommand("INT:Software\\K\\n=$FFFFFFFF", false, registry);
  EXPECT_EQ(ReadRegistryCommand("INT:Software\\K\\n", registry), "RegFound=value&RegValue=-1");
}

TEST_F(CommandsRegistryCommandsTest, OnlyTheWaitFormFlushes) {
  WriteRegistryCommand("Software\\K\\a=1", false, registry);
  EXPECT_EQ(registry.keys[FakeRegistry::KeyName(HKCU, "Software\\K")].flushes, 0);
  // Same path and data as before; only the flag differs. Both writes reach the same key entry, so
  // its counter goes from 0 to 1.
  WriteRegistryCommand("Software\\K\\a=1", true, registry);
  EXPECT_EQ(registry.keys[FakeRegistry::KeyName(HKCU, "Software\\K")].flushes, 1);
}

TEST_F(CommandsRegistryCommandsTest, ReadStatusesAndDefaults) {
  WriteRegistryCommand("INT:Software\\K\\number=5", false, registry);
  WriteRegistryCommand("Software\\K\\text=hello", false, registry);
  // A path to read, whose "=data" part acts as the default, and the full answer expected.
  struct ReadCase {
    const char* path;
    const char* result;
  };
  // The status tells how far the lookup got: "nothing" when the key is absent, "key" when only the
  // value is absent, "value" when the value exists, whatever its type. The last case has the same
  // key path as the stored text but another root, so it finds nothing.
  const ReadCase cases[] = {
      {"HKEY_CURRENT_USER\\Software\\Nowhere\\x=fallback", "RegFound=nothing&RegValue=fallback"},
      {"Software\\K\\missing=dflt", "RegFound=key&RegValue=dflt"},
      // Type mismatches keep the status "value" and answer the data part.
      {"Software\\K\\number=dflt", "RegFound=value&RegValue=dflt"},
      {"Software\\K\\number", "RegFound=value&RegValue="},
      {"INT:Software\\K\\text=9", "RegFound=value&RegValue=9"},
      {"HKEY_LOCAL_MACHINE\\Software\\K\\text=x", "RegFound=nothing&RegValue=x"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(ReadRegistryCommand(c.path, registry), c.result) << c.path;
}

TEST_F(CommandsRegistryCommandsTest, ReadPutsTheResultIntoReadRegTxtReplacingTheLastOne) {
  // Serves only as the file sink here; the registry being read is the fixture's own, not the one
  // inside this host.
  testing::FakeCommandHost files;
  ReadRegistryCommand("Software\\None\\a=1", registry, files);
  ReadRegistryCommand("Software\\None\\a=2", registry, files);
  ASSERT_EQ(files.files.size(), 1u);
  EXPECT_EQ(files.files["ReadReg.txt"], "RegFound=nothing&RegValue=2");
}

TEST_F(CommandsRegistryCommandsTest, AKeyThatCannotBeCreatedWritesNothing) {
  // CreateKey now returns null. The flag below is true, so the command must skip the flush as well
  // as the write when it has no key.
  registry.denyCreate = true;
  WriteRegistryCommand("Software\\K\\a=1", true, registry);
  EXPECT_TRUE(registry.keys.empty());
}

}  // namespace
}  // namespace kestrun::commands
