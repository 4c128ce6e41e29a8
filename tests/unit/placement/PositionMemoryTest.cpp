/*
 * Checks how a window's position is saved under named integer values and read back. SavePosition
 * and LoadPosition work through the PositionStore interface, for which an in-memory map stands
 * here, so tests can seed values and inspect what was written. Bounds are stored as left, top,
 * width and height, the floating rectangle as its four edges. Loading treats the bounds as a unit
 * but the floating values one by one. Two small rules about the dock edge are tested without a
 * store.
 */
#include "shell/placement/PositionMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kestrun::shell::placement {
namespace {

class MemoryStore final : public PositionStore {
 public:
  std::optional<std::int32_t> Read(const char* name) override {
    // A missing name must stay distinct from a stored 0, because loading decides by presence.
    // Using find also avoids creating the entry, which operator[] would do.
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void Write(const char* name, std::int32_t value) override { values[name] = value; }
  std::map<std::string, std::int32_t> values;
};

TEST(PositionMemory, KeyIsPerExecutable) {
  EXPECT_EQ(PositionKeyFor("show.exe"), "Software\\Orvane\\V2\\show.exe");
}

TEST(PositionMemory, SavesEveryValueOfAWindowThatIsNotMaximized) {
  MemoryStore store;
  // The width is 310 - 10 = 300 and the height 220 - 20 = 200.
  SavePosition(store, WindowPosition{false, Rect{10, 20, 310, 220}, 5, Rect{1, 2, 3, 4}});
  const std::map<std::string, std::int32_t> expected = {
      {"FormMaximized", 0}, {"FormLeft", 10},      {"FormTop", 20},       {"FormWidth", 300},
      {"FormHeight", 200},  {"FormEdge", 5},       {"Float_FormLeft", 1}, {"Float_FormTop", 2},
      {"Float_FormRight", 3}, {"Float_FormBottom", 4}};
  // Comparing the whole map also catches a value written under an unexpected name.
  EXPECT_EQ(store.values, expected);
}

TEST(PositionMemory, AMaximizedWindowKeepsTheBoundsSavedBefore) {
  MemoryStore store;
  SavePosition(store, WindowPosition{false, Rect{10, 20, 310, 220}, 4, Rect{}});
  // The second save sets the flag but leaves left at 10 and width at 300. Otherwise the maximized
  // size would later be restored as the normal one.
  SavePosition(store, WindowPosition{true, Rect{0, 0, 1024, 738}, 4, Rect{}});
  EXPECT_EQ(store.values["FormMaximized"], 1);
  EXPECT_EQ(store.values["FormLeft"], 10);
  EXPECT_EQ(store.values["FormWidth"], 300);

  Rect floating{};
  const LoadedPosition loaded = LoadPosition(store, floating);
  EXPECT_EQ(loaded.maximized, std::optional<bool>(true));
  ASSERT_TRUE(loaded.boundsPresent);
  // The right edge is rebuilt as 10 + 300 and the bottom as 20 + 200.
  EXPECT_EQ(loaded.bounds, (Rect{10, 20, 310, 220}));
}

TEST(PositionMemory, LoadsBackWhatWasSaved) {
  MemoryStore store;
  // A negative left belongs to a window partly on a monitor left of the main one, and it must
  // survive the trip: -50 + 200 gives 150 again.
  SavePosition(store, WindowPosition{false, Rect{-50, 60, 150, 160}, 2, Rect{5, 6, 7, 8}});
  const LoadedPosition loaded = LoadPosition(store, Rect{});
  EXPECT_EQ(loaded.maximized, std::optional<bool>(false));
  EXPECT_TRUE(loaded.boundsPresent);
  EXPECT_EQ(loaded.bounds, (Rect{-50, 60, 150, 160}));
  EXPECT_EQ(loaded.edge, 2);
  EXPECT_EQ(loaded.floating, (Rect{5, 6, 7, 8}));
}

TEST(PositionMemory, MissingBoundsLoadNothingButTheMaximizedFlag) {
  MemoryStore store;
  // The height is missing, so the three other bounds and the stored floating left of 9 are
  // ignored.
  store.values = {{"FormMaximized", 1}, {"FormLeft", 1}, {"FormTop", 2}, {"FormWidth", 3}, {"Float_FormLeft", 9}};
  const LoadedPosition loaded = LoadPosition(store, Rect{1, 1, 2, 2});
  EXPECT_EQ(loaded.maximized, std::optional<bool>(true));
  EXPECT_FALSE(loaded.boundsPresent);
  EXPECT_EQ(loaded.floating, (Rect{1, 1, 2, 2})) << "floating values are read only with the bounds";
  // No edge was read, so it stays at 4, the value for a window that is not docked.
  EXPECT_EQ(loaded.edge, 4);
}

TEST(PositionMemory, AbsentFloatValuesKeepTheCurrentRectangle) {
  MemoryStore store;
  store.values = {{"FormLeft", 1}, {"FormTop", 2}, {"FormWidth", 3}, {"FormHeight", 4}, {"Float_FormTop", 9}};
  const LoadedPosition loaded = LoadPosition(store, Rect{100, 200, 300, 400});
  EXPECT_FALSE(loaded.maximized.has_value());
  // Only the top was stored, so 200 becomes 9 and the other three sides keep the values passed in.
  EXPECT_EQ(loaded.floating, (Rect{100, 9, 300, 400}));
}

TEST(PositionMemory, ThePendingEdgeIsStoredOverTheCurrentOne) {
  // The first argument wins unless it is 4, which means that no edge is pending. Zero is a real
  // edge and must not be taken for "none".
  EXPECT_EQ(EdgeToStore(4, 1), 1);
  EXPECT_EQ(EdgeToStore(3, 1), 3);
  EXPECT_EQ(EdgeToStore(0, 4), 0);
}

TEST(PositionMemory, WhichLoadedEdgesDockAgain) {
  const DockPermissions none{};
  const DockPermissions all{true, true, true, true};
  EXPECT_TRUE(DocksAgain(5, none)) << "floating needs no permission";
  EXPECT_FALSE(DocksAgain(4, all));
  // Each row grants a single permission, so an edge tied to the wrong one would fail.
  const std::pair<std::int32_t, DockPermissions> allowed[] = {{1, {true, false, false, false}},
                                                              {0, {false, true, false, false}},
                                                              {3, {false, false, true, false}},
                                                              {2, {false, false, false, true}}};
  for (const auto& [edge, permission] : allowed) {
    EXPECT_TRUE(DocksAgain(edge, permission)) << edge;
    EXPECT_FALSE(DocksAgain(edge, none)) << edge;
  }
}

}  // namespace
}  // namespace kestrun::shell::placement
