// Path macros and the Flash 6 underscore escapes, against fixed folders.
#include <gtest/gtest.h>

#include <string>

#include "host/PathMacros.h"

using kestrun::host::DecodeUnderscoreHex;
using kestrun::host::ExpandPathMacro;

namespace {

class FixedFolders : public kestrun::host::PathMacroFolders {
 public:
  std::string local = "C:\\Apps\\Proj";
  std::string docs = "C:\\Users\\u\\Documents";
  std::string appdata = "C:\\Users\\u\\AppData";
  std::string vtemp = "C:\\Temp\\vt1";
  std::string cdrom = "e:";
  int docLookups = 0;
  std::string Local() override { return local; }
  std::string MyDocuments() override { ++docLookups; return docs; }
  std::string MyAppData() override { return appdata; }
  std::string RunTimeFolder() override { return vtemp; }
  std::string CdRom() override { return cdrom; }
};

struct MacroCase {
  const char* input;
  bool flash6;
  bool expanded;
  const char* output;
};

class PathMacroCases : public ::testing::TestWithParam<MacroCase> {};

TEST_P(PathMacroCases, Expands) {
  FixedFolders folders;
  std::string name = GetParam().input;
  EXPECT_EQ(ExpandPathMacro(name, 1, folders, GetParam().flash6), GetParam().expanded);
  EXPECT_EQ(name, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Words, PathMacroCases,
    ::testing::Values(
        MacroCase{"%mydoc%/notes.txt", false, true, "C:\\Users\\u\\Documents\\notes.txt"},
        MacroCase{"mydoc%\\notes.txt", false, true, "C:\\Users\\u\\Documents\\notes.txt"},
        MacroCase{"C:\\MOVIE\\MYDOC%NOTES.TXT", false, true, "C:\\Users\\u\\Documents\\NOTES.TXT"},
        MacroCase{"local%/a/b.swf", false, true, "C:\\Apps\\Proj\\a\\b.swf"},
        MacroCase{"MyAppData%/x.dat", false, true, "C:\\Users\\u\\AppData\\x.dat"},
        MacroCase{"%MYSOL%/GAME/STATE.SOL", false, true,
                  "C:\\Users\\u\\AppData\\Macromedia\\Flash Player\\localhost\\GAME\\STATE.SOL"},
        MacroCase{"vtemp%/f.txt", false, true, "C:\\Temp\\vt1\\f.txt"},
        MacroCase{"cdrom%/setup.exe", false, true, "e:\\setup.exe"},
        // table order: "local" wins over a later "mydoc" in the same name
        MacroCase{"mydoc%/local%/x", false, true, "C:\\Apps\\Proj\\x"},
        MacroCase{"mydoc/notes.txt", false, false, "mydoc/notes.txt"},
        MacroCase{"notes%.txt", false, false, "notes%.txt"},
        MacroCase{"mydoc_25/x.txt", true, true, "C:\\Users\\u\\Documents\\x.txt"},
        MacroCase{"mydoc_25_2Fa.txt", true, true, "C:\\Users\\u\\Documents\\a.txt"},
        MacroCase{"mydoc_25/x.txt", false, false, "mydoc_25/x.txt"},
        // an invalid escape leaves the name; the plain "%" is still recognised
        MacroCase{"mydoc_25/my_file%mydoc%x", true, true, "C:\\Users\\u\\Documents\\x"},
        MacroCase{"mydoc_25/my_file.txt", true, false, "mydoc_25/my_file.txt"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PathMacros, EmptyFolderLeavesJustTheRest) {
  FixedFolders folders;
  folders.cdrom = "";
  std::string name = "cdrom%/setup.exe";
  EXPECT_TRUE(ExpandPathMacro(name, 1, folders, false));
  EXPECT_EQ(name, "\\setup.exe");
}

TEST(PathMacros, FirstPositionSkipsEarlierMacros) {
  FixedFolders folders;
  std::string name = "mydoc%/a/vtemp%/b";
  EXPECT_TRUE(ExpandPathMacro(name, 3, folders, false));
  EXPECT_EQ(name, "C:\\Temp\\vt1\\b");
}

TEST(DecodeUnderscoreHex, Cases) {
  struct Case {
    const char* in;
    int start;
    const char* out;
  } cases[] = {
      {"mydoc_25_2Fa.txt", 1, "mydoc%/a.txt"},
      {"_41_62c", 1, "Abc"},
      {"_41_62c", 4, "_41bc"},      // the first start-1 characters stay
      {"ab_4", 1, "ab_4"},          // too short to be an escape: copied
      {"ab_", 1, "ab_"},
      {"a_zz_41", 1, "a_zz_41"},    // invalid digit abandons the decoding
      {"a_4g", 1, "a_4g"},
      {"", 1, ""},
      {"x_41", 9, "x_41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DecodeUnderscoreHex(c.in, c.start), c.out);
  }
}

}  // namespace
