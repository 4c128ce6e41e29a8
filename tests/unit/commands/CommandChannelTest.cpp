// The channel and both command tables: which requests reach which row, what
// each row parses, and the replies it sets, in order.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "FakeCommandHost.h"
#include "commands/CommandChannel.h"

namespace kestrun::commands {
namespace {

using testing::FakeCommandHost;
using Lines = std::vector<std::string>;
using Replies = std::vector<std::pair<std::string, std::string>>;

// Shared fixture. A test feeds requests in through Send and reads the outcome from four places:
// host.log for effects in order, host.replies for variables set in the movie, settings for the
// bound live values, and channel.State() for what the channel keeps itself. GoogleTest builds a
// new fixture object per test, so nothing carries over between tests, but within one test the log
// and replies pile up until cleared.
class CommandsCommandChannelTest : public ::testing::Test {
 protected:
  FakeCommandHost host;
  LiveSettingsValues settings;
  // Must stay declared after host and settings: members are initialised in declaration order, and
  // this initialiser calls into both. Destruction runs the other way, so the channel goes first.
  CommandChannel channel{host.Parts(), settings.Bind()};

  void Send(const std::string& command, const std::string& args) { channel.HandleMovieCommand(command, args); }
};

// --- routing: one request, the effects it must cause ---------------------------------

struct RouteCase {
  const char* label;
  const char* command;
  const char* args;
  // Copied to the fake host before the request is sent. It decides whether "_3A" style escapes are
  // decoded: "vcommand_3Aquit" closes the player when true and is run as a program name when
  // false.
  bool flash6;
  // The complete expected log. The comparison is exact, so an extra effect or a changed order
  // fails too, and an empty list states that the request does nothing the host can see.
  Lines log;
};

// Adds the RouteCase parameter to the shared fixture. A fixture carries one parameter type, which
// is why the extreme number cases further down have a class of their own.
class CommandsChannelRouting : public CommandsCommandChannelTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(CommandsChannelRouting, Routes) {
  const RouteCase& c = GetParam();
  host.flash6 = c.flash6;
  Send(c.command, c.args);
  EXPECT_EQ(host.log, c.log) << c.label;
}

// The window rows start from the fake's default bounds, 100,100,300,250. So setxy 10,20 keeps the
// 200 by 150 size and gives 10,20,210,170, while setwh 640,480 keeps the corner and gives
// 100,100,740,580. With a single field the last one repeats, so setxy "10" means 10,10, but
// setrect "1,2" fills its missing edges with 0. In the prefixed rows ReleaseSender comes before
// the plugins unless the wait form is used.
INSTANTIATE_TEST_SUITE_P(
    Requests, CommandsChannelRouting,
    ::testing::Values(
        RouteCase{"exec with blanks and capitals", "EXEC ", "VCommand:quit", false,
                  {"ReleaseSender", "Plugins quit", "Close"}},
        RouteCase{"wait form keeps the sender blocked", "do", "vw:setup", false, {"Plugins setup", "Setup"}},
        RouteCase{"long wait form", "exec", "vcommandw:minimize", false, {"Plugins minimize", "PostCommand 142"}},
        RouteCase{"prefix needs exec or do", "fscommand", "vcommand:quit", false, {}},
        RouteCase{"drive V: is the short prefix", "exec", "V:\\tools\\tool.exe", false,
                  {"ReleaseSender", "Plugins \\tools\\tool.exe"}},
        RouteCase{"Flash 6 decodes the prefix", "exec", "vcommand_3Aquit", true,
                  {"ReleaseSender", "Plugins quit", "Close"}},
        RouteCase{"earlier players run it", "exec", "vcommand_3Aquit", false, {"Run vcommand_3Aquit"}},
        RouteCase{"Flash 6 decodes a command line", "exec", "notepad_2Eexe", true, {"Run notepad.exe"}},
        RouteCase{"bad escape runs unchanged", "exec", "a_zz.exe", true, {"Run a_zz.exe"}},
        RouteCase{"do never runs programs", "do", "notepad.exe", false, {}},
        RouteCase{"prefixed texts match ignoring case", "exec", "v:QUIT", false, {"ReleaseSender", "Plugins QUIT", "Close"}},
        RouteCase{"prefixed whole rows need the whole text", "exec", "v: quit", false,
                  {"ReleaseSender", "Plugins  quit"}},
        RouteCase{"direct quit", " Quit", "", false, {"Close"}},
        RouteCase{"unknown direct command", "nosuchcommand", "x", false, {}},
        RouteCase{"reserved writevars", "exec", "v:writevars:a=1", false, {"ReleaseSender", "Plugins writevars:a=1"}},
        RouteCase{"reserved readvars", "exec", "v:READVARS:", false, {"ReleaseSender", "Plugins READVARS:"}},
        RouteCase{"setcaption keeps letter case", "exec", "v:SetCaption:My Player", false,
                  {"ReleaseSender", "Plugins SetCaption:My Player", "Caption My Player", "CaptionChanged My Player"}},
        RouteCase{"prefixed fullscreen", "exec", "v:fullscreen", false,
                  {"ReleaseSender", "Plugins fullscreen", "FullScreen on"}},
        RouteCase{"prefixed nofullscreen", "exec", "v:nofullscreen", false,
                  {"ReleaseSender", "Plugins nofullscreen", "FullScreen off"}},
        RouteCase{"direct setup", "setup", "", false, {"Setup"}},
        RouteCase{"direct minimize", "minimize", "", false, {"PostCommand 142"}},
        RouteCase{"direct restore", "restore", "", false, {"Restore"}},
        RouteCase{"trace does nothing", "trace", "hello", false, {}},
        RouteCase{"show", "fas.win.show", "", false, {"Show"}},
        RouteCase{"hide by its second name", "vuzirada.hide", "", false, {"Hide"}},
        RouteCase{"setxy", "fas.win.setxy", "10,20", false, {"SetBounds 10,20,210,170", "Rebuild"}},
        RouteCase{"setxy single field repeats", "vuzirada.setpos", "10", false, {"SetBounds 10,10,210,160", "Rebuild"}},
        RouteCase{"setxy empty resolves to 0", "fas.win.setxy", "", false, {"SetBounds 0,0,200,150", "Rebuild"}},
        RouteCase{"setwh keeps left and top", "fas.win.setwh", "640,480", false,
                  {"SetBounds 100,100,740,580", "Rebuild"}},
        RouteCase{"setrect", "fas.win.setrect", "1,2,30,40", false, {"SetBounds 1,2,30,40"}},
        RouteCase{"setrect with two fields", "vuzirada.setrect", "1,2", false, {"SetBounds 1,2,0,0"}},
        RouteCase{"veduvedu reaches later rows", "veduvedu", "fas.win.setxy 10,20", false,
                  {"SetBounds 10,20,210,170", "Rebuild"}},
        RouteCase{"veduvedu lower-cases the new name", "veduvedu", "FAS.WIN.SHOW x", false, {"Show"}},
        RouteCase{"veduvedu without a blank", "veduvedu", "quit", false, {}},
        RouteCase{"veduvedu new name is not trimmed", "veduvedu", " quit x", false, {}},
        RouteCase{"veduvedu cannot reach earlier rows", "veduvedu", "addmenuitems Red", false, {}},
        RouteCase{"allowscale", "allowscale", " TRUE ", false, {"Scale showAll"}},
        // Rows that read the argument text as received see "allowscale true" here.
        RouteCase{"veduvedu allowscale reads the original text", "veduvedu", "allowscale true", false, {}},
        RouteCase{"allowscale false", "allowscale", "false", false, {"Scale noScale"}},
        RouteCase{"allowscale other word", "allowscale", "yes", false, {}},
        RouteCase{"balloon", "balloon", "Hello,Note,warning,false", false, {"Balloon Hello|Note|18|10000"}},
        RouteCase{"balloon defaults", "balloon", "Hi", false, {"Balloon Hi|Hi|1|10000"}},
        RouteCase{"balloon none and error", "balloon", "a,b,NONE,true", false, {"Balloon a|b|0|10000"}},
        RouteCase{"balloon error", "balloon", "a,b,error", false, {"Balloon a|b|3|10000"}},
        RouteCase{"moveplayerto", "moveplayerto", "5,6", false, {"ShellUpdate"}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name and requires
      // names to be unique, so two labels that differ just in punctuation would collide. The cast
      // matters because isalnum is undefined for negative char values.
      std::string name;
      for (const char c : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// --- channel details ------------------------------------------------------------------

TEST_F(CommandsCommandChannelTest, PluginsMayRewriteOrSwallowThePrefixedText) {
  // The plugins are shown "quit" and put "setup" in its place. The table lookup uses the replaced
  // text, so Setup is logged and Close is not.
  host.pluginRewrite = "setup";
  Send("exec", "v:quit");
  EXPECT_EQ(host.log, (Lines{"ReleaseSender", "Plugins quit", "Setup"}));

  host.log.clear();
  // The rewrite is still set here, yet handling wins: once the plugins report the text as handled,
  // no row runs. The sender has already been released by then.
  host.pluginsHandle = true;
  Send("exec", "v:quit");
  EXPECT_EQ(host.log, (Lines{"ReleaseSender", "Plugins quit"}));
}

// The log entry shows the target, a bar and the tail. An unquoted target gets a tail of one blank,
// hence the "| " at the end. A recognised form stops there, with no Run entry after it.
TEST_F(CommandsCommandChannelTest, DdeFormIsSwallowedNotRun) {
  host.ddeNames = DdeNames{"IExplore", "WWW_OpenURL"};
  Send("exec", "dde:IExplore:WWW_OpenURL:http://example.org/");
  EXPECT_EQ(host.log, (Lines{"Dde http://example.org/| "}));

  host.log.clear();
  Send("exec", "dde:IExplore:WWW_OpenURL:\"http://example.org/\"");  // quoted without tail: not the DDE form
  EXPECT_EQ(host.log, (Lines{"Run dde:IExplore:WWW_OpenURL:\"http://example.org/\""}));

  host.log.clear();
  host.ddeNames.reset();  // without the shared control block nothing has the DDE form
  Send("exec", "dde:IExplore:WWW_OpenURL:x");
  EXPECT_EQ(host.log, (Lines{"Run dde:IExplore:WWW_OpenURL:x"}));
}

// The two writes land under the same key although the second names no root, because a path without
// one falls under the current user. INT: stores a number, and without it the data is kept as text.
TEST_F(CommandsCommandChannelTest, WaitFormFlushesRegistryWrites) {
  Send("exec", "vcommand:writereg:INT:HKEY_CURRENT_USER\\Software\\KestrunTest\\w=12");
  Send("exec", "vw:WriteReg:Software\\KestrunTest\\name=Ab");
  const auto& key = host.registry.keys[testing::FakeRegistry::KeyName(RegistryRoot::CurrentUser, "Software\\KestrunTest")];
  EXPECT_EQ(key.values.at("w").number, 12);
  EXPECT_EQ(key.values.at("name").text, "Ab");  // the data keeps its letter case
  // Two writes but one flush: the "vcommand:" write leaves the key unflushed and the "vw:" write
  // flushes it.
  EXPECT_EQ(key.flushes, 1);

  // The answer to readreg goes into the memory file ReadReg.txt as name=value pairs, not into
  // movie variables, so host.files is checked here instead of host.replies.
  Send("exec", "vcommand:readreg:INT:HKEY_CURRENT_USER\\Software\\KestrunTest\\w");
  EXPECT_EQ(host.files.at("ReadReg.txt"), "RegFound=value&RegValue=12");
}

// Both rows change a flag in the channel state, which the test reads back directly. The second
// request uses capitals to show that prefixed names match in any letter case.
TEST_F(CommandsCommandChannelTest, PredefinedMovementSwitch) {
  Send("exec", "v:disablepredefinedmovement");
  EXPECT_TRUE(channel.State().predefinedMovementDisabled);
  Send("exec", "v:EnablePredefinedMovement");
  EXPECT_FALSE(channel.State().predefinedMovementDisabled);
}

// Row order is behaviour, not layout. veduvedu hands its request to the rows after its own, so
// moving a row across index 7 changes whether it can be reached that way.
TEST_F(CommandsCommandChannelTest, TablesKeepTheirOrder) {
  const auto direct = CommandChannel::DirectCommandNames();
  // An assert rather than an expect, since the lines below index up to 7 and would read past the
  // end of a shorter list.
  ASSERT_GE(direct.size(), 8u);
  EXPECT_EQ(direct[0], "setmovement");
  EXPECT_EQ(direct[7], "veduvedu");
  EXPECT_EQ(direct.back(), "setmenunotification");
  EXPECT_EQ(CommandChannel::PrefixedCommandNames(),
            (Lines{"quit", "setup", "minimize", "fullscreen", "nofullscreen", "writereg:", "readreg:", "writevars:",
                   "readvars:", "setcaption:", "disablepredefinedmovement", "enablepredefinedmovement"}));
}

// --- movement -----------------------------------------------------------------------------

TEST_F(CommandsCommandChannelTest, SetMovementKindsAndSpeeds) {
  // Blanks, underscores and letter case in the movement word don't count. The speed goes to a
  // parameter that depends on the kind: A for following the mouse (4), B for on top of other
  // windows (2), C for bouncing (3).
  Send("setmovement", "Follow The Mouse Cursor,12");
  EXPECT_EQ(settings.movementKind, 4);
  EXPECT_EQ(settings.movementParamA, 12);

  Send("setmovement", "bouncing");  // field 2 repeats the word: speed 5
  EXPECT_EQ(settings.movementKind, 3);
  EXPECT_EQ(settings.movementParamC, 5);
  EXPECT_EQ(settings.bounceStepX, 5);
  EXPECT_EQ(settings.bounceStepY, 5);

  // "$A" is hexadecimal, so the speed becomes 10. It goes to parameter B and leaves the bouncing
  // speed in C alone.
  Send("setmovement", "on_top_of_other_windows,$A");
  EXPECT_EQ(settings.movementKind, 2);
  EXPECT_EQ(settings.movementParamB, 10);

  Send("setmovement", "bouncing,speedvar");  // not a literal: 5, no variable read
  EXPECT_EQ(settings.movementParamC, 5);

  // An unknown word changes nothing, so the kind is still 3 from the bouncing request just before.
  Send("setmovement", "sideways,3");
  EXPECT_EQ(settings.movementKind, 3);
  Send("SETMOVEMENT", "Throwing");
  EXPECT_EQ(settings.movementKind, 5);
}

TEST_F(CommandsCommandChannelTest, GetMovementRepliesWordAndSpeed) {
  struct Case {
    int32_t kind;
    const char* word;
    const char* speed;
  };
  // The three parameters differ from each other and equal the number of the kind they belong to,
  // so a reply taken from the wrong one shows up at once. Kinds without a speed reply "0".
  settings.movementParamA = 4;
  settings.movementParamB = 2;
  settings.movementParamC = 3;
  const Case cases[] = {{0, "none", "0"},     {1, "random", "0"},   {2, "ontopofotherwindows", "2"},
                        {3, "bouncing", "3"}, {4, "followthemousecursor", "4"}, {5, "throwing", "0"}};
  for (const Case& c : cases) {
    host.replies.clear();
    settings.movementKind = c.kind;
    Send("getmovement", "m,s");
    EXPECT_EQ(host.replies, (Replies{{"m", c.word}, {"s", c.speed}})) << c.kind;
  }
  host.replies.clear();
  // A kind with no word sets neither variable. The movie keeps whatever it had, rather than
  // getting an empty word or a speed of 0.
  settings.movementKind = 9;
  Send("getmovement", "m,s");
  EXPECT_TRUE(host.replies.empty());
}

// Sends the word through both rows, so the number that setmovement stores has to be one that
// getmovement can turn back into the same word.
TEST_F(CommandsCommandChannelTest, GetMovementAfterSetMovementRandom) {
  Send("setmovement", "random");
  Send("getmovement", "m,s");
  EXPECT_EQ(host.replies, (Replies{{"m", "random"}, {"s", "0"}}));
}

TEST_F(CommandsCommandChannelTest, VeduveduCannotReachSetMovement) {
  Send("veduvedu", "setmovement none");
  // The kind must differ from "none" for the check to mean anything. A request that got through
  // would turn this 2 into 0.
  settings.movementKind = 2;
  Send("veduvedu", "setmovement none");
  EXPECT_EQ(settings.movementKind, 2);
}

TEST_F(CommandsCommandChannelTest, ClickToMoveTakesTrimmedWordsOnly) {
  Send("fas.win.clicktomove", " TRUE ");
  EXPECT_EQ(settings.dragByMovie, 1);
  // Neither "true" nor "false", so the setting keeps its value. It is sent while the setting is 1,
  // so a fall back to 0 would be noticed.
  Send("vuzirada.dragwindow", "maybe");
  EXPECT_EQ(settings.dragByMovie, 1);
  Send("veduvedu", "vuzirada.dragwindow false");
  EXPECT_EQ(settings.dragByMovie, 0);
}

// --- window rows ---------------------------------------------------------------------------

TEST_F(CommandsCommandChannelTest, IntegerArgumentsMayNameVariables) {
  // Neither field is a literal, so both are read as variables, and the values may use hexadecimal:
  // "$28" is 40. With the 200 by 150 window, the corner 30,40 gives the right and bottom edges 230
  // and 190.
  host.variables = {{"px", "30"}, {"py", "$28"}};
  Send("fas.win.setxy", "px,py");
  EXPECT_EQ(host.log, (Lines{"SetBounds 30,40,230,190", "Rebuild"}));
}

// Asking for the state the window already has logs nothing: "false" at the start, and the second
// "true" sent under the row's other name. "yes" is not an accepted word, so the log stays at one
// entry.
TEST_F(CommandsCommandChannelTest, StayOnTopChangesOnlyWhenItDiffers) {
  Send("fas.win.ontop", "false");
  EXPECT_TRUE(host.log.empty());
  Send("fas.win.ontop", "true");
  Send("vuzirada.stayontop", "true");
  EXPECT_EQ(host.log, (Lines{"StayOnTop on"}));
  Send("fas.win.ontop", "yes");
  EXPECT_EQ(host.log.size(), 1u);
}

TEST_F(CommandsCommandChannelTest, PlayerBehaviourOverridesAndRestores) {
  // Known starting values, because the first override saves them and the standard behaviour brings
  // them back further down.
  settings.alwaysOnTop = 0;
  settings.keepZOrder = 0;
  Send("setplayerbehavior", "Always At Bottom");
  EXPECT_EQ(host.log, (Lines{"ZOrder Bottom nosend", "ZOrder Bottom nosend"}));
  EXPECT_EQ(settings.keepZOrder, 1);
  EXPECT_TRUE(channel.State().behaviourOverride.active);

  host.log.clear();
  Send("setplayerbehavior", "1");  // the first override's saved values stay
  EXPECT_EQ(host.log, (Lines{"ZOrder Topmost"}));
  EXPECT_EQ(settings.alwaysOnTop, 1);
  EXPECT_EQ(settings.keepZOrder, 0);

  host.log.clear();
  // Restores what was saved before the first override, 0 and 0. Had the second request saved
  // again, keepZOrder would come back as 1, the value the "always at bottom" request had set.
  Send("setplayerbehavior", "standard_behavior");
  EXPECT_EQ(host.log, (Lines{"ZOrder NotTopmost"}));
  EXPECT_EQ(settings.alwaysOnTop, 0);
  EXPECT_EQ(settings.keepZOrder, 0);
  EXPECT_FALSE(channel.State().behaviourOverride.active);

  host.log.clear();
  // No override is active now, so there are no saved values to bring back and the present
  // alwaysOnTop of 1 shows as Topmost. The two requests together give one entry, as the unknown
  // word adds none.
  settings.alwaysOnTop = 1;
  Send("setplayerbehavior", "3");
  Send("setplayerbehavior", "sideways");
  EXPECT_EQ(host.log, (Lines{"ZOrder Topmost"}));
}

TEST_F(CommandsCommandChannelTest, WindowPositionWords) {
  // The odd sizes leave a half when centring. The window is 200 by 150, so middle is (1001 - 200)
  // / 2 = 400 and (801 - 150) / 2 = 325, while right and bottom are 801 and 651.
  host.monitor = {0, 0, 1001, 801};
  struct Case {
    const char* params;
    const char* bounds;
  };
  const Case cases[] = {
      {"left,top", "SetBounds 0,0,200,150"},
      {"RIGHT,Bottom", "SetBounds 801,651,1001,801"},
      {"middle,middle", "SetBounds 400,325,600,475"},
      {"middle, middle", "SetBounds 400,100,600,250"},  // the second word starts with a blank
      {" middle ,top", "SetBounds 100,0,300,150"},       // only the whole text is trimmed
      {"nowhere", "SetBounds 100,100,300,250"},
  };
  for (const Case& c : cases) {
    host.log.clear();
    // Reset for each case, because a word that isn't recognised leaves its axis where it was. The
    // 100 expected for such an axis would otherwise be the last case's position. Rebuild is logged
    // even when the window doesn't move.
    host.bounds = {100, 100, 300, 250};
    Send("fas.win.pos", c.params);
    EXPECT_EQ(host.log, (Lines{c.bounds, "Rebuild"})) << c.params;
  }
}

// The left edge is half of (-1001 + 0 - 200), which is -600.5 and becomes -600. Rounding down, or
// adding half the spare width to the left edge (-1001 + 400), would give -601.
TEST_F(CommandsCommandChannelTest, CenteringRoundsTowardZero) {
  host.monitor = {-1001, 0, 0, 800};
  host.bounds = {0, 0, 200, 100};
  Send("fas.win.pos", "middle,top");
  EXPECT_EQ(host.log.front(), "SetBounds -600,0,-400,100");
}

TEST_F(CommandsCommandChannelTest, QueriesReplyInTheirOrder) {
  host.bounds = {10, 20, 110, 220};
  host.cursor = {5, 6};
  host.buttons = {true, false};
  struct Case {
    const char* command;
    const char* params;
    // Compared as a sequence, so the order of the sets counts: left, right, top, bottom, although
    // the movie names its variables in the order left, top, right, bottom. Where there is a done
    // variable, it is set after the edges.
    Replies replies;
  };
  // In the second case the single field "a" stands for all four names, so the same variable is set
  // four times and ends up holding the bottom edge, 220.
  const Case cases[] = {
      {"fas.win.getrect", "l,t,r,b", {{"l", "10"}, {"r", "110"}, {"t", "20"}, {"b", "220"}}},
      {"vuzirada.getrect", "a", {{"a", "10"}, {"a", "110"}, {"a", "20"}, {"a", "220"}}},
      {"fas.win.getxy", "x,y", {{"x", "10"}, {"y", "20"}}},
      {"vuzirada.getcursorpos", "cx,cy", {{"cx", "5"}, {"cy", "6"}}},
      {"vuzirada.getmousebuttons", "lb,rb", {{"lb", "down"}, {"rb", "up"}}},
      {"vuzirada.getsize", "w,h", {{"w", "100"}, {"h", "200"}}},
      {"getdesktoprectangle", "done,l,t,r,b", {{"l", "0"}, {"r", "1280"}, {"t", "0"}, {"b", "1024"}, {"done", "1"}}},
      {"getworkarea", "done,l,t,r,b", {{"l", "0"}, {"r", "1280"}, {"t", "0"}, {"b", "994"}, {"done", "1"}}},
      {"getplayerrectangle", "d,l,t,r,b", {{"l", "10"}, {"r", "110"}, {"t", "20"}, {"b", "220"}, {"d", "1"}}},
      {"veduvedu", "fas.win.getxy x,y", {{"x", "10"}, {"y", "20"}}},
  };
  for (const Case& c : cases) {
    host.replies.clear();
    Send(c.command, c.params);
    EXPECT_EQ(host.replies, c.replies) << c.command;
  }
}

// getnrwindows fills the list that getwindowrectangle picks from. The numbers given by the movie
// count from 1, so the value "2" read from the variable "which" selects the second rectangle,
// 10,20,30,40.
TEST_F(CommandsCommandChannelTest, WindowListAndItsRectangles) {
  host.topLevelWindows = {{1, 2, 3, 4}, {10, 20, 30, 40}};
  Send("getnrwindows", "done,count");
  EXPECT_EQ(host.replies, (Replies{{"count", "2"}, {"done", "1"}}));
  host.replies.clear();
  Send("getnrwindows", "done,count");  // rebuilt, not appended
  EXPECT_EQ(host.replies, (Replies{{"count", "2"}, {"done", "1"}}));

  host.replies.clear();
  host.variables["which"] = "2";
  Send("getwindowrectangle", "ok,which,l,t,r,b");
  EXPECT_EQ(host.replies, (Replies{{"l", "10"}, {"r", "30"}, {"t", "20"}, {"b", "40"}, {"ok", "1"}}));

  // With two windows, 0, 3 and -1 lie outside the list, and a variable that can't be read resolves
  // to 0. Not even the ok variable is set, so the movie can tell failure by its absence.
  for (const char* outOfRange : {"ok,0,l,t,r,b", "ok,3,l,t,r,b", "ok,-1,l,t,r,b", "ok,nosuchvar,l,t,r,b"}) {
    host.replies.clear();
    Send("getwindowrectangle", outOfRange);
    EXPECT_TRUE(host.replies.empty()) << outOfRange;
  }
}

// A failed enumeration sets neither variable, which keeps it distinct from a count of 0.
TEST_F(CommandsCommandChannelTest, FailedWindowEnumerationSetsNothing) {
  host.enumerationFails = true;
  Send("getnrwindows", "done,count");
  EXPECT_TRUE(host.replies.empty());
}

TEST_F(CommandsCommandChannelTest, PendingMovesAskForOneUpdate) {
  Send("moveplayerto", "5,6");
  // The relative move starts from the window at 100,100, giving 95,110. Taken from the pending
  // target 5,6 it would be 0,16. The first request is still waiting, so no second ShellUpdate is
  // sent.
  Send("moveplayerby", "-5,10");  // from the window's current place, replacing the target
  EXPECT_EQ(host.log, (Lines{"ShellUpdate"}));
  const PendingMove& move = channel.State().pendingMove;
  EXPECT_TRUE(move.pending);
  EXPECT_EQ(move.left, 95);
  EXPECT_EQ(move.top, 110);

  // The test plays the shell's part by clearing the flag. While it stays set, further moves
  // replace the target without asking again.
  channel.State().pendingMove.pending = false;  // the shell carried it out
  Send("moveplayerto", "1,2");
  EXPECT_EQ(host.log, (Lines{"ShellUpdate", "ShellUpdate"}));
}

// --- movie-supplied numbers at the ends of the 32-bit range ----------------------

struct ExtremeCase {
  const char* label;
  WindowRect before;  // the window's bounds when the command arrives
  const char* command;
  const char* args;
  Lines log;
};

class CommandsExtremeNumbers : public CommandsCommandChannelTest, public ::testing::WithParamInterface<ExtremeCase> {};

// Sums and differences saturate at the ends of the range (the native world
// runs these under UBSan, which would report a signed overflow).
TEST_P(CommandsExtremeNumbers, SaturateInsteadOfOverflowing) {
  const ExtremeCase& c = GetParam();
  host.bounds = c.before;
  Send(c.command, c.args);
  EXPECT_EQ(host.log, c.log) << c.label;
}

// Width and height are saturated before they are used. In the "pos right" case the true width of
// 4294967295 becomes 2147483647, and 1280 - 2147483647 gives the left edge -2147482367. In the
// "pos middle" case half of that same difference, rounded toward zero, is -1073741183, and adding
// the width gives 1073742464. Adding 2147483647 to a left edge of 100 stops at 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Requests, CommandsExtremeNumbers,
    ::testing::Values(
        ExtremeCase{"setwh past the largest right", {100, 100, 300, 250}, "fas.win.setwh", "2147483647,1",
                    {"SetBounds 100,100,2147483647,101", "Rebuild"}},
        ExtremeCase{"setwh below the smallest", {-100, -100, 0, 0}, "fas.win.setwh", "-2147483648,-2147483648",
                    {"SetBounds -100,-100,-2147483648,-2147483648", "Rebuild"}},
        ExtremeCase{"setxy keeps a huge width", {-2147483647, 0, 2147483647, 10}, "fas.win.setxy", "2147483647,1",
                    {"SetBounds 2147483647,1,2147483647,11", "Rebuild"}},
        ExtremeCase{"setxy at the smallest left", {0, 0, 200, 150}, "fas.win.setxy", "-2147483648,-2147483648",
                    {"SetBounds -2147483648,-2147483648,-2147483448,-2147483498", "Rebuild"}},
        ExtremeCase{"pos right of a window wider than the range", {-2147483648, 0, 2147483647, 10},
                    "fas.win.pos", "right,bottom", {"SetBounds -2147482367,1014,1280,1024", "Rebuild"}},
        ExtremeCase{"pos middle of a window wider than the range", {-2147483648, -2147483648, 2147483647, 2147483647},
                    "fas.win.pos", "middle,middle",
                    {"SetBounds -1073741183,-1073741311,1073742464,1073742336", "Rebuild"}}));

TEST_F(CommandsCommandChannelTest, MovePlayerBySaturatesAtTheEndsOfTheRange) {
  host.bounds = {2147483000, -2147483000, 2147483100, -2147482900};
  Send("moveplayerby", "2147483647,-2147483648");
  const PendingMove& move = channel.State().pendingMove;
  EXPECT_EQ(move.left, 2147483647);
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the plain literal
  // with a minus sign would have a wider type.
  EXPECT_EQ(move.top, -2147483647 - 1);
}

TEST_F(CommandsCommandChannelTest, WidthsOfRectanglesWiderThanTheRangeSaturate) {
  // The true width and height are both 4294967295, more than a signed 32-bit value holds, so the
  // replies stop at 2147483647 instead of wrapping to -1.
  host.bounds = {-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
  Send("fas.win.getwh", "w,h");
  EXPECT_EQ(host.replies, (Replies{{"w", "2147483647"}, {"h", "2147483647"}}));
}

TEST_F(CommandsCommandChannelTest, SpriteBoundsFunctionSplitsAtTheLastDot) {
  Send("fas.event.spritebound", "_root.shape.getBounds,bounds");
  EXPECT_EQ(channel.State().spriteBounds.targetPath, "_root.shape");
  EXPECT_EQ(channel.State().spriteBounds.frameLabel, "getBounds");
  EXPECT_EQ(channel.State().spriteBounds.boundsVariable, "bounds");
  // Without a dot the path is empty and the whole text becomes the label. The missing second field
  // repeats the first, so the bounds variable is named "measure" as well.
  Send("vuzirada.setboundsfunction", "measure");
  EXPECT_EQ(channel.State().spriteBounds.targetPath, "");
  EXPECT_EQ(channel.State().spriteBounds.frameLabel, "measure");
  EXPECT_EQ(channel.State().spriteBounds.boundsVariable, "measure");
}

TEST_F(CommandsCommandChannelTest, JoystickSwitches) {
  Send("joystick1disabled", "");
  Send("joystick2disabled", "");
  EXPECT_TRUE(channel.State().joystick1Disabled);
  EXPECT_TRUE(channel.State().joystick2Disabled);
  // Switching the second joystick back on must leave the first one off: the two flags are
  // independent.
  Send("joystick2enabled", "");
  EXPECT_TRUE(channel.State().joystick1Disabled);
  EXPECT_FALSE(channel.State().joystick2Disabled);
}

// --- fullscreen --------------------------------------------------------------------------------

TEST_F(CommandsCommandChannelTest, PrefixedFullScreenWithANewModeLeavesAndReenters) {
  host.fullScreen = true;
  channel.State().requestedDisplayMode = {1024, 768, 32};
  // The mode differs from the one in force while the player is already full screen, so it leaves
  // and enters again to apply it. The missing depth counts as 0 here; it does not repeat the 600.
  Send("exec", "v:fullscreen,800,600");
  EXPECT_EQ(host.log, (Lines{"ReleaseSender", "Plugins fullscreen,800,600", "FullScreen off", "FullScreen on"}));
  EXPECT_EQ(settings.fullScreenDisplayMode, -1);
  const DisplayModeRequest& mode = channel.State().requestedDisplayMode;
  EXPECT_EQ(mode.width, 800);
  EXPECT_EQ(mode.height, 600);
  EXPECT_EQ(mode.depth, 0);
}

TEST_F(CommandsCommandChannelTest, DisplayModeRequests) {
  struct Case {
    const char* args;
    DisplayModeRequest before;
    bool changes;
    DisplayModeRequest after;
  };
  const Case cases[] = {
      {"800,600,16", {0, 0, 0}, true, {800, 600, 16}},
      {"800,600", {800, 600, 16}, false, {800, 600, 16}},  // depth 0 matches any
      {"800,600,32", {800, 600, 16}, true, {800, 600, 32}},
      {"0,600", {800, 600, 16}, false, {800, 600, 16}},  // zero sizes change nothing
      {"640,0,8", {800, 600, 16}, false, {800, 600, 16}},
      {"w,h", {0, 0, 0}, true, {1024, 768, 0}},  // variables
  };
  host.variables = {{"w", "1024"}, {"h", "768"}};
  for (const Case& c : cases) {
    host.log.clear();
    host.fullScreen = false;
    // Any value other than -1 would do. A request that changes the mode writes -1 here, so a 3
    // that survives proves the settings were left alone.
    settings.fullScreenDisplayMode = 3;
    // Each case begins from its own earlier mode, since a request is compared with the stored one:
    // 800,600 after 800,600,16 is no change, while 800,600,32 is.
    channel.State().requestedDisplayMode = c.before;
    Send("fullscreen", c.args);
    const DisplayModeRequest& mode = channel.State().requestedDisplayMode;
    EXPECT_EQ(mode.width, c.after.width) << c.args;
    EXPECT_EQ(mode.height, c.after.height) << c.args;
    EXPECT_EQ(mode.depth, c.after.depth) << c.args;
    EXPECT_EQ(settings.fullScreenDisplayMode, c.changes ? -1 : 3) << c.args;
    EXPECT_EQ(host.log, (Lines{"FullScreen on"})) << c.args;  // entered in every case
  }
}

TEST_F(CommandsCommandChannelTest, DirectFullScreenWords) {
  struct Case {
    const char* args;
    bool inFullScreen;
    bool permanent;
    Lines log;
  };
  // An empty argument enters full screen when the player isn't in it and does nothing when it is;
  // it never leaves. The word is trimmed and matched in any letter case, as " FALSE" shows.
  const Case cases[] = {
      {" FALSE", true, false, {"FullScreen off"}}, {"true", false, false, {"FullScreen on"}},
      {"true", false, true, {}},  // permanent fullscreen is fullscreen anyway
      {"", false, false, {"FullScreen on"}},       {"", true, false, {}},
  };
  for (const Case& c : cases) {
    host.log.clear();
    host.fullScreen = c.inFullScreen;
    settings.permanentFullScreen = c.permanent ? 1 : 0;
    Send("fullscreen", c.args);
    EXPECT_EQ(host.log, c.log) << "'" << c.args << "'";
  }
}

TEST_F(CommandsCommandChannelTest, ToggleFullScreen) {
  Send("togglefullscreen", "");
  EXPECT_TRUE(host.fullScreen);
  Send("togglefullscreen", "");
  EXPECT_FALSE(host.fullScreen);
  // With permanent full screen set, the toggle has no effect in either direction, so the log stays
  // empty.
  settings.permanentFullScreen = 1;
  host.log.clear();
  Send("togglefullscreen", "");
  EXPECT_TRUE(host.log.empty());
}

// --- menu items and notifications ----------------------------------------------------------------

TEST_F(CommandsCommandChannelTest, MenuItemCommands) {
  // Captions are trimmed and compared ignoring letter case, so "RED" repeats "Red" and two items
  // result. The rename finds "red" the same way and keeps the item in its place, and deleting an
  // unknown caption removes nothing.
  Send("addmenuitems", "Red, green ,RED");
  Send("checkmenuitems", "green");
  Send("renmenuitem", "red,Blue");
  Send("delmenuitems", "nothing");
  // A reference into the channel state, so the check after the uncheck request below sees the
  // change without fetching the list again.
  const auto& items = channel.State().customMenuItems.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].caption, "Blue");
  EXPECT_EQ(items[1].caption, "green");
  EXPECT_TRUE(items[1].checked);
  Send("uncheckmenuitems", "GREEN");
  EXPECT_FALSE(items[1].checked);
}

TEST_F(CommandsCommandChannelTest, NotificationVariablesAndKeys) {
  const NotificationSubscriptions& n = channel.State().notifications;
  Send("setdragnotification", " drag var ");
  Send("setwidthnotification", "w");
  Send("setheightnotification", "h");
  Send("setdocknotification", "dock");
  Send("setmovenotificationhorizontal", "dx");
  Send("veduvedu", "setmovenotificationvertical dy");
  EXPECT_EQ(n.dragVariable, " drag var ");  // stored exactly
  EXPECT_EQ(n.widthVariable, "w");
  EXPECT_EQ(n.heightVariable, "h");
  EXPECT_EQ(n.dockVariable, "dock");
  EXPECT_EQ(n.moveHorizontalVariable, "dx");
  EXPECT_EQ(n.moveVerticalVariable, "dy");
  // An empty argument is stored as well, which clears the name set earlier instead of leaving it.
  Send("setdragnotification", "");
  EXPECT_EQ(n.dragVariable, "");

  // A single letter stands for its character code with its case kept, so "A" is 65 and "a" is 97.
  // Longer text must be a number, decimal or with "$" for hexadecimal. "xyz" is neither, so the
  // key stays 32.
  Send("setdragnotificationkey", "A");
  EXPECT_EQ(n.dragKey, 65);
  Send("setdragnotificationkey", "a");
  EXPECT_EQ(n.dragKey, 97);
  Send("setdragnotificationkey", "32");
  EXPECT_EQ(n.dragKey, 32);
  Send("setdragnotificationkey", "xyz");
  EXPECT_EQ(n.dragKey, 32);
  Send("setresizenotificationkey", "$51");
  Send("setdocknotificationkey", "D");
  Send("setmovenotificationkey", "77");
  EXPECT_EQ(n.resizeKey, 0x51);
  EXPECT_EQ(n.dockKey, 68);
  EXPECT_EQ(n.moveKey, 77);
}

// Unlike the other key rows, this one treats a letter as a variable name, not a character. "A"
// gives 0 while no such variable exists and 27 once it holds "27". With a single field, "13"
// serves as both key and variable name.
TEST_F(CommandsCommandChannelTest, MenuNotificationKeyMayNameAVariable) {
  const NotificationSubscriptions& n = channel.State().notifications;
  Send("setmenunotification", "13,choice");
  EXPECT_EQ(n.menuKey, 13);
  EXPECT_EQ(n.menuVariable, "choice");
  Send("setmenunotification", "13");
  EXPECT_EQ(n.menuVariable, "13");
  Send("setmenunotification", "A,choice");
  EXPECT_EQ(n.menuKey, 0);
  host.variables["A"] = "27";
  Send("setmenunotification", "A,choice");
  EXPECT_EQ(n.menuKey, 27);
}

TEST(CommandsCommandChannelBinding, UnboundFieldsUseTheChannelsOwnStorage) {
  FakeCommandHost host;
  int32_t movementKind = 0;
  LiveSettingsBinding binding;
  // The one field bound here. The speed 7 has no outside storage, yet getmovement still reports
  // it, so an unbound field has to live in the channel and be read back from there.
  binding.movementKind = &movementKind;
  CommandChannel channel(host.Parts(), binding);
  channel.HandleMovieCommand("setmovement", "bouncing,7");
  EXPECT_EQ(movementKind, 3);
  channel.HandleMovieCommand("getmovement", "k,s");
  EXPECT_EQ(host.replies, (Replies{{"k", "bouncing"}, {"s", "7"}}));
}

}  // namespace
}  // namespace kestrun::commands

namespace kestrun::commands {
namespace {

TEST(CommandsBalloon, CutsTextAndTitleToTheirSlots) {
  FakeCommandHost host;
  CommandChannel channel(host.Parts(), {});
  // The text is 45 characters too long and the title just one, which checks the title limit
  // exactly at its edge. Both are cut, and the balloon is still shown.
  channel.HandleMovieCommand("balloon", std::string(300, 'x') + "," + std::string(64, 'y') + ",info");
  ASSERT_EQ(host.log.size(), 1u);
  EXPECT_EQ(host.log[0], "Balloon " + std::string(255, 'x') + "|" + std::string(63, 'y') + "|1|10000");
}

}  // namespace
}  // namespace kestrun::commands

#include "commands/CallbackAdapters.h"

namespace kestrun::commands {
namespace {

TEST(CommandsCallbackAdapters, WireTheChannelToLambdas) {
  FakeCommandHost host;
  std::vector<std::string> calls;
  // The lambdas hold calls by reference, so it is declared before the adapters and outlives them.
  // Recording all three kinds of call in one list lets the test check their order across adapters.
  CallbackVariables variables(
      [&](const std::string& name) -> std::optional<std::string> {
        calls.push_back("get " + name);
        return name == "px" ? std::optional<std::string>("40") : std::nullopt;
      },
      [&](const std::string& name, const std::string& value) { calls.push_back("set " + name + "=" + value); });
  CallbackMemoryFileSink files([&](const std::string& name, const std::string& contents) {
    calls.push_back("put " + name + "=" + contents);
  });
  // host and variables are passed twice because each fills two roles: variables both reads and
  // writes movie variables.
  CommandChannel channel({host, host, variables, variables, host.registry, files}, {});
  // "px" resolves to 40, and the refused "nothing" resolves to 0. The getxy request that follows
  // reads the moved window back, which is why it sets 40 and 0. The registry value doesn't exist,
  // so readreg writes the default "d" given after the equals sign.
  channel.HandleMovieCommand("fas.win.setxy", "px,nothing");
  channel.HandleMovieCommand("fas.win.getxy", "x,y");
  channel.HandleMovieCommand("exec", "v:readreg:Software\\None\\v=d");
  EXPECT_EQ(calls, (std::vector<std::string>{"get px", "get nothing", "set x=40", "set y=0",
                                             "put ReadReg.txt=RegFound=nothing&RegValue=d"}));
}

}  // namespace
}  // namespace kestrun::commands
