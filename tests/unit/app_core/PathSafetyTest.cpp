/*
 * Tables of inputs and expected answers for the predicates that decide whether a payload's file
 * name, its tag and the length of its path can be used. A parameterised test makes one comparison
 * for each row, so a further case needs only a further row. File names and tags share one row type
 * but differ in their rules: a tag may have several components, a file name is a single one.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/app/PathSafety.h"

using kestrun::app::IsSafePayloadFileName;
using kestrun::app::IsSafeTagPath;

struct NameCase {
  const char* name;
  bool safe;
};

// The rows are bound to a fixture class by its name, so file names and tags need a class each
// although both take NameCase; with a shared one, every row would run against both predicates.
class PayloadFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PayloadFileNames, StayInsideTheFolderTheyArePutIn) {
  EXPECT_EQ(IsSafePayloadFileName(GetParam().name), GetParam().safe) << GetParam().name;
}

// Several accepted rows are near misses of a refused one: "..data" starts with two dots but does
// not consist of dots, "console.txt" only begins like CON, and "com10" goes past COM9. A device
// name is refused in either case and with an extension too, as "con.txt" and "lpt1.log" show.
INSTANTIATE_TEST_SUITE_P(App, PayloadFileNames,
                         ::testing::Values(NameCase{"movie.swf", true}, NameCase{"Read Me.txt", true},
                                           NameCase{"a.b.c", true}, NameCase{"..data", true},
                                           NameCase{"console.txt", true}, NameCase{"com10", true},
                                           NameCase{"", false}, NameCase{".", false}, NameCase{"..", false},
                                           NameCase{"...", false}, NameCase{".. ", false},
                                           NameCase{"..\\evil.exe", false}, NameCase{"sub/file", false},
                                           NameCase{"C:evil.exe", false}, NameCase{"file.txt:stream", false},
                                           NameCase{"\\\\server\\share", false}, NameCase{"CON", false},
                                           NameCase{"con.txt", false}, NameCase{"Nul ", false},
                                           NameCase{"lpt1.log", false}, NameCase{"COM9", false},
                                           NameCase{"bad\x01name", false},
                                           // The superscript ports of the ANSI code page are devices too.
                                           NameCase{"COM\xB9", false}, NameCase{"com\xB2.txt", false},
                                           NameCase{"LPT\xB3", false}, NameCase{"lpt\xB9.dat", false},
                                           NameCase{"COM\xB4", true},
                                           // Wildcards, redirections and quotes.
                                           NameCase{"a*.txt", false}, NameCase{"what?.txt", false},
                                           NameCase{"<in", false}, NameCase{"out>", false},
                                           NameCase{"a|b", false}, NameCase{"\"quoted\"", false},
                                           // Windows would drop a trailing dot or space.
                                           NameCase{"name.", false}, NameCase{"name ", false},
                                           NameCase{"name.txt.", false}));

class TagPaths : public ::testing::TestWithParam<NameCase> {};

TEST_P(TagPaths, StayBelowTheRunTimeFolder) {
  EXPECT_EQ(IsSafeTagPath(GetParam().name), GetParam().safe) << GetParam().name;
}

// The rules hold for each component, not just the last: "data \x" fails for the space that ends
// its first part. A ".." is refused even where the path would stay inside, as in "data/../x",
// while "." and a trailing separator are accepted.
INSTANTIATE_TEST_SUITE_P(App, TagPaths,
                         ::testing::Values(NameCase{"data", true}, NameCase{"data\\images", true},
                                           NameCase{"data/images", true}, NameCase{"data\\", true},
                                           NameCase{".", true}, NameCase{".\\data", true},
                                           NameCase{"Flash ActiveX Installer", true},
                                           NameCase{"..", false}, NameCase{"data\\..\\..\\x", false},
                                           NameCase{"data/../x", false}, NameCase{"\\Windows", false},
                                           NameCase{"/tmp", false}, NameCase{"\\\\server\\share", false},
                                           NameCase{"C:\\Windows", false}, NameCase{"C:", false},
                                           NameCase{"data\\aux", false}, NameCase{"data\\.. ", false},
                                           NameCase{"data\\sub.", false}, NameCase{"data \\x", false},
                                           NameCase{"da*ta", false}, NameCase{"data\\COM\xB9", false},
                                           NameCase{"", false}));

struct LengthCase {
  size_t length;
  bool fits;
};

class PathLengths : public ::testing::TestWithParam<LengthCase> {};

// The ANSI file functions that create and later delete a file take at most
// MAX_PATH characters with the terminator.
TEST_P(PathLengths, FitTheAnsiFileFunctions) {
  // Only the length counts here, so a run of one letter will do as the path.
  EXPECT_EQ(kestrun::app::FitsPathLimit(std::string(GetParam().length, 'a')), GetParam().fits) << GetParam().length;
}

// The edge lies between 259 and 260: 259 characters and the terminator fill MAX_PATH, which is
// 260, exactly.
INSTANTIATE_TEST_SUITE_P(App, PathLengths,
                         ::testing::Values(LengthCase{1, true}, LengthCase{259, true}, LengthCase{260, false},
                                           LengthCase{300, false}, LengthCase{32767, false}));
