// Notification subscriptions: the movie names variables (and optionally a
// key) that the host sets and presses when the window is dragged, resized,
// docked, moved by a movement behaviour, or a menu item is clicked.
//
// The subscribe commands live in the direct table (CommandChannel). The
// Notify* functions are what the window shell and the popup menu call when
// the event happens; they fix what is sent and in which order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/CommandGrammar.h"

namespace kestrun::commands {

// Variables are stored exactly as given; empty means "not set". Key 0 means
// no key is sent.
struct NotificationSubscriptions {
  std::string dragVariable;
  int32_t dragKey = 0;
  std::string widthVariable;
  std::string heightVariable;
  int32_t resizeKey = 0;
  std::string dockVariable;
  int32_t dockKey = 0;
  std::string moveHorizontalVariable;
  std::string moveVerticalVariable;
  int32_t moveKey = 0;
  std::string menuVariable;
  int32_t menuKey = 0;
};

// A key of "setdragnotificationkey" and the other key commands: a single
// character gives its character code, a whole integer literal its value;
// anything else (the empty text too) gives nullopt, keeping the old key.
std::optional<int32_t> ParseNotificationKey(std::string_view text);

enum class KeyTransition { Down, Up };

// The synthetic key press (SendMovieKey): delivered to the main window
// synchronously, with keyboard interaction forced on for the call.
class MovieKeySender {
 public:
  virtual ~MovieKeySender() = default;
  virtual void SendMovieKey(KeyTransition transition, int32_t key) = 0;
};

// Sends the events of the subscriptions. Empty variables are skipped, key 0
// is not sent.
class NotificationSender {
 public:
  NotificationSender(const NotificationSubscriptions& subscriptions, VariableWriter& variables, MovieKeySender& keys)
      : subscriptions_(subscriptions), variables_(variables), keys_(keys) {}

  // Each step of a real drag: drag variable "1", key-down of the drag key.
  void DragStep();
  // End of a drag (also of a click that never moved far enough): drag
  // variable "0", key-up of the drag key.
  void DragEnd();
  // New movie-area size in pixels: width and height variables in twips, key
  // down, `resizeControl`, key up.
  void Resize(int32_t widthPixels, int32_t heightPixels, const std::function<void()>& resizeControl);
  // Dock position changed: key down, dock variable, `dock`, key up.
  void Dock(int32_t dockCode, const std::function<void()>& dock);
  // A movement step: both displacements, key down, `move`, key up.
  void Move(int32_t dx, int32_t dy, const std::function<void()>& move);
  // A custom or MenuLines item clicked: nothing without a menu key; else the
  // menu variable gets the caption, then a key-down and a key-up.
  void MenuClick(const std::string& caption);
  // While a menu key is set and the menu variable is empty, a right-click
  // presses the key instead of opening the popup menu.
  bool RightClickSendsMenuKey() const;

 private:
  void Set(const std::string& name, const std::string& value);
  void Key(KeyTransition transition, int32_t key);

  const NotificationSubscriptions& subscriptions_;
  VariableWriter& variables_;
  MovieKeySender& keys_;
};

}  // namespace kestrun::commands
