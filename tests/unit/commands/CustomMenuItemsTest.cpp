// The movie's custom menu items.
#include <gtest/gtest.h>

#include "commands/CustomMenuItems.h"

namespace kestrun::commands {
namespace {

// Joins the captions in list order with "|" and puts "*" after a checked one, so one string shows
// order, spelling and check marks together. An empty list gives an empty string.
std::string Describe(const CustomMenuItems& items) {
  std::string text;
  for (const CustomMenuItem& item : items.Items()) {
    if (!text.empty()) text += "|";
    text += item.caption + (item.checked ? "*" : "");
  }
  return text;
}

TEST(CommandsCustomMenuItems, AddsTrimmedCaptionsOnceIgnoringCase) {
  CustomMenuItems items;
  // "RED" equals the stored "Red" once case is ignored, so it is dropped and the first spelling
  // stays.
  items.AddItems("Red, green ,RED");
  EXPECT_EQ(Describe(items), "Red|green");
  items.AddItems("");
  items.AddItems(" , ,");
  EXPECT_EQ(Describe(items), "Red|green");
  items.AddItems("a,b");  // captions cannot hold a comma
  EXPECT_EQ(Describe(items), "Red|green|a|b");
}

TEST(CommandsCustomMenuItems, ChecksUnchecksAndDeletesTheFirstEqualItem) {
  CustomMenuItems items;
  items.AddItems("One,Two,Three");
  items.CheckItems("one, THREE ,missing");
  EXPECT_EQ(Describe(items), "One*|Two|Three*");
  items.UncheckItems("three");
  EXPECT_EQ(Describe(items), "One*|Two|Three");
  items.DeleteItems("two,nothing");
  EXPECT_EQ(Describe(items), "One*|Three");
}

TEST(CommandsCustomMenuItems, RenameKeepsPlaceAndCheckMark) {
  CustomMenuItems items;
  items.AddItems("Red,Green");
  items.CheckItems("red");
  items.RenameItem("red,Blue");
  EXPECT_EQ(Describe(items), "Blue*|Green");
  items.RenameItem("GREEN");  // one field: the last repeats, only the letter case changes
  EXPECT_EQ(Describe(items), "Blue*|GREEN");
  // None of these three calls may change the list: the first names no item, the second has a blank
  // new caption, the third a blank old one.
  items.RenameItem("nothere,x");
  items.RenameItem("Blue, ");
  items.RenameItem(",x");
  EXPECT_EQ(Describe(items), "Blue*|GREEN");
}

TEST(CommandsCustomMenuItems, RenameCanMakeTwinsAndDeleteRemovesOnlyTheFirst) {
  CustomMenuItems items;
  items.AddItems("A,B");
  items.CheckItems("b");
  // Unlike adding, renaming accepts a caption that another item already has. The check mark on the
  // original "B" shows which twin the delete below removes.
  items.RenameItem("a,b");
  EXPECT_EQ(Describe(items), "b|B*");
  items.DeleteItems("B");
  EXPECT_EQ(Describe(items), "B*");
  items.Clear();
  EXPECT_TRUE(items.Items().empty());
}

}  // namespace
}  // namespace kestrun::commands
