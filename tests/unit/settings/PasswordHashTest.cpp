#include <gtest/gtest.h>

#include <set>
#include <string>

#include "src/settings/PasswordHash.h"

namespace kestrun::settings {
namespace {

TEST(PasswordHashOf, IgnoresLeadingAndTrailingBlanksAndControls) {
  const std::uint32_t plain = PasswordHashOf("open sesame");
  for (const char* typed : {" open sesame", "open sesame ", "\topen sesame\r\n", "\x01open sesame\x1F"})
    EXPECT_EQ(PasswordHashOf(typed), plain) << typed;
  // Blanks inside count.
  EXPECT_NE(PasswordHashOf("opensesame"), plain);
  EXPECT_NE(PasswordHashOf("open  sesame"), plain);
}

TEST(PasswordHashOf, DistinguishesSimilarPasswords) {
  std::set<std::uint32_t> hashes;
  const char* passwords[] = {"", "a", "b", "A", "ab", "ba", "aa", "password", "Password", "passwore",
                             "1234", "12345", "\xE9t\xE9"};
  for (const char* p : passwords) hashes.insert(PasswordHashOf(p));
  EXPECT_EQ(hashes.size(), std::size(passwords));
}

// Short passwords are where a weak choice of constants collides first.
TEST(PasswordHashOf, AllOneAndTwoCharacterPasswordsDiffer) {
  std::set<std::uint32_t> hashes;
  std::size_t count = 0;
  for (char a = ' ' + 1; a <= '~'; ++a) {
    hashes.insert(PasswordHashOf(std::string(1, a)));
    ++count;
    for (char b = ' ' + 1; b <= '~'; ++b) {
      hashes.insert(PasswordHashOf(std::string{a, b}));
      ++count;
    }
  }
  EXPECT_EQ(hashes.size(), count);
}

// Projectors already built store this value: the constants must never change.
TEST(PasswordHashOf, IsStableAcrossBuilds) {
  EXPECT_EQ(PasswordHashOf("secret"), 0x97110DF7u);
}

}  // namespace
}  // namespace kestrun::settings
