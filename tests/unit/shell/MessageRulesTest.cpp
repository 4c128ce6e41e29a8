// Decisions of the main window's message handler that need no window.
#include <gtest/gtest.h>

#include "shell/MessageRules.h"

using namespace kestrun::shell;

namespace {

TEST(IdentificationQuery, AnswersLettersAndInnerCorners) {
  const Rect inner{110, 220, 530, 660};
  struct Case {
    std::uintptr_t w;
    std::intptr_t l;
    std::int32_t expected;
  } cases[] = {{0, 0, 0x454B5356}, {0, 7, 0x454B5356}, {1, 0, 110}, {1, 1, 530}, {1, 2, 220},
               {1, 3, 660},        {1, 4, -1},         {1, 5, -1},  {2, 0, -1},  {0xFFFFFFFF, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.l);
    EXPECT_EQ(AnswerIdentificationQuery(c.w, c.l, inner), c.expected);
  }
  const std::int32_t letters = AnswerIdentificationQuery(0, 0, inner);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&letters), 4), "VSKE");
}

TEST(EditCommands, ControlCharactersBecomeEditCommands) {
  EXPECT_EQ(EditCommandForChar(22), 0xE125u);
  EXPECT_EQ(EditCommandForChar(24), 0xE123u);
  EXPECT_EQ(EditCommandForChar(3), 0xE122u);
  EXPECT_EQ(EditCommandForChar(1), 0xE12Au);
  EXPECT_FALSE(EditCommandForChar('a'));
  EXPECT_FALSE(EditCommandForChar(26));
}

TEST(SystemKeys, WithoutAltBecomePlainKeys) {
  struct Case {
    std::uint32_t message;
    std::intptr_t lParam;
    bool alt;
    bool changed;
    std::uint32_t outMessage;
    std::intptr_t outLParam;
  } cases[] = {
      {0x0104, 1 << 29, false, true, 0x0100, 0},               // WM_SYSKEYDOWN -> WM_KEYDOWN
      {0x0105, 0x1, false, true, 0x0101, 0x1},                 // WM_SYSKEYUP -> WM_KEYUP
      {0x0106, 0, true, true, 0x0106, 1 << 29},                // Alt held: stays, bit 29 set
      {0x0107, 1 << 25, false, false, 0x0107, 1 << 25},        // bit 25 set: untouched
      {0x0100, 0, false, false, 0x0100, 0},                    // not a system key
      {0x0108, 0, false, false, 0x0108, 0},
  };
  for (const Case& c : cases) {
    std::uint32_t m = c.message;
    std::intptr_t l = c.lParam;
    EXPECT_EQ(TranslateSystemKey(m, l, c.alt), c.changed);
    EXPECT_EQ(m, c.outMessage);
    EXPECT_EQ(l, c.outLParam);
  }
}

TEST(Shortcuts, OnlyTheFirstAllowedCountEntriesCount) {
  const std::int32_t ids[] = {20039, 20041, 20007, 20025};
  EXPECT_TRUE(ShortcutAllowed(20041, ids, 2, 4));
  EXPECT_FALSE(ShortcutAllowed(20007, ids, 2, 4));
  EXPECT_TRUE(ShortcutAllowed(20025, ids, 99, 4));  // count beyond the slots is capped
  EXPECT_FALSE(ShortcutAllowed(20039, ids, 0, 4));
  EXPECT_FALSE(ShortcutAllowed(20039, nullptr, 2, 4));
}

}  // namespace

namespace {
TEST(ApplicationFilter, DropsOnlyKeyDownAndUpWithoutVirtualKey) {
  struct Case {
    std::uint32_t message;
    std::uintptr_t wParam;
    bool dropped;
  } cases[] = {{0x0100, 0, true},  {0x0101, 0, true},   {0x0100, 'A', false}, {0x0101, 1, false},
               {0x0102, 0, false}, {0x0104, 0, false},  {0x0105, 0, false},   {0x0200, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(DropsKeyWithoutCode(c.message, c.wParam), c.dropped);
  }
}
}  // namespace
