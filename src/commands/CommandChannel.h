// The command channel: how the movie drives its host through FSCommand.
//
// Wiring (the main form does this once, when it connects the control's
// FSCommand event):
//
//   control FSCommand(command, args)               16-bit strings
//     -> HandleMovieCommandWide (CommandChannelWin32.h)   converts to ANSI
//     -> CommandChannel::HandleMovieCommand          grammar + both tables
//     -> CommandWindow / CommandEffects / RegistryStore / MemoryFileSink
//   replies -> VariableWriter (the control's SetVariable)
//   integer arguments naming variables -> VariableReader (GetVariable)
//
// A request is one of three things:
//   - prefixed: command "exec" or "do" with an argument beginning
//     "vcommandw:", "vw:", "vcommand:" or "v:"; the text behind the prefix is
//     offered to the plug-ins and then looked up in the prefixed table. The
//     sender is released at once (ReleaseSender) unless a "w" form was used.
//   - a program start: "exec" with any other argument text (not in the DDE
//     form) runs that text as a command line.
//   - direct: the command name itself is looked up in the direct table;
//     "veduvedu <name> <params>" re-dispatches to the rows after it.
// Unknown commands are ignored; commands never report errors to the movie.
//
// The channel keeps the state the commands set (CommandState) for the
// subsystems that read it, and changes the live projector settings through
// LiveSettingsBinding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CommandEffects.h"
#include "commands/CommandGrammar.h"
#include "commands/CustomMenuItems.h"
#include "commands/MemoryFileSink.h"
#include "commands/Notifications.h"
#include "commands/RegistryCommands.h"

namespace kestrun::commands {

// Fields of the live projector settings (and two neighbours) that commands
// change for the rest of the run. The main form points them at its live
// copies; a null pointer is backed by storage inside the channel.
struct LiveSettingsBinding {
  int32_t* movementKind = nullptr;    // MovementKind: 0 none ... 5 throwing
  int32_t* movementParamA = nullptr;  // MovementParamA: speed of kind 4
  int32_t* movementParamB = nullptr;  // MovementParamB: speed of kind 2
  int32_t* movementParamC = nullptr;  // MovementParamC: speed of kind 3
  int32_t* bounceStepX = nullptr;     // the bouncing step of the movement state
  int32_t* bounceStepY = nullptr;
  uint8_t* dragByMovie = nullptr;            // DragByMovie
  int32_t* keepZOrder = nullptr;             // KeepZOrder
  const uint8_t* permanentFullScreen = nullptr;  // PermanentFullScreen (read only)
  int32_t* fullScreenDisplayMode = nullptr;  // FullScreenDisplayMode; -1: the requested mode
  int32_t* alwaysOnTop = nullptr;            // user setting "AlwaysOnTop" (0/1)
};

// Storage for LiveSettingsBinding, for hosts and tests that keep the fields
// nowhere else.
struct LiveSettingsValues {
  int32_t movementKind = 0;
  int32_t movementParamA = 5;
  int32_t movementParamB = 5;
  int32_t movementParamC = 5;
  int32_t bounceStepX = 0;
  int32_t bounceStepY = 0;
  uint8_t dragByMovie = 0;
  int32_t keepZOrder = 0;
  uint8_t permanentFullScreen = 0;
  int32_t fullScreenDisplayMode = 0;
  int32_t alwaysOnTop = 0;

  LiveSettingsBinding Bind();
};

// A move "moveplayerto"/"moveplayerby" asked for; the shell carries it out on
// its next update and clears `pending`. A second request before that only
// replaces the target.
struct PendingMove {
  int32_t left = 0;
  int32_t top = 0;
  bool pending = false;
};

// The display mode fullscreen should use; depth 0 means any.
struct DisplayModeRequest {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
};

// "fas.event.spritebound": the shaped window calls `frameLabel` on
// `targetPath` and reads .xMin/.xMax/.yMin/.yMax of `boundsVariable`.
struct SpriteBoundsFunction {
  std::string targetPath;
  std::string frameLabel;
  std::string boundsVariable;
};

// "setplayerbehavior" overrides the Z-order behaviour and restores it later.
struct BehaviourOverride {
  bool active = false;
  int32_t savedAlwaysOnTop = 0;
  int32_t savedKeepZOrder = 0;
};

struct CommandState {
  bool predefinedMovementDisabled = false;
  BehaviourOverride behaviourOverride;
  PendingMove pendingMove;
  DisplayModeRequest requestedDisplayMode;
  SpriteBoundsFunction spriteBounds;
  std::vector<WindowRect> windowList;  // "getnrwindows", read by "getwindowrectangle"
  bool joystick1Disabled = false;
  bool joystick2Disabled = false;
  NotificationSubscriptions notifications;
  CustomMenuItems customMenuItems;
};

struct CommandChannelParts {
  CommandEffects& effects;
  CommandWindow& window;
  VariableReader& variableReader;
  VariableWriter& variableWriter;
  RegistryStore& registry;
  MemoryFileSink& memoryFiles;
};

class CommandChannel {
 public:
  CommandChannel(const CommandChannelParts& parts, const LiveSettingsBinding& settings);
  CommandChannel(const CommandChannel&) = delete;
  CommandChannel& operator=(const CommandChannel&) = delete;

  // The control's FSCommand event, both texts already in ANSI.
  void HandleMovieCommand(std::string_view command, std::string_view args);

  CommandState& State() { return state_; }
  const CommandState& State() const { return state_; }

  // The command names of the direct table in the order they are tried
  // ("veduvedu" re-dispatches only to the names after it).
  static std::vector<std::string> DirectCommandNames();
  // The texts of the prefixed table in their order.
  static std::vector<std::string> PrefixedCommandNames();

 private:
  struct PrefixedRow;
  struct DirectRow;
  static const std::vector<PrefixedRow>& PrefixedTable();
  static const std::vector<DirectRow>& DirectTable();

  void RunPrefixed(std::string_view text, bool waitForm);
  void RunDirect(const std::string& name, std::string_view args);

  // steps shared by several rows
  int32_t Resolve(std::string_view field);
  bool PermanentFullScreen() const { return *settings_.permanentFullScreen != 0; }
  void RequestDisplayMode(std::string_view text);
  void EnterFullScreenIfNot();
  void MoveKeepingSize(int32_t left, int32_t top);
  void SetMovement(std::string_view args);
  void GetMovement(std::string_view args);
  void SetPlayerBehaviour(std::string_view params);
  void AlignWindow(std::string_view params);
  void DirectFullScreen(std::string_view args);
  void Balloon(std::string_view params);
  void GetWindowCount(std::string_view params);
  void GetWindowRectangle(std::string_view params);
  void StorePendingMove(int32_t left, int32_t top);
  // Sets fields first..first+3 to left, top, right, bottom in the order
  // left, right, top, bottom.
  void ReplyRectangle(std::string_view params, int firstField, const WindowRect& rect);
  void Reply(const std::string& variable, const std::string& value) { variableWriter_.SetVariable(variable, value); }

  CommandEffects& effects_;
  CommandWindow& window_;
  VariableReader& variableReader_;
  VariableWriter& variableWriter_;
  RegistryStore& registry_;
  MemoryFileSink& memoryFiles_;
  LiveSettingsValues fallback_;
  LiveSettingsBinding settings_;
  CommandState state_;
};

}  // namespace kestrun::commands
