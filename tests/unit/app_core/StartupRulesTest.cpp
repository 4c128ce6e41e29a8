/*
 * Covers the decisions made while the application starts: run mode and monitor from the arguments,
 * splash picture and launch command from definition strings, the variables handed to the movie and
 * to child processes, and the sizes of the main and progress windows. The functions called here
 * are given their inputs as plain values and answer with a value, so the tests share no state and
 * need no order among themselves.
 */
#include <gtest/gtest.h>

#include "src/app/StartupRules.h"

using namespace kestrun::app;

TEST(RunModes, AreReadFromUpperCasedArguments) {
  EXPECT_EQ(RunModeFromArguments({}), RunMode::Normal);
  EXPECT_EQ(RunModeFromArguments({"movie"}), RunMode::Normal);
  EXPECT_EQ(RunModeFromArguments({"/c"}), RunMode::Configuration);
  EXPECT_EQ(RunModeFromArguments({"/C", "x"}), RunMode::Configuration);
  EXPECT_EQ(RunModeFromArguments({"/uninstall", "log.txt"}), RunMode::Uninstall);
  // The uninstall switch counts only as the first argument; /deleteexe behind it then selects this
  // variant, here in lower case.
  EXPECT_EQ(RunModeFromArguments({"/UNINSTALL", "/deleteexe", "x", "1", "2"}), RunMode::UninstallCloseHandles);
  EXPECT_EQ(RunModeFromArguments({"x", "/UNINSTALL"}), RunMode::Normal);
  EXPECT_EQ(RunModeFromArguments({"/CC"}), RunMode::Normal);
}

struct PictureCase {
  const char* definition;
  const char* picture;
};

class SplashPictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(SplashPictures, AreFoundAfterTheLaunchToken) {
  EXPECT_EQ(SplashPictureName(GetParam().definition), GetParam().picture) << GetParam().definition;
}

// Unquoted text loses its last word when it has more than one: "a b c" gives "a b". Quoted text
// ends at the closing quote instead, so a name may hold spaces, but an empty pair of quotes is
// kept as it stands.
INSTANTIATE_TEST_SUITE_P(App, SplashPictures,
                         ::testing::Values(PictureCase{"run.exe splash.bmp", "splash.bmp"},
                                           PictureCase{"run.exe splash.bmp more", "splash.bmp"},
                                           PictureCase{"run.dll \"my splash.bmp\" extra", "my splash.bmp"},
                                           PictureCase{"run.dll \"my splash.bmp\"", "my splash.bmp"},
                                           PictureCase{"x a b c", "a b"}, PictureCase{"onlytoken", ""},
                                           PictureCase{"x \"\"", "\"\""}));

TEST(LaunchCommands, SplitAtTheFirstSpaceAndAreKindedByExtension) {
  auto dll = ParseLaunchCommand("Show.DLL splash.bmp 3");
  EXPECT_EQ(dll.file, "Show.DLL");
  EXPECT_EQ(dll.arguments, "splash.bmp 3");
  EXPECT_EQ(dll.kind, LaunchKind::Library);
  auto exe = ParseLaunchCommand("tool.exe");
  EXPECT_EQ(exe.file, "tool.exe");
  EXPECT_EQ(exe.arguments, "");
  EXPECT_EQ(exe.kind, LaunchKind::Program);
  EXPECT_EQ(ParseLaunchCommand("readme.txt x").kind, LaunchKind::None);
  EXPECT_EQ(ParseLaunchCommand("").kind, LaunchKind::None);
}

struct MonitorCase {
  std::vector<std::string> arguments;
  int choice;
};

TEST(LaunchCommands, AProgramPathWithASpaceIsQuoted) {
  EXPECT_EQ(LauncherCommandLine("C:\\Temp\\Vsk_Rt\\tool.exe", "a b"), "C:\\Temp\\Vsk_Rt\\tool.exe a b");
  EXPECT_EQ(LauncherCommandLine("C:\\Documents and Settings\\Temp\\Vsk_Rt\\tool.exe", "a b"),
            "\"C:\\Documents and Settings\\Temp\\Vsk_Rt\\tool.exe\" a b");
  // The \t in \there is a real tab character, so quoting is triggered by a tab as well as by a
  // space. The separating space stays even when the arguments are empty.
  EXPECT_EQ(LauncherCommandLine("C:\\tab\there\\tool.exe", ""), "\"C:\\tab\there\\tool.exe\" ");
}

class MonitorArguments : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(MonitorArguments, GiveTheMonitorChoice) {
  EXPECT_EQ(MonitorChoiceFromArguments(GetParam().arguments), GetParam().choice);
}

// -1 means no choice and 0 all monitors. The last /m: argument decides even when it is malformed:
// /m:2 followed by /m:bad gives -1, not 2.
INSTANTIATE_TEST_SUITE_P(App, MonitorArguments,
                         ::testing::Values(MonitorCase{{}, -1}, MonitorCase{{"/m:all"}, 0}, MonitorCase{{"/m:2"}, 2},
                                           MonitorCase{{"/M:ALL"}, 0}, MonitorCase{{"/m:x"}, -1},
                                           MonitorCase{{"/m:"}, -1}, MonitorCase{{"/m:1", "/m:3"}, 3},
                                           MonitorCase{{"/m:2", "/m:bad"}, -1}, MonitorCase{{"movie", "/m:1"}, 1}));

TEST(BeforeShow, IsTheRestOfTheFirstLineAfterThePrefix) {
  EXPECT_EQ(BeforeShowCommand("BeforeShow=tool.exe arg\nother"), "tool.exe arg");
  EXPECT_EQ(BeforeShowCommand("beforeshow=x.dll"), "x.dll");
  EXPECT_EQ(BeforeShowCommand("beforeshow="), "");
  // No value at all, unlike the empty string above: the prefix must open the first line and
  // include its equals sign.
  EXPECT_FALSE(BeforeShowCommand("other\nbeforeshow=x.exe").has_value());
  EXPECT_FALSE(BeforeShowCommand("beforeshow").has_value());
}

TEST(MovieVariables, CarryEveryArgumentNumberedFromOne) {
  const NameValues expected{{"VeskoKestrunPresent", "1"}, {"Param1", "a b"}, {"Param2", "/m:1"}, {"ParamCount", "2"}};
  EXPECT_EQ(MovieStartVariables({"a b", "/m:1"}), expected);
  EXPECT_EQ(MovieStartVariables({}), (NameValues{{"VeskoKestrunPresent", "1"}, {"ParamCount", "0"}}));
}

TEST(ChildEnvironment, NamesTheEngineItsWindowAndItsFolders) {
  ChildEnvironmentInput input;
  input.exePath = "C:\\Apps\\Demo.exe";
  input.processId = 321;
  // The window handle travels as decimal text, twice: under VeskoEngine_WH and under the bare file
  // name of the exe.
  input.mainWindow = 65604;
  input.initialFolder = "C:\\Temp\\Vsk_Rt";
  input.mainMovieName = "movie.swf";
  input.runTimeFolder = "C:\\Temp\\Vsk_Rt";
  const NameValues expected{{"VeskoLocalDir_Engine", "C:\\Apps\\Demo.exe"},
                            {"VeskoEngine_ID", "321"},
                            {"VeskoEngine_WH", "65604"},
                            {"Demo.exe", "65604"},
                            {"VeskoLocalDir_Projector", "C:\\Temp\\Vsk_Rt\\movie.swf"},
                            {"VeskoLocalDir_RootDir", "C:\\Temp\\Vsk_Rt\\"},
                            {"VeskoLocalDir_InitialDir", "C:\\Temp\\Vsk_Rt"}};
  EXPECT_EQ(ChildEnvironment(input), expected);
}

TEST(WindowSizing, CustomSizesInPixelsOrPercent) {
  // Percent of the last two arguments: 1024 * 50 / 100 = 512 and 768 * 50 / 100 = 384. With false
  // the numbers are pixels and come back as they are.
  EXPECT_EQ(CustomWindowSize(true, 50, 50, 1024, 768), (WindowSize{512, 384}));
  EXPECT_EQ(CustomWindowSize(true, 33, 33, 1000, 1000), (WindowSize{330, 330}));
  EXPECT_EQ(CustomWindowSize(false, 800, 300, 1024, 768), (WindowSize{800, 300}));
}

// The frame extras come off first and go back on afterwards: 810 x 330 less 10 x 30 is 800 x 300,
// 300 * 640 / 480 = 400, and adding 10 x 30 gives 410 x 330.
TEST(WindowSizing, KeepsTheMovieAspectByShrinkingOneDimension) {
  // 512 x 384 already matches 640 x 480.
  EXPECT_EQ(KeepMovieAspect({512, 384}, 0, 0, 640, 480), (WindowSize{512, 384}));
  // Too wide: the height is kept and the width shrinks.
  EXPECT_EQ(KeepMovieAspect({800, 300}, 0, 0, 640, 480), (WindowSize{400, 300}));
  // Too tall: the width is kept.
  EXPECT_EQ(KeepMovieAspect({400, 900}, 0, 0, 640, 480), (WindowSize{400, 300}));
  // Frame extras are not part of the ratio.
  EXPECT_EQ(KeepMovieAspect({810, 330}, 10, 30, 640, 480), (WindowSize{410, 330}));
}

TEST(WindowSizing, MulDivRoundsToNearest) {
  EXPECT_EQ(MulDivRounded(10, 1, 3), 3);
  EXPECT_EQ(MulDivRounded(10, 2, 3), 7);
  // Division by zero answers -1, as the Win32 MulDiv does; 10 * 2 / 3 = 6.67 above rounds up to 7.
  EXPECT_EQ(MulDivRounded(1, 1, 0), -1);
}

TEST(ProgressWindow, LayoutFollowsTheWiderOfTextAndBar) {
  EXPECT_EQ(ProgressLayoutFor(500, 400, 8).contentWidth, 500);
  // The margin counts on both sides: 500 + 2 * 8 = 516.
  EXPECT_EQ(ProgressLayoutFor(500, 400, 8).clientWidth, 516);
  EXPECT_EQ(ProgressLayoutFor(100, 400, 8).contentWidth, 400);
}

TEST(ProgressWindow, SmallFilesShowTheirPanelFullAtOnce) {
  // 500000 is the last size treated as small; one more and the panel grows with the percentage.
  EXPECT_EQ(ProgressPanelWidth(0, 400, 500000), 400);
  EXPECT_EQ(ProgressPanelWidth(0, 400, 500001), 0);
  EXPECT_EQ(ProgressPanelWidth(50, 400, 500001), 200);
  EXPECT_EQ(ProgressPanelWidth(33, 401, 1000000), 132);
  EXPECT_EQ(ProgressPanelWidth(-1, 400, 1000000), 0);
}

TEST(LockDownLibrary, IsNeededOnlyToBlockTaskSwitchingOrTheScreenSaver) {
  struct Case {
    int blockTaskSwitch, blockScreenSaver;
    bool needed;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 0, true}, Case{0, 1, true}, Case{1, 1, true}})
    EXPECT_EQ(LockDownLibraryNeeded(c.blockTaskSwitch, c.blockScreenSaver), c.needed)
        << c.blockTaskSwitch << "," << c.blockScreenSaver;
}
