/*
 * Checks how a movie address and a base folder become a Windows path. Absolute paths and file URLs
 * ignore the base, relative ones are joined to it, and other schemes give no path.
 */
#include <gtest/gtest.h>

#include "player/control/MovieUrl.h"

namespace kestrun::control {
namespace {

struct UrlCase {
  const char* url;
  const char* base;
  const char* path;  // nullptr: not a file
};

class MovieUrlCase : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MovieUrlCase, BecomesAFilePath) {
  const auto& c = GetParam();
  const auto path = UrlToFilePath(c.url, c.base);
  if (!c.path) {
    // The message is evaluated only when the check fails, and then the optional holds a value, so
    // reading it is valid.
    EXPECT_FALSE(path.has_value()) << *path;
  } else {
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, c.path);
  }
}

// A base with or without a trailing backslash gives a single separator, and an empty base leaves
// the relative name as it is.
INSTANTIATE_TEST_SUITE_P(Control, MovieUrlCase,
                         ::testing::Values(UrlCase{"file:///C:/movies/a.swf", "D:\\x", "C:\\movies\\a.swf"},
                                           UrlCase{"FILE://C:\\movies\\a.swf", "", "C:\\movies\\a.swf"},
                                           UrlCase{"C:\\movies\\a.swf", "D:\\x", "C:\\movies\\a.swf"},
                                           UrlCase{"sub/a.swf", "D:\\x", "D:\\x\\sub\\a.swf"},
                                           UrlCase{"a.swf", "D:\\x\\", "D:\\x\\a.swf"},
                                           UrlCase{"a.swf", "", "a.swf"},
                                           UrlCase{"\\\\server\\share\\a.swf", "D:\\x", "\\\\server\\share\\a.swf"},
                                           UrlCase{"http://example.invalid/a.swf", "D:\\x", nullptr},
                                           UrlCase{"javascript:alert(1)", "D:\\x", nullptr}));

}  // namespace
}  // namespace kestrun::control
