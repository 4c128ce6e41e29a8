/*
 * Turns window and menu events into variable writes and synthetic key presses that the movie can
 * react to. Set and Key filter out unsubscribed names and keys, so the event methods call them
 * unconditionally and differ mainly in order: what is written before the key-down is visible to
 * the movie's key handler. Resize, Dock and Move run the caller's action between key-down and
 * key-up. The subscriptions are held by reference, so a changed subscription applies from the next
 * read.
 */
#include "commands/Notifications.h"

namespace kestrun::commands {

std::optional<int32_t> ParseNotificationKey(std::string_view text) {
  // The length test comes first, so a lone digit counts as a character: "5" gives 53, while "13"
  // gives 13. The cast through unsigned char keeps codes above 127 positive.
  if (text.size() == 1) return static_cast<int32_t>(static_cast<unsigned char>(text[0]));
  return ParseWholeInteger(text);
}

void NotificationSender::Set(const std::string& name, const std::string& value) {
  if (!name.empty()) variables_.SetVariable(name, value);
}

void NotificationSender::Key(KeyTransition transition, int32_t key) {
  if (key != 0) keys_.SendMovieKey(transition, key);
}

void NotificationSender::DragStep() {
  Set(subscriptions_.dragVariable, "1");
  Key(KeyTransition::Down, subscriptions_.dragKey);
}

void NotificationSender::DragEnd() {
  Set(subscriptions_.dragVariable, "0");
  Key(KeyTransition::Up, subscriptions_.dragKey);
}

void NotificationSender::Resize(int32_t widthPixels, int32_t heightPixels, const std::function<void()>& resizeControl) {
  // There are 20 twips to a pixel, so 200 pixels are sent as "4000". The product is taken in 64
  // bits because a large 32-bit width times 20 would overflow.
  Set(subscriptions_.widthVariable, std::to_string(static_cast<int64_t>(widthPixels) * 20));
  Set(subscriptions_.heightVariable, std::to_string(static_cast<int64_t>(heightPixels) * 20));
  Key(KeyTransition::Down, subscriptions_.resizeKey);
  // Calling an empty std::function throws, hence the test; the key-up is sent either way.
  if (resizeControl) resizeControl();
  Key(KeyTransition::Up, subscriptions_.resizeKey);
}

void NotificationSender::Dock(int32_t dockCode, const std::function<void()>& dock) {
  Key(KeyTransition::Down, subscriptions_.dockKey);
  // Unlike in Resize and Move, the variable is set after the key-down, so a key-down handler still
  // reads the previous dock value.
  Set(subscriptions_.dockVariable, std::to_string(dockCode));
  if (dock) dock();
  Key(KeyTransition::Up, subscriptions_.dockKey);
}

void NotificationSender::Move(int32_t dx, int32_t dy, const std::function<void()>& move) {
  Set(subscriptions_.moveHorizontalVariable, std::to_string(dx));
  Set(subscriptions_.moveVerticalVariable, std::to_string(dy));
  Key(KeyTransition::Down, subscriptions_.moveKey);
  if (move) move();
  Key(KeyTransition::Up, subscriptions_.moveKey);
}

void NotificationSender::MenuClick(const std::string& caption) {
  if (subscriptions_.menuKey == 0) return;
  // The caption must be in place before the key-down, which is when the movie may read it.
  Set(subscriptions_.menuVariable, caption);
  Key(KeyTransition::Down, subscriptions_.menuKey);
  Key(KeyTransition::Up, subscriptions_.menuKey);
}

bool NotificationSender::RightClickSendsMenuKey() const {
  return subscriptions_.menuKey != 0 && subscriptions_.menuVariable.empty();
}

}  // namespace kestrun::commands
