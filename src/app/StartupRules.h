// The decisions of start-up, show and close that are plain rules on texts and
// numbers: run modes, the splash/credits picture name, the launcher command,
// the monitor argument, the before-show line, the values handed to the movie
// and to child processes, the first size and place of the window and the
// progress window's geometry.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrun::app {

enum class RunMode { Normal, Configuration, Uninstall, UninstallCloseHandles };

// From the command-line arguments (without the program), compared upper-cased.
RunMode RunModeFromArguments(const std::vector<std::string>& arguments);

// The picture named by a splash or credits definition ("token picture ..."),
// without the run-time folder in front.
std::string SplashPictureName(const std::string& definition);

enum class LaunchKind { None, Library, Program };
struct LaunchCommand {
  std::string file;       // first word, a file in the run-time folder
  std::string arguments;  // the rest after the first space
  LaunchKind kind = LaunchKind::None;
};
LaunchCommand ParseLaunchCommand(const std::string& text);

// The command line of a launcher program: its path, in double quotes when it
// holds a space or a tab (a run-time folder under "Documents and Settings"),
// a space, then the arguments.
std::string LauncherCommandLine(const std::string& path, const std::string& arguments);

// The monitor choice of the "/m:" arguments: "all" 0, a number that monitor,
// anything else -1; the last one wins; none: -1.
int MonitorChoiceFromArguments(const std::vector<std::string>& arguments);

// The before-show command of the first line of StartupLines, when it begins
// "beforeshow=" in any letter case.
std::optional<std::string> BeforeShowCommand(const std::string& startupLines);

using NameValues = std::vector<std::pair<std::string, std::string>>;

// "VeskoKestrunPresent", "Param1".., "ParamCount".
NameValues MovieStartVariables(const std::vector<std::string>& arguments);

struct ChildEnvironmentInput {
  std::string exePath;         // full path of the executable
  unsigned long processId = 0;
  unsigned long long mainWindow = 0;
  std::string initialFolder;   // without trailing "\"
  std::string mainMovieName;
  std::string runTimeFolder;   // without trailing "\"
};
// The variables set for child processes, in the order they are set.
NameValues ChildEnvironment(const ChildEnvironmentInput& input);

// Windows MulDiv for non-negative sizes: a * b / c rounded to nearest.
int MulDivRounded(int a, int b, int c);

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The custom size of the window (pixels or percent of the monitor).
WindowSize CustomWindowSize(bool sizeInPercent, int customWidth, int customHeight, int monitorWidth,
                            int monitorHeight);
// A custom-sized window shrunk in one dimension so that its client keeps the
// movie's aspect ratio.
WindowSize KeepMovieAspect(WindowSize window, int frameExtraWidth, int frameExtraHeight, int movieWidth,
                           int movieHeight);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The progress window's layout for a message: the bar and panel get the width
// of the wider of label and bar; the client is that plus twice the margin.
struct ProgressLayout {
  int contentWidth = 0;
  int clientWidth = 0;
};
ProgressLayout ProgressLayoutFor(int labelTextWidth, int barWidth, int labelLeft);
// The panel width for a file percentage; a small file always shows full.
int ProgressPanelWidth(int percentage, int contentWidth, unsigned long fileSize);
inline constexpr unsigned long kSmallFileLimit = 500000;

// The lock-down hook library is written and started only for the settings
// that need it: BlockTaskSwitch or BlockScreenSaver on.
bool LockDownLibraryNeeded(int blockTaskSwitch, int blockScreenSaver);

}  // namespace kestrun::app
