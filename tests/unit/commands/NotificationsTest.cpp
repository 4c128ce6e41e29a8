// What the host sends the movie for each subscribed event, and in which order.
#include <gtest/gtest.h>

#include "commands/Notifications.h"

namespace kestrun::commands {
namespace {

// Takes both variable writes and key transitions into one list, so the tests can check the order
// between the two kinds and not just within each.
class Recorder : public VariableWriter, public MovieKeySender {
 public:
  std::vector<std::string> events;
  void SetVariable(const std::string& name, const std::string& value) override { events.push_back(name + "=" + value); }
  void SendMovieKey(KeyTransition transition, int32_t key) override {
    events.push_back((transition == KeyTransition::Down ? "down " : "up ") + std::to_string(key));
  }
};

using Events = std::vector<std::string>;

TEST(CommandsNotificationKey, IsACharacterCodeOrAWholeIntegerLiteral) {
  EXPECT_EQ(ParseNotificationKey("A"), 65);
  EXPECT_EQ(ParseNotificationKey("a"), 97);
  EXPECT_EQ(ParseNotificationKey("5"), 53);  // one character: its code
  // With more than one character the text is read as a number, so "32" gives 32, while the single
  // "5" above gives its code, 53.
  EXPECT_EQ(ParseNotificationKey("32"), 32);
  // The "$" prefix marks hexadecimal: 0D is 13.
  EXPECT_EQ(ParseNotificationKey("$0D"), 13);
  EXPECT_EQ(ParseNotificationKey("\xE9"), 0xE9);  // codes are unsigned bytes
  EXPECT_EQ(ParseNotificationKey("xyz"), std::nullopt);
  EXPECT_EQ(ParseNotificationKey(""), std::nullopt);
}

TEST(CommandsNotificationSender, DragStepsAndEnd) {
  NotificationSubscriptions subscriptions;
  subscriptions.dragVariable = "dragging";
  subscriptions.dragKey = 68;
  Recorder recorder;
  NotificationSender sender(subscriptions, recorder, recorder);
  // The variable is set before the key goes down, and cleared to 0 before the key comes up.
  sender.DragStep();
  sender.DragEnd();
  EXPECT_EQ(recorder.events, (Events{"dragging=1", "down 68", "dragging=0", "up 68"}));
}

TEST(CommandsNotificationSender, ResizeSendsTwipsBeforeTheKeyAndResizesBetweenDownAndUp) {
  NotificationSubscriptions subscriptions{.widthVariable = "w", .heightVariable = "h", .resizeKey = 82};
  Recorder recorder;
  NotificationSender sender(subscriptions, recorder, recorder);
  // A twip is a twentieth of a pixel, so 400 x 300 becomes 8000 x 6000. The callback does the
  // resizing and has to run while the key is down.
  sender.Resize(400, 300, [&] { recorder.events.push_back("resize"); });
  EXPECT_EQ(recorder.events, (Events{"w=8000", "h=6000", "down 82", "resize", "up 82"}));
}

TEST(CommandsNotificationSender, DockAndMoveOrder) {
  NotificationSubscriptions subscriptions{.dockVariable = "edge",
                                          .dockKey = 1,
                                          .moveHorizontalVariable = "dx",
                                          .moveVerticalVariable = "dy",
                                          .moveKey = 2};
  Recorder recorder;
  NotificationSender sender(subscriptions, recorder, recorder);
  // Docking presses the key before it sets the variable, whereas Move below sets both variables
  // first. Move also sends its distances unscaled, not in twips.
  sender.Dock(3, [&] { recorder.events.push_back("dock"); });
  sender.Move(-4, 7, [&] { recorder.events.push_back("move"); });
  EXPECT_EQ(recorder.events,
            (Events{"down 1", "edge=3", "dock", "up 1", "dx=-4", "dy=7", "down 2", "move", "up 2"}));
}

TEST(CommandsNotificationSender, EmptyVariablesAndZeroKeysAreSkipped) {
  NotificationSubscriptions subscriptions;
  Recorder recorder;
  NotificationSender sender(subscriptions, recorder, recorder);
  // Counts callback runs: the resize itself must still happen once when nothing is subscribed.
  int resized = 0;
  sender.DragStep();
  sender.DragEnd();
  sender.Resize(10, 10, [&] { ++resized; });
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(resized, 1);
}

TEST(CommandsNotificationSender, MenuClickNeedsAKey) {
  NotificationSubscriptions subscriptions;
  subscriptions.menuVariable = "choice";
  Recorder recorder;
  NotificationSender sender(subscriptions, recorder, recorder);
  sender.MenuClick("Red");
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_FALSE(sender.RightClickSendsMenuKey());

  // The sender already exists here, yet the change takes effect: it reads the caller's
  // subscriptions at each call, so they must outlive it.
  subscriptions.menuKey = 13;
  sender.MenuClick("Red");
  EXPECT_EQ(recorder.events, (Events{"choice=Red", "down 13", "up 13"}));
  EXPECT_FALSE(sender.RightClickSendsMenuKey());
  subscriptions.menuVariable.clear();
  // True with a key and no variable. With a variable alone, or with both, the earlier checks
  // expect false.
  EXPECT_TRUE(sender.RightClickSendsMenuKey());
}

}  // namespace
}  // namespace kestrun::commands
