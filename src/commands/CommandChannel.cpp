/*
 * Takes a command name and argument text sent by the movie and turns them into calls on the
 * window, the application effects, the registry, the in-memory files and the live settings.
 * HandleMovieCommand is the way in: text with a channel prefix is offered to the plugins and then
 * run through a table of prefixed commands, while other text is tried as a DDE request or, for
 * exec, run as a command line. What has not ended there goes on to a second table, matched by
 * command name. Getters answer through Reply, into the names the movie passes as argument fields.
 * Whatever must outlast one command, such as a pending move or the window list, stays in state_.
 */
#include "commands/CommandChannel.h"

#include <algorithm>

namespace kestrun::commands {

// The binding holds pointers to this object's own members, so it is valid only while the object
// stays alive and in place.
LiveSettingsBinding LiveSettingsValues::Bind() {
  LiveSettingsBinding binding;
  binding.movementKind = &movementKind;
  binding.movementParamA = &movementParamA;
  binding.movementParamB = &movementParamB;
  binding.movementParamC = &movementParamC;
  binding.bounceStepX = &bounceStepX;
  binding.bounceStepY = &bounceStepY;
  binding.dragByMovie = &dragByMovie;
  binding.keepZOrder = &keepZOrder;
  binding.permanentFullScreen = &permanentFullScreen;
  binding.fullScreenDisplayMode = &fullScreenDisplayMode;
  binding.alwaysOnTop = &alwaysOnTop;
  return binding;
}

namespace {

// Takes the pointer by reference so that the caller's slot itself is filled. A pointer the caller
// has already bound is left alone.
template <typename T>
void BindOrFallback(T*& bound, T* fallback) {
  if (!bound) bound = fallback;
}

constexpr int32_t kMinimizeCommand = 142;  // the tray menu's Minimize item

// Indexed by the movement kind: SetMovement stores 0 for "none" up to 5 for "throwing", and
// GetMovement reads the word back from here. The order must follow those numbers.
const char* const kMovementWords[] = {"none", "random", "ontopofotherwindows", "bouncing", "followthemousecursor",
                                      "throwing"};

// The limit counts chars of the std::string, not characters of a multi-byte encoding.
std::string Truncated(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

// Settings the caller left unbound get a home in fallback_, so the code below can dereference the
// pointers without checking them. A setting added to the binding needs a line in Bind and one
// here.
CommandChannel::CommandChannel(const CommandChannelParts& parts, const LiveSettingsBinding& settings)
    : effects_(parts.effects),
      window_(parts.window),
      variableReader_(parts.variableReader),
      variableWriter_(parts.variableWriter),
      registry_(parts.registry),
      memoryFiles_(parts.memoryFiles),
      settings_(settings) {
  // These pointers lead into this channel's own fallback_. A member-by-member copy of the channel
  // would go on using the first object's values.
  const LiveSettingsBinding own = fallback_.Bind();
  BindOrFallback(settings_.movementKind, own.movementKind);
  BindOrFallback(settings_.movementParamA, own.movementParamA);
  BindOrFallback(settings_.movementParamB, own.movementParamB);
  BindOrFallback(settings_.movementParamC, own.movementParamC);
  BindOrFallback(settings_.bounceStepX, own.bounceStepX);
  BindOrFallback(settings_.bounceStepY, own.bounceStepY);
  BindOrFallback(settings_.dragByMovie, own.dragByMovie);
  BindOrFallback(settings_.keepZOrder, own.keepZOrder);
  BindOrFallback(settings_.permanentFullScreen, own.permanentFullScreen);
  BindOrFallback(settings_.fullScreenDisplayMode, own.fullScreenDisplayMode);
  BindOrFallback(settings_.alwaysOnTop, own.alwaysOnTop);
}

// --- the channel ---------------------------------------------------------------

void CommandChannel::HandleMovieCommand(std::string_view command, std::string_view args) {
  // The normalised name serves both for the "exec" tests and for the lookup in the direct table.
  // The arguments are copied because decoding and cutting the prefix change them.
  const std::string name = NormaliseCommandName(command);
  std::string text(args);

  ChannelPrefix prefix;
  if (name == "exec") {
    prefix = FindChannelPrefix(name, text);
    // The undecoded text is tried first, so a prefix that is readable as sent keeps its arguments
    // exactly as they came. Only without one, and from Flash 6 on, is the text decoded and
    // searched again.
    if (prefix.length == 0 && effects_.Flash6OrLater()) {
      // The decoded text replaces the original for good: even when it shows no prefix, the DDE
      // test and the command line below work on the decoded form.
      text = DecodeUnderscoreHex(text, 1);
      const ChannelPrefix decoded = FindChannelPrefix(name, text);
      prefix.length = decoded.length;
      // A wait form seen in any of the searches is kept, so a later search can add it but not take
      // it away.
      prefix.waitForm = prefix.waitForm || decoded.waitForm;
    }
  }
  // This is the first search for names other than exec. For exec it repeats a search that has
  // already found nothing.
  if (prefix.length == 0) {
    const ChannelPrefix again = FindChannelPrefix(name, text);
    prefix.length = again.length;
    prefix.waitForm = prefix.waitForm || again.waitForm;
  }

  if (prefix.length > 0) {
    // Without the wait form the sender is released before the command runs.
    if (!prefix.waitForm) effects_.ReleaseSender();
    // Plugins and the prefixed table see the command without its prefix. A plugin that accepts it
    // ends the handling here, so neither table runs.
    text.erase(0, prefix.length);
    if (effects_.OfferToPlugins(text)) return;
    RunPrefixed(text, prefix.waitForm);
  } else {
    bool ddeForm = false;
    // Without shared DDE names the text is not examined for a DDE request at all.
    if (const auto names = effects_.SharedDdeNames()) {
      if (const auto request = ParseDdeForm(text, *names)) {
        ddeForm = true;
        effects_.OnDdeRequest(*request);
      }
    }
    // An exec whose text is not a DDE request is a command line and ends here. A DDE request of
    // any name goes on to the direct table.
    if (!ddeForm && name == "exec") {
      effects_.RunCommandLine(text);
      return;
    }
  }
  // Also reached after a prefixed command has run, with the prefix already cut from the text. For
  // exec this does nothing, since the direct table has no row of that name; a command sent under
  // another name can still match a row here.
  RunDirect(name, text);
}

// --- the prefixed table ------------------------------------------------------------

struct CommandChannel::PrefixedRow {
  const char* text;
  bool matchStart;  // compare only the row's length; the rest is the argument
  // A plain function pointer, so the lambdas in the table cannot capture. The one table is shared
  // by all channels, and each row receives the channel it works on as an argument.
  void (*run)(CommandChannel& channel, std::string_view rest, bool waitForm);
};

// Built once, on first use. The lambdas stand inside a member function, which gives them access to
// the channel's private members. Rows are tried from the top and the first match wins, so a
// start-matching row must not stand above a longer name that begins with the same text.
const std::vector<CommandChannel::PrefixedRow>& CommandChannel::PrefixedTable() {
  static const std::vector<PrefixedRow> table = {
      {"quit", false, [](CommandChannel& c, std::string_view, bool) { c.effects_.CloseMainForm(); }},
      {"setup", false, [](CommandChannel& c, std::string_view, bool) { c.effects_.OpenSetupDialog(); }},
      {"minimize", false, [](CommandChannel& c, std::string_view, bool) { c.window_.PostCommand(kMinimizeCommand); }},
      {"fullscreen", true,
       [](CommandChannel& c, std::string_view rest, bool) {
         // For "fullscreen,800,600" the rest is ",800,600", and "800,600" goes to
         // RequestDisplayMode. The mode is handled before entering because a new mode first leaves
         // fullscreen; the next call then enters it again. Any other text after the word is
         // ignored.
         if (!rest.empty() && rest.front() == ',') c.RequestDisplayMode(rest.substr(1));
         c.EnterFullScreenIfNot();
       }},
      {"nofullscreen", false, [](CommandChannel& c, std::string_view, bool) { c.effects_.SetFullScreen(false); }},
      {"writereg:", true,
       [](CommandChannel& c, std::string_view rest, bool waitForm) { WriteRegistryCommand(rest, waitForm, c.registry_); }},
      {"readreg:", true,
       [](CommandChannel& c, std::string_view rest, bool) { ReadRegistryCommand(rest, c.registry_, c.memoryFiles_); }},
      // Reserved names: recognised, no behaviour.
      {"writevars:", true, [](CommandChannel&, std::string_view, bool) {}},
      {"readvars:", true, [](CommandChannel&, std::string_view, bool) {}},
      {"setcaption:", true,
       [](CommandChannel& c, std::string_view rest, bool) {
         const std::string caption(rest);
         c.window_.SetCaption(caption);
         c.effects_.OnCaptionChanged(caption);
       }},
      {"disablepredefinedmovement", false,
       [](CommandChannel& c, std::string_view, bool) { c.state_.predefinedMovementDisabled = true; }},
      {"enablepredefinedmovement", false,
       [](CommandChannel& c, std::string_view, bool) { c.state_.predefinedMovementDisabled = false; }},
  };
  return table;
}

// Runs at most one row; text that matches none is dropped without an error.
void CommandChannel::RunPrefixed(std::string_view text, bool waitForm) {
  // The lower-case copy serves the comparison alone. Offsets found in it are applied to the
  // original text, which works because lowering ASCII letters does not change the length.
  const std::string lower = LowerAscii(text);
  for (const PrefixedRow& row : PrefixedTable()) {
    const std::string_view rowText = row.text;
    const bool matches = row.matchStart ? lower.starts_with(rowText) : lower == rowText;
    if (!matches) continue;
    // Arguments keep the letter case the movie sent.
    row.run(*this, text.substr(row.matchStart ? rowText.size() : text.size()), waitForm);
    return;
  }
}

// Returns the names as the table spells them, including the trailing colon of those that take
// arguments and the reserved rows.
std::vector<std::string> CommandChannel::PrefixedCommandNames() {
  std::vector<std::string> names;
  for (const PrefixedRow& row : PrefixedTable()) names.emplace_back(row.text);
  return names;
}

// --- the direct table ----------------------------------------------------------------

struct CommandChannel::DirectRow {
  // Args rows get the argument text as it reached RunDirect, even after a "veduvedu" row has
  // renamed the command. Params rows get the text that belongs to the current name, which differs
  // from Args only after such a renaming. Nothing rows get an empty view.
  enum class Reads { Nothing, Args, Params };
  const char* name;
  const char* otherName;  // second accepted name, or nullptr
  Reads reads;
  void (*run)(CommandChannel& channel, std::string_view text);  // nullptr: "veduvedu"

  bool Matches(std::string_view command) const {
    return command == name || (otherName != nullptr && command == otherName);
  }
};

// Row order matters around "veduvedu": the rows above it have already been passed when it renames
// the command, so only those below can be reached through it.
const std::vector<CommandChannel::DirectRow>& CommandChannel::DirectTable() {
  using Reads = DirectRow::Reads;
  using Channel = CommandChannel;
  static const std::vector<DirectRow> table = {
      {"setmovement", nullptr, Reads::Args, [](Channel& c, std::string_view t) { c.SetMovement(t); }},
      {"getmovement", nullptr, Reads::Args, [](Channel& c, std::string_view t) { c.GetMovement(t); }},
      {"addmenuitems", nullptr, Reads::Args, [](Channel& c, std::string_view t) { c.state_.customMenuItems.AddItems(t); }},
      {"delmenuitems", nullptr, Reads::Args,
       [](Channel& c, std::string_view t) { c.state_.customMenuItems.DeleteItems(t); }},
      {"checkmenuitems", nullptr, Reads::Args,
       [](Channel& c, std::string_view t) { c.state_.customMenuItems.CheckItems(t); }},
      {"uncheckmenuitems", nullptr, Reads::Args,
       [](Channel& c, std::string_view t) { c.state_.customMenuItems.UncheckItems(t); }},
      {"renmenuitem", nullptr, Reads::Args, [](Channel& c, std::string_view t) { c.state_.customMenuItems.RenameItem(t); }},
      {"veduvedu", nullptr, Reads::Args, nullptr},
      {"fas.win.clicktomove", "vuzirada.dragwindow", Reads::Params,
       [](Channel& c, std::string_view t) {
         // Any word other than "true" or "false" leaves the setting as it is.
         const std::string word = LowerAscii(TrimBlanks(t));
         if (word == "true") *c.settings_.dragByMovie = 1;
         if (word == "false") *c.settings_.dragByMovie = 0;
       }},
      {"fas.win.setrect", "vuzirada.setrect", Reads::Params,
       [](Channel& c, std::string_view t) {
         // The last two values are the right and bottom edges, not a width and height. They are
         // read as fields 1 and 2 of what remains once the first two fields are removed.
         WindowRect rect;
         rect.left = c.Resolve(CommandField(t, 1));
         rect.top = c.Resolve(CommandField(t, 2));
         const std::string_view rest = RemoveCommandFields(t, 2);
         rect.right = c.Resolve(CommandField(rest, 1));
         rect.bottom = c.Resolve(CommandField(rest, 2));
         c.window_.SetBounds(rect);
       }},
      {"fas.win.setwh", "vuzirada.setsize", Reads::Params,
       [](Channel& c, std::string_view t) {
         const int32_t width = c.Resolve(CommandField(t, 1));
         const int32_t height = c.Resolve(CommandField(t, 2));
         // The top left corner stays and only the far edges move: with left 100 and a width of 640
         // the new right edge is 740. The sums saturate instead of wrapping for huge arguments.
         const WindowRect bounds = c.window_.Bounds();
         c.window_.SetBounds(
             {bounds.left, bounds.top, SaturatingAdd(bounds.left, width), SaturatingAdd(bounds.top, height)});
         c.effects_.RebuildDrawingBuffer();
       }},
      {"fas.win.setxy", "vuzirada.setpos", Reads::Params,
       [](Channel& c, std::string_view t) {
         const int32_t left = c.Resolve(CommandField(t, 1));
         const int32_t top = c.Resolve(CommandField(t, 2));
         c.MoveKeepingSize(left, top);
       }},
      {"fas.win.hide", "vuzirada.hide", Reads::Params, [](Channel& c, std::string_view) { c.window_.Show(false); }},
      {"fas.win.show", "vuzirada.show", Reads::Params, [](Channel& c, std::string_view) { c.window_.Show(true); }},
      {"fas.win.ontop", "vuzirada.stayontop", Reads::Params,
       [](Channel& c, std::string_view t) {
         const std::string word = LowerAscii(TrimBlanks(t));
         if (word != "true" && word != "false") return;
         const bool onTop = word == "true";
         // The window is touched only when the state really changes, so repeating the command has
         // no effect.
         if (onTop != c.window_.IsStayOnTop()) c.window_.SetStayOnTop(onTop);
       }},
      {"setplayerbehavior", nullptr, Reads::Params, [](Channel& c, std::string_view t) { c.SetPlayerBehaviour(t); }},
      {"fas.win.pos", "vuzirada.windowpos", Reads::Params, [](Channel& c, std::string_view t) { c.AlignWindow(t); }},
      {"fas.win.getrect", "vuzirada.getrect", Reads::Params,
       [](Channel& c, std::string_view t) { c.ReplyRectangle(t, 1, c.window_.Bounds()); }},
      {"fas.win.getxy", "vuzirada.getpos", Reads::Params,
       [](Channel& c, std::string_view t) {
         const WindowRect bounds = c.window_.Bounds();
         c.Reply(CommandField(t, 1), std::to_string(bounds.left));
         c.Reply(CommandField(t, 2), std::to_string(bounds.top));
       }},
      {"vuzirada.getcursorpos", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         const ScreenPoint cursor = c.window_.CursorPosition();
         c.Reply(CommandField(t, 1), std::to_string(cursor.x));
         c.Reply(CommandField(t, 2), std::to_string(cursor.y));
       }},
      {"vuzirada.getmousebuttons", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         const MouseButtonState buttons = c.window_.MouseButtons();
         c.Reply(CommandField(t, 1), buttons.leftDown ? "down" : "up");
         c.Reply(CommandField(t, 2), buttons.rightDown ? "down" : "up");
       }},
      {"fas.win.getwh", "vuzirada.getsize", Reads::Params,
       [](Channel& c, std::string_view t) {
         const WindowRect bounds = c.window_.Bounds();
         c.Reply(CommandField(t, 1), std::to_string(bounds.Width()));
         c.Reply(CommandField(t, 2), std::to_string(bounds.Height()));
       }},
      {"fas.event.spritebound", "vuzirada.setboundsfunction", Reads::Params,
       [](Channel& c, std::string_view t) {
         const std::string targetAndLabel = CommandField(t, 1);
         SpriteBoundsFunction& function = c.state_.spriteBounds;
         // Split at the last dot, so a path may hold dots itself: "a.b.go" gives the target path
         // "a.b" and the label "go". Without a dot the target path is cleared, so that one from an
         // earlier call does not linger.
         if (const std::size_t dot = targetAndLabel.rfind('.'); dot != std::string::npos) {
           function.targetPath = targetAndLabel.substr(0, dot);
           function.frameLabel = targetAndLabel.substr(dot + 1);
         } else {
           function.targetPath.clear();
           function.frameLabel = targetAndLabel;
         }
         function.boundsVariable = CommandField(t, 2);
       }},
      {"fullscreen", nullptr, Reads::Args, [](Channel& c, std::string_view t) { c.DirectFullScreen(t); }},
      {"allowscale", nullptr, Reads::Args,
       [](Channel& c, std::string_view t) {
         const std::string word = LowerAscii(TrimBlanks(t));
         if (word == "true") c.effects_.SetScaleMode("showAll");
         if (word == "false") c.effects_.SetScaleMode("noScale");
       }},
      {"togglefullscreen", nullptr, Reads::Nothing,
       [](Channel& c, std::string_view) {
         // The permanent fullscreen setting blocks only the way in; leaving is done whatever it
         // says.
         if (c.effects_.IsFullScreen()) {
           c.effects_.SetFullScreen(false);
         } else if (!c.PermanentFullScreen()) {
           c.effects_.SetFullScreen(true);
         }
       }},
      {"quit", nullptr, Reads::Nothing, [](Channel& c, std::string_view) { c.effects_.CloseMainForm(); }},
      {"joystick1disabled", nullptr, Reads::Nothing,
       [](Channel& c, std::string_view) { c.state_.joystick1Disabled = true; }},
      {"joystick2disabled", nullptr, Reads::Nothing,
       [](Channel& c, std::string_view) { c.state_.joystick2Disabled = true; }},
      {"joystick1enabled", nullptr, Reads::Nothing,
       [](Channel& c, std::string_view) { c.state_.joystick1Disabled = false; }},
      {"joystick2enabled", nullptr, Reads::Nothing,
       [](Channel& c, std::string_view) { c.state_.joystick2Disabled = false; }},
      {"balloon", nullptr, Reads::Params, [](Channel& c, std::string_view t) { c.Balloon(t); }},
      {"getdesktoprectangle", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         // The rectangle fills fields 2 to 5. Field 1 is written last, so a movie that waits for
         // its "1" finds the values already there.
         c.ReplyRectangle(t, 2, c.window_.MonitorRect());
         c.Reply(CommandField(t, 1), "1");
       }},
      {"getworkarea", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         c.ReplyRectangle(t, 2, c.window_.WorkArea());
         c.Reply(CommandField(t, 1), "1");
       }},
      {"getplayerrectangle", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         c.ReplyRectangle(t, 2, c.window_.Bounds());
         c.Reply(CommandField(t, 1), "1");
       }},
      {"getnrwindows", nullptr, Reads::Params, [](Channel& c, std::string_view t) { c.GetWindowCount(t); }},
      {"getwindowrectangle", nullptr, Reads::Params, [](Channel& c, std::string_view t) { c.GetWindowRectangle(t); }},
      {"moveplayerto", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         const int32_t left = c.Resolve(CommandField(t, 1));
         const int32_t top = c.Resolve(CommandField(t, 2));
         c.StorePendingMove(left, top);
       }},
      {"moveplayerby", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         const int32_t dx = c.Resolve(CommandField(t, 1));
         const int32_t dy = c.Resolve(CommandField(t, 2));
         // The offsets count from the window's present bounds, not from a move that is still
         // pending. With left at 100 and dx at -30, the stored left is 70.
         const WindowRect bounds = c.window_.Bounds();
         c.StorePendingMove(SaturatingAdd(bounds.left, dx), SaturatingAdd(bounds.top, dy));
       }},
      {"trace", nullptr, Reads::Nothing, [](Channel&, std::string_view) {}},
      {"setup", nullptr, Reads::Nothing, [](Channel& c, std::string_view) { c.effects_.OpenSetupDialog(); }},
      {"minimize", nullptr, Reads::Nothing, [](Channel& c, std::string_view) { c.window_.PostCommand(kMinimizeCommand); }},
      {"restore", nullptr, Reads::Nothing, [](Channel& c, std::string_view) { c.effects_.RestoreApplication(); }},
      {"setdragnotification", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.dragVariable = std::string(t); }},
      {"setdragnotificationkey", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         // A key that does not parse leaves the earlier one in force; the other notification key
         // rows that use ParseNotificationKey do the same.
         if (const auto key = ParseNotificationKey(t)) c.state_.notifications.dragKey = *key;
       }},
      {"setwidthnotification", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.widthVariable = std::string(t); }},
      {"setheightnotification", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.heightVariable = std::string(t); }},
      {"setresizenotificationkey", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         if (const auto key = ParseNotificationKey(t)) c.state_.notifications.resizeKey = *key;
       }},
      {"setdocknotification", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.dockVariable = std::string(t); }},
      {"setdocknotificationkey", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         if (const auto key = ParseNotificationKey(t)) c.state_.notifications.dockKey = *key;
       }},
      {"setmovenotificationhorizontal", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.moveHorizontalVariable = std::string(t); }},
      {"setmovenotificationvertical", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) { c.state_.notifications.moveVerticalVariable = std::string(t); }},
      {"setmovenotificationkey", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         if (const auto key = ParseNotificationKey(t)) c.state_.notifications.moveKey = *key;
       }},
      {"setmenunotification", nullptr, Reads::Params,
       [](Channel& c, std::string_view t) {
         // Unlike the other key commands, this key may name a movie variable.
         c.state_.notifications.menuKey = c.Resolve(CommandField(t, 1));
         c.state_.notifications.menuVariable = CommandField(t, 2);
       }},
  };
  return table;
}

void CommandChannel::RunDirect(const std::string& name, std::string_view args) {
  std::string command = name;
  std::string params(args);
  // The loop goes on past a "veduvedu" row and stops at the first row that runs. A nested
  // "veduvedu" therefore finds nothing, because its row already lies behind.
  for (const DirectRow& row : DirectTable()) {
    if (!row.Matches(command)) continue;
    if (row.run == nullptr) {
      // "veduvedu <name> <params>": the rows after this one see the new pair.
      const std::size_t blank = args.find(' ');
      // With "fas.win.setxy 10" as arguments, the command becomes "fas.win.setxy" and the
      // parameters "10". Without a blank both are emptied, and as no row has an empty name,
      // nothing more runs.
      if (blank == std::string_view::npos) {
        command.clear();
        params.clear();
      } else {
        command = LowerAscii(args.substr(0, blank));
        params = std::string(args.substr(blank + 1));
      }
      continue;
    }
    const std::string_view text = row.reads == DirectRow::Reads::Args     ? args
                                  : row.reads == DirectRow::Reads::Params ? std::string_view(params)
                                                                          : std::string_view();
    row.run(*this, text);
    return;
  }
}

// Lists both accepted spellings of a row, one after the other in table order, "veduvedu" included.
std::vector<std::string> CommandChannel::DirectCommandNames() {
  std::vector<std::string> names;
  for (const DirectRow& row : DirectTable()) {
    names.emplace_back(row.name);
    if (row.otherName) names.emplace_back(row.otherName);
  }
  return names;
}

// --- rows with more to them ---------------------------------------------------------

int32_t CommandChannel::Resolve(std::string_view field) { return ResolveIntegerArgument(field, variableReader_); }

// Stores the movement kind and, for the kinds that have one, the speed in that kind's own setting:
// B for 2, C for 3, A for 4. GetMovement relies on the same pairing. An unknown word changes
// nothing.
void CommandChannel::SetMovement(std::string_view args) {
  const std::string word = LowerAscii(SquashWord(CommandField(args, 1)));
  // A missing speed, or one that is not a whole number, becomes 5. Movie variables are not looked
  // up here, unlike in the commands that use Resolve.
  const auto speed = [&] { return ParseWholeInteger(CommandField(args, 2)).value_or(5); };
  if (word == "none") {
    *settings_.movementKind = 0;
  } else if (word == "random") {
    *settings_.movementKind = 1;
  } else if (word == "ontopofotherwindows") {
    *settings_.movementKind = 2;
    *settings_.movementParamB = speed();
  } else if (word == "bouncing") {
    // Bouncing starts with equal steps on both axes, so one value fills the speed and both steps.
    const int32_t value = speed();
    *settings_.movementKind = 3;
    *settings_.movementParamC = value;
    *settings_.bounceStepX = value;
    *settings_.bounceStepY = value;
  } else if (word == "followthemousecursor") {
    *settings_.movementKind = 4;
    *settings_.movementParamA = speed();
  } else if (word == "throwing") {
    *settings_.movementKind = 5;
  }
}

void CommandChannel::GetMovement(std::string_view args) {
  const int32_t kind = *settings_.movementKind;
  // The kind lives in a setting that can be bound from outside, so it is checked before it indexes
  // the word list. An unknown kind gets no reply, and the movie's variables keep their values.
  if (kind < 0 || kind > 5) return;
  // Kinds 0, 1 and 5 have no speed and report 0.
  int32_t speed = 0;
  if (kind == 2) speed = *settings_.movementParamB;
  if (kind == 3) speed = *settings_.movementParamC;
  if (kind == 4) speed = *settings_.movementParamA;
  Reply(CommandField(args, 1), kMovementWords[kind]);
  Reply(CommandField(args, 2), std::to_string(speed));
}

// Overrides two live settings, with a way back. Starting from always-on-top 0 and keep-Z-order 0,
// "1" saves 0/0 and sets 1/0, a following "2" sets 0/1 without saving again, and "3" restores 0/0.
void CommandChannel::SetPlayerBehaviour(std::string_view params) {
  const std::string word = SquashWord(LowerAscii(CommandField(params, 1)));
  BehaviourOverride& behaviour = state_.behaviourOverride;
  // Must run before the settings are changed. Saving only while no override is active keeps the
  // movie's own earlier override from being taken for the original values.
  const auto saveOnce = [&] {
    if (behaviour.active) return;
    behaviour.active = true;
    behaviour.savedAlwaysOnTop = *settings_.alwaysOnTop;
    behaviour.savedKeepZOrder = *settings_.keepZOrder;
  };
  if (word == "alwaysontop" || word == "1") {
    saveOnce();
    *settings_.alwaysOnTop = 1;
    *settings_.keepZOrder = 0;
    window_.PlaceInZOrder(ZOrderPlacement::Topmost, false);
  } else if (word == "alwaysatbottom" || word == "2") {
    saveOnce();
    *settings_.alwaysOnTop = 0;
    // The first placement passes the window's Z-order filter before
    // KeepZOrder pins the window; the second one lands with it set.
    window_.PlaceInZOrder(ZOrderPlacement::Bottom, true);
    *settings_.keepZOrder = 1;
    window_.PlaceInZOrder(ZOrderPlacement::Bottom, true);
  } else if (word == "standardbehavior" || word == "3") {
    // Without an active override the settings stay as they are, and only the placement below is
    // applied again.
    if (behaviour.active) {
      behaviour.active = false;
      *settings_.alwaysOnTop = behaviour.savedAlwaysOnTop;
      *settings_.keepZOrder = behaviour.savedKeepZOrder;
    }
    window_.PlaceInZOrder(*settings_.alwaysOnTop == 1 ? ZOrderPlacement::Topmost : ZOrderPlacement::NotTopmost, false);
  }
}

// Aligns against MonitorRect, not the work area. Each axis starts from the present position, so an
// unknown or missing word leaves that axis unmoved.
void CommandChannel::AlignWindow(std::string_view params) {
  const std::string text = LowerAscii(TrimBlanks(params));
  const std::string horizontal = CommandField(text, 1);
  const std::string vertical = CommandField(text, 2);
  const WindowRect bounds = window_.Bounds();
  const WindowRect monitor = window_.MonitorRect();
  int32_t left = bounds.left;
  int32_t top = bounds.top;
  if (horizontal == "left") left = monitor.left;
  // Adding in 64 bits keeps the sum of two edges from overflowing. For a monitor from 0 to 1920
  // and a width of 800 the result is (0 + 1920 - 800) / 2 = 560.
  const auto centred = [](int32_t low, int32_t high, int32_t size) {
    return ClampToInt32((std::int64_t{low} + high - size) / 2);
  };
  if (horizontal == "middle") left = centred(monitor.left, monitor.right, bounds.Width());
  if (horizontal == "right") left = SaturatingSubtract(monitor.right, bounds.Width());
  if (vertical == "top") top = monitor.top;
  if (vertical == "middle") top = centred(monitor.top, monitor.bottom, bounds.Height());
  if (vertical == "bottom") top = SaturatingSubtract(monitor.bottom, bounds.Height());
  MoveKeepingSize(left, top);
}

// The far edges are derived from the new corner and the old size, saturating at the integer
// limits. The drawing buffer is rebuilt after the new bounds are set.
void CommandChannel::MoveKeepingSize(int32_t left, int32_t top) {
  const WindowRect bounds = window_.Bounds();
  window_.SetBounds({left, top, SaturatingAdd(left, bounds.Width()), SaturatingAdd(top, bounds.Height())});
  effects_.RebuildDrawingBuffer();
}

void CommandChannel::EnterFullScreenIfNot() {
  if (!effects_.IsFullScreen()) effects_.SetFullScreen(true);
}

// Takes width, height and an optional depth, and records them only if they ask for something new.
// It may leave fullscreen but does not enter it; both callers follow with EnterFullScreenIfNot.
void CommandChannel::RequestDisplayMode(std::string_view text) {
  const int32_t width = Resolve(CommandField(text, 1));
  const int32_t height = Resolve(CommandField(text, 2));
  const std::string_view rest = RemoveCommandFields(text, 2);
  const int32_t depth = rest.empty() ? 0 : Resolve(CommandField(rest, 1));
  DisplayModeRequest& requested = state_.requestedDisplayMode;
  // A depth of 0 means none was asked for and does not count as a difference. After 800 by 600 at
  // depth 16, a request for 800 by 600 alone changes nothing, while one with depth 32 does.
  const bool differs =
      width != requested.width || height != requested.height || (depth != 0 && depth != requested.depth);
  // A width or height that resolves to 0 is ignored here, but the callers still enter fullscreen.
  if (!differs || width == 0 || height == 0) return;
  *settings_.fullScreenDisplayMode = -1;
  // A new mode applies on entering fullscreen, so leave first.
  if (effects_.IsFullScreen()) effects_.SetFullScreen(false);
  // Stored only after leaving, so during that call the state still holds the earlier mode.
  requested = {width, height, depth};
}

void CommandChannel::DirectFullScreen(std::string_view args) {
  const std::string text = LowerAscii(TrimBlanks(args));
  if (text == "false") {
    // Leaves fullscreen even when the permanent setting is on.
    effects_.SetFullScreen(false);
  } else if (text == "true") {
    // A permanent fullscreen window is fullscreen anyway.
    if (!PermanentFullScreen()) effects_.SetFullScreen(true);
  } else if (text.empty()) {
    EnterFullScreenIfNot();
  } else {
    // Text that is neither empty, "true" nor "false" is taken as a display mode.
    RequestDisplayMode(text);
    EnterFullScreenIfNot();
  }
}

void CommandChannel::Balloon(std::string_view params) {
  BalloonRequest balloon;
  balloon.text = Truncated(CommandField(params, 1), 255);
  balloon.title = Truncated(CommandField(params, 2), 63);
  const std::string icon = LowerAscii(CommandField(params, 3));
  // An icon word that is missing or unknown gives 1. The 16 added below combines with any of these
  // values: "warning" with "false" in field 4 gives 2 + 16 = 18.
  balloon.infoFlags = icon == "none" ? 0 : icon == "warning" ? 2 : icon == "error" ? 3 : 1;
  if (LowerAscii(CommandField(params, 4)) == "false") balloon.infoFlags += 16;
  balloon.timeoutMs = 10000;
  effects_.ShowBalloon(balloon);
}

// Takes the snapshot of windows that GetWindowRectangle indexes. If listing fails no variable is
// written, so the movie does not see the "1" in field 1.
void CommandChannel::GetWindowCount(std::string_view params) {
  state_.windowList.clear();
  if (!window_.ListVisibleTopLevelWindows(state_.windowList)) return;
  Reply(CommandField(params, 2), std::to_string(state_.windowList.size()));
  Reply(CommandField(params, 1), "1");
}

// The index is 1-based and refers to the list from the last getnrwindows, so that command has to
// come first. The rectangle is the one recorded then, not the window's present one. An index
// outside the list gets no reply.
void CommandChannel::GetWindowRectangle(std::string_view params) {
  const int32_t index = Resolve(CommandField(params, 2));
  if (index < 1 || static_cast<std::size_t>(index) > state_.windowList.size()) return;
  ReplyRectangle(params, 3, state_.windowList[static_cast<std::size_t>(index) - 1]);
  Reply(CommandField(params, 1), "1");
}

// Moves are gathered: a later one overwrites the stored position, and only the first asks for a
// shell update. Whoever applies the move must clear pending, or later moves would be stored
// without a new request.
void CommandChannel::StorePendingMove(int32_t left, int32_t top) {
  PendingMove& move = state_.pendingMove;
  const bool wasPending = move.pending;
  move.left = left;
  move.top = top;
  move.pending = true;
  if (!wasPending) effects_.RequestShellUpdate();
}

// The fields are named in the order left, top, right, bottom, counted from firstField. The writes
// go left, right, top, bottom, so if a movie names one variable twice, the later write stands.
void CommandChannel::ReplyRectangle(std::string_view params, int firstField, const WindowRect& rect) {
  Reply(CommandField(params, firstField), std::to_string(rect.left));
  Reply(CommandField(params, firstField + 2), std::to_string(rect.right));
  Reply(CommandField(params, firstField + 1), std::to_string(rect.top));
  Reply(CommandField(params, firstField + 3), std::to_string(rect.bottom));
}

}  // namespace kestrun::commands
