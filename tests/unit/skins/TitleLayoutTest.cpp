// Title elements: rescaling to the window's size, the picture slot of each
// button event, the built-in pictures and the drag query.
#include <gtest/gtest.h>

#include "shell/title/TitleLayout.h"

namespace kestrun::shell::title {
namespace {

TEST(Rescale, Examples) {
  // Every row starts from a 244 by 200 layout, the last two arguments below. An anchored edge
  // keeps its distance: with Right, 244 - 226 = 18 stays free from the left edge on, so 488 - 18 =
  // 470; with Bottom, 200 - 150 = 50, so 400 - 50 = 350. An axis without an anchor scales the
  // centre: (100 + 8) × 488 / 244 = 216, less 8, is 208.
  const struct {
    std::int32_t left, top, width, height;
    std::uint8_t anchors;
    std::int32_t w, h;
    Placed expected;
  } cases[] = {
      {226, 0, 16, 14, anchor::Right | anchor::Top, 488, 200, {470, 0}},
      {100, 0, 16, 14, anchor::Top, 488, 200, {208, 0}},
      {8, 5, 16, 14, anchor::Left | anchor::Top, 488, 400, {8, 5}},
      {8, 150, 16, 14, anchor::Left | anchor::Bottom, 488, 400, {8, 350}},
      // (10 + 7) × 300 / 200 = 25.5 rounds to even: 26, less 7.
      {100, 10, 16, 14, anchor::Left, 244, 300, {100, 19}},
      // (20 + 7) × 100 / 200 = 13.5 rounds to 14.
      {100, 20, 16, 14, anchor::Left, 244, 100, {100, 7}},
  };
  for (const auto& c : cases) {
    // Left and top together differ in each row, so they are enough to tell which one failed.
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top);
    EXPECT_EQ(Rescale(c.left, c.top, c.width, c.height, c.anchors, c.w, c.h, 244, 200), c.expected);
  }
}

TEST(SlotFor, EveryButtonAndEvent) {
  using namespace skins::slot;
  // notNormal matters for Maximize, where it selects the Restore pictures. The Minimize and Close
  // rows that set it still expect their own slots. PointerMove gives the same hover picture as
  // Enter, and Leave the same normal picture as Up.
  const struct {
    Button button;
    ButtonEvent event;
    bool notNormal;
    int slot;
  } cases[] = {
      {Button::Minimize, ButtonEvent::Down, false, MinPressed},   {Button::Minimize, ButtonEvent::Up, false, MinNormal},
      {Button::Minimize, ButtonEvent::Enter, false, MinHover},    {Button::Minimize, ButtonEvent::Leave, true, MinNormal},
      {Button::Maximize, ButtonEvent::Down, false, MaxPressed},   {Button::Maximize, ButtonEvent::Down, true, RestorePressed},
      {Button::Maximize, ButtonEvent::Up, true, RestoreNormal},   {Button::Maximize, ButtonEvent::PointerMove, false, MaxHover},
      {Button::Maximize, ButtonEvent::Enter, true, RestoreHover}, {Button::Maximize, ButtonEvent::Leave, false, MaxNormal},
      {Button::Close, ButtonEvent::Down, true, ClosePressed},     {Button::Close, ButtonEvent::PointerMove, false, CloseHover},
      {Button::Close, ButtonEvent::Leave, false, CloseNormal},
  };
  for (const auto& c : cases) EXPECT_EQ(SlotFor(c.button, c.event, c.notNormal), c.slot);
}

TEST(BuiltInIndex, HoverSlotsShowTheNormalPicture) {
  // Slots 0 to 7 map to themselves. Slots 8 to 11 fall back to the even indexes, (slot - 8) × 2,
  // so slot 10 gives 4.
  const int expected[12] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6};
  for (int slot = 0; slot < 12; ++slot) EXPECT_EQ(BuiltInIndex(slot), expected[slot]) << slot;
}

TEST(BuiltInButtonPicture, EightDistinctClassicButtons) {
  std::vector<skins::Picture> pictures;
  for (int i = 0; i < 8; ++i) {
    pictures.push_back(BuiltInButtonPicture(i));
    EXPECT_EQ(pictures.back().width, 16);
    EXPECT_EQ(pictures.back().height, 14);
  }
  // Starting at i + 1 compares each pair once and never a picture with itself.
  for (int i = 0; i < 8; ++i)
    for (int j = i + 1; j < 8; ++j) EXPECT_NE(pictures[i], pictures[j]) << i << " " << j;
  // Raised: light top-left, dark bottom-right; pressed: the other way round.
  EXPECT_EQ(pictures[6].At(1, 1), 0xFFFFFFFFu);
  // (15, 13) is the last pixel of a 16 by 14 picture.
  EXPECT_EQ(pictures[6].At(15, 13), 0xFF000000u);
  EXPECT_EQ(pictures[7].At(0, 0), 0xFF000000u);
  EXPECT_EQ(pictures[7].At(15, 13), 0xFFFFFFFFu);
}

TEST(DragAllowed, Cases) {
  using Under = DragQuery::Under;
  // The flags are positional. Over the form, the fourth decides while the third is false, and the
  // fifth decides once the third is true. A true first flag blocks the drag unless the second is
  // true as well. The caption drags with every flag false, and Other refuses even with the last
  // three set.
  const struct {
    DragQuery q;
    bool allowed;
  } cases[] = {
      {{Under::Form, false, false, false, true, false}, true},
      {{Under::Form, false, false, false, false, true}, false},
      {{Under::Form, false, false, true, false, true}, true},
      {{Under::Form, false, false, true, false, false}, false},
      {{Under::Caption, false, false, false, false, false}, true},
      {{Under::Other, false, false, true, true, true}, false},
      {{Under::Form, true, false, false, true, false}, false},
      {{Under::Form, true, true, false, true, false}, true},
  };
  // The rows carry no name, so the index is printed to identify the one that failed.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(DragAllowed(cases[i].q), cases[i].allowed) << i;
}

}  // namespace
}  // namespace kestrun::shell::title
