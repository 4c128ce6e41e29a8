/*
 * Checks the conversions between the names and numbers a host uses and the control's own settings,
 * then the context menu built from a MenuState. The menu is a flat list in which begin and end
 * markers enclose the submenu.
 */
#include <gtest/gtest.h>

#include "player/contract/ControlContract.h"
#include "player/control/PlaybackSettings.h"

namespace kestrun::control {
namespace {

TEST(ControlPlaybackSettings, QualityNamesRoundTripInAnyCase) {
  for (Quality q : {Quality::Low, Quality::Medium, Quality::High, Quality::AutoLow, Quality::AutoHigh, Quality::Best}) {
    EXPECT_EQ(ParseQualityName(QualityName(q)), q);
  }
  EXPECT_EQ(ParseQualityName("medium"), Quality::Medium);
  EXPECT_EQ(ParseQualityName("HIGH"), Quality::High);
  EXPECT_EQ(ParseQualityName("Ultra"), std::nullopt);
}

// The number is coarser than the setting: Medium reads as 1, and 1 written back gives High.
TEST(ControlPlaybackSettings, NumericQualityIsLowOrHigh) {
  EXPECT_EQ(QualityFromNumber(0), Quality::Low);
  EXPECT_EQ(QualityFromNumber(1), Quality::High);
  EXPECT_EQ(QualityFromNumber(7), std::nullopt);
  EXPECT_EQ(QualityNumber(Quality::Medium), 1);
  EXPECT_EQ(QualityNumber(Quality::Low), 0);
}

TEST(ControlPlaybackSettings, WindowModesAndScaleNames) {
  EXPECT_EQ(ParseWindowMode("Transparent"), WindowMode::Transparent);
  EXPECT_EQ(ParseWindowMode("opaque"), WindowMode::Opaque);
  // An unknown window mode falls back to Window, whereas an unknown scale name below is reported
  // as no value, so the caller can tell it was not understood.
  EXPECT_EQ(ParseWindowMode("something"), WindowMode::Window);
  EXPECT_EQ(WindowModeName(WindowMode::Transparent), "Transparent");
  EXPECT_EQ(ParseScaleName("noScale"), 3);
  EXPECT_EQ(ParseScaleName("SHOWALL"), 0);
  EXPECT_EQ(ParseScaleName("stretch"), std::nullopt);
  EXPECT_EQ(ScaleName(2), "exactFit");
  EXPECT_EQ(ScaleName(42), "showAll");
}

// The percentage is the part of the view that remains, so smaller numbers magnify. The steps run
// 1, 2, 4 and back to 2, and 0 resets to 1 from wherever the zoom stands.
TEST(ControlPlaybackSettings, ZoomPercentMultipliesTheViewAndZeroShowsAll) {
  double m = 1.0;
  m = ApplyZoomPercent(m, kZoomInPercent);
  EXPECT_DOUBLE_EQ(m, 2.0);
  m = ApplyZoomPercent(m, kZoomInPercent);
  EXPECT_DOUBLE_EQ(m, 4.0);
  m = ApplyZoomPercent(m, kZoomOutPercent);
  EXPECT_DOUBLE_EQ(m, 2.0);
  EXPECT_DOUBLE_EQ(ApplyZoomPercent(m, 0), 1.0);
  // One percent would magnify 100 times and is held at 20; 100000 percent is held at the opposite
  // limit of 1/20.
  EXPECT_DOUBLE_EQ(ApplyZoomPercent(1.0, 1), 20.0);  // clamped
  EXPECT_DOUBLE_EQ(ApplyZoomPercent(1.0, 100000), 1.0 / 20);
}

// Keeps the order of the entries but drops submenu markers and whatever else is not an item.
std::vector<unsigned> Ids(const std::vector<MenuEntry>& menu) {
  std::vector<unsigned> ids;
  for (const auto& e : menu) {
    if (e.kind == MenuEntry::Kind::Item) ids.push_back(e.id);
  }
  return ids;
}

TEST(ControlContextMenu, FullMenuHasTheItemsInOrderWithQualitySubmenu) {
  // The full menu, looping and the unzoomed view are not set here, so the checks below also rely
  // on their defaults.
  MenuState state;
  state.hasMovie = true;
  state.multiFrame = true;
  state.playing = true;
  state.quality = Quality::Medium;
  const auto menu = BuildContextMenu(state);
  const std::vector<unsigned> expected = {menu_id::ZoomIn,  menu_id::ZoomOut,       menu_id::ShowAll,
                                          menu_id::QualityLow, menu_id::QualityMedium, menu_id::QualityHigh,
                                          menu_id::Play,    menu_id::Loop,          menu_id::Rewind,
                                          menu_id::Forward, menu_id::Back,          menu_id::Print,
                                          menu_id::About};
  EXPECT_EQ(Ids(menu), expected);
  // Depth counts open submenus: the quality items must sit at 1 and the others at 0, and it must
  // end at 0 so that each begin has its end.
  int depth = 0;
  for (const auto& e : menu) {
    if (e.kind == MenuEntry::Kind::SubmenuBegin) {
      EXPECT_EQ(e.text, "Quality");
      ++depth;
    }
    if (e.kind == MenuEntry::Kind::SubmenuEnd) --depth;
    if (e.kind == MenuEntry::Kind::Item) {
      const bool inQuality = e.id == menu_id::QualityLow || e.id == menu_id::QualityMedium || e.id == menu_id::QualityHigh;
      EXPECT_EQ(depth, inQuality ? 1 : 0) << e.text;
      if (e.id == menu_id::QualityMedium || e.id == menu_id::Play || e.id == menu_id::Loop) {
        EXPECT_TRUE(e.checked) << e.text;
      }
      if (e.id == menu_id::QualityHigh || e.id == menu_id::QualityLow) {
        EXPECT_FALSE(e.checked) << e.text;
      }
      if (e.id == menu_id::ZoomOut) {
        EXPECT_FALSE(e.enabled);
      }  // not zoomed in
    }
  }
  EXPECT_EQ(depth, 0);
}

TEST(ControlContextMenu, SingleFrameMovieGraysTheTimelineItemsAndMenuOffLeavesAbout) {
  MenuState state;
  state.hasMovie = true;
  state.multiFrame = false;
  for (const auto& e : BuildContextMenu(state)) {
    if (e.id == menu_id::Play || e.id == menu_id::Rewind || e.id == menu_id::Back) {
      EXPECT_FALSE(e.enabled);
    }
  }
  // The movie stays loaded, so the short menu comes from this switch alone.
  state.fullMenu = false;
  EXPECT_EQ(Ids(BuildContextMenu(state)), std::vector<unsigned>{menu_id::About});
}

}  // namespace
}  // namespace kestrun::control
