#include <gtest/gtest.h>

#include "src/app/PathSafety.h"

using kestrun::app::IsSafePayloadFileName;
using kestrun::app::IsSafeTagPath;

struct NameCase {
  const char* name;
  bool safe;
};

class PayloadFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PayloadFileNames, StayInsideTheFolderTheyArePutIn) {
  EXPECT_EQ(IsSafePayloadFileName(GetParam().name), GetParam().safe) << GetParam().name;
}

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
                                           NameCase{"bad\x01name", false}));

class TagPaths : public ::testing::TestWithParam<NameCase> {};

TEST_P(TagPaths, StayBelowTheRunTimeFolder) {
  EXPECT_EQ(IsSafeTagPath(GetParam().name), GetParam().safe) << GetParam().name;
}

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
                                           NameCase{"", false}));
