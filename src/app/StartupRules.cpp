/*
 * Turns command-line arguments, settings texts and sizes into the decisions that start-up acts on.
 * The functions work only on their parameters and keep no state, so they can be called in any
 * order. Malformed input does not throw; it falls back to a neutral result such as normal mode, no
 * command or an unchanged window.
 */
#include "src/app/StartupRules.h"

#include <cctype>
#include <cstdlib>

namespace kestrun::app {

namespace {

std::string Upper(std::string text) {
  // The cast matters for characters above 127: where char is signed they are negative, which
  // toupper does not accept.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsDecimalInteger(const std::string& text) {
  if (text.empty()) return false;
  size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  // Nine digits at most keep the value within int, so the later atoi cannot overflow.
  return text.size() - start <= 9;
}

}  // namespace

RunMode RunModeFromArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return RunMode::Normal;
  const std::string first = Upper(arguments[0]);
  if (first == "/UNINSTALL") {
    // "/DELETEEXE" counts only directly after "/UNINSTALL"; as the first argument it leaves the
    // mode Normal.
    if (arguments.size() > 1 && Upper(arguments[1]) == "/DELETEEXE") return RunMode::UninstallCloseHandles;
    return RunMode::Uninstall;
  }
  if (first == "/C") return RunMode::Configuration;
  return RunMode::Normal;
}

std::string SplashPictureName(const std::string& definition) {
  const size_t firstSpace = definition.find(' ');
  std::string name = firstSpace == std::string::npos ? std::string() : definition.substr(firstSpace + 1);
  // Position of the last quote (0 when none); the name ends at the last space
  // at or after it, so quoted names may hold spaces.
  const size_t lastQuote = name.rfind('"');
  const size_t from = lastQuote == std::string::npos ? 0 : lastQuote;
  const size_t lastSpace = name.rfind(' ');
  // The text x "a b.bmp" 5 has become "a b.bmp" 5 here: the last quote is at 8 and the last space
  // at 9, so the final field goes. Without that field the last space is at 2, inside the quotes,
  // and nothing is cut.
  if (lastSpace != std::string::npos && lastSpace >= from) name.erase(lastSpace);
  if (name.size() > 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

LaunchCommand ParseLaunchCommand(const std::string& text) {
  LaunchCommand command;
  const size_t space = text.find(' ');
  // Without a space the position is npos, and substr then takes the whole text.
  command.file = text.substr(0, space);
  if (space != std::string::npos) command.arguments = text.substr(space + 1);
  const size_t dot = command.file.rfind('.');
  // "run.EXE -a" gives the file "run.EXE", the extension ".exe" and so a Program with the
  // arguments "-a".
  const std::string extension = dot == std::string::npos ? std::string() : Lower(command.file.substr(dot));
  if (extension == ".dll")
    command.kind = LaunchKind::Library;
  else if (extension == ".exe")
    command.kind = LaunchKind::Program;
  return command;
}

std::string LauncherCommandLine(const std::string& path, const std::string& arguments) {
  const bool quote = path.find_first_of(" \t") != std::string::npos;
  return (quote ? "\"" + path + "\"" : path) + " " + arguments;
}

int MonitorChoiceFromArguments(const std::vector<std::string>& arguments) {
  int choice = -1;
  for (const auto& argument : arguments) {
    // A bare "/m:" is skipped and leaves an earlier choice standing, while an unusable value after
    // it resets the choice to -1.
    if (argument.size() <= 3 || Lower(argument.substr(0, 3)) != "/m:") continue;
    const std::string value = argument.substr(3);
    if (Lower(value) == "all")
      choice = 0;
    else if (IsDecimalInteger(value))
      choice = std::atoi(value.c_str());
    else
      choice = -1;
  }
  return choice;
}

std::optional<std::string> BeforeShowCommand(const std::string& startupLines) {
  constexpr char kPrefix[] = "beforeshow=";
  // The array's size includes the terminating zero, which is not part of the prefix.
  constexpr size_t kLength = sizeof kPrefix - 1;
  if (startupLines.size() < kLength || Lower(startupLines.substr(0, kLength)) != kPrefix) return std::nullopt;
  const size_t end = startupLines.find('\n', kLength);
  // A prefix with nothing after it gives an empty command, which differs from nullopt.
  return startupLines.substr(kLength, end == std::string::npos ? std::string::npos : end - kLength);
}

NameValues MovieStartVariables(const std::vector<std::string>& arguments) {
  NameValues variables{{"VeskoKestrunPresent", "1"}};
  for (size_t i = 0; i < arguments.size(); ++i) variables.emplace_back("Param" + std::to_string(i + 1), arguments[i]);
  variables.emplace_back("ParamCount", std::to_string(arguments.size()));
  return variables;
}

NameValues ChildEnvironment(const ChildEnvironmentInput& input) {
  const std::string window = std::to_string(input.mainWindow);
  const size_t slash = input.exePath.find_last_of("\\/");
  // The bare file name of the executable is itself used as a variable name below, with the window
  // handle as its value.
  const std::string exeName = slash == std::string::npos ? input.exePath : input.exePath.substr(slash + 1);
  std::string root = input.runTimeFolder;
  // An empty folder stays empty here, whereas WithTrailingBackslash would turn it into a lone
  // backslash.
  if (!root.empty() && root.back() != '\\') root += '\\';
  return NameValues{
      {"VeskoLocalDir_Engine", input.exePath},
      {"VeskoEngine_ID", std::to_string(input.processId)},
      {"VeskoEngine_WH", window},
      {exeName, window},
      {"VeskoLocalDir_Projector", input.initialFolder + "\\" + input.mainMovieName},
      {"VeskoLocalDir_RootDir", root},
      {"VeskoLocalDir_InitialDir", input.initialFolder},
  };
}

int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  // The product is formed in 64 bits because two int sizes can overflow 32. Half the divisor is
  // added before dividing: 5 * 3 / 10 becomes (15 + 5) / 10 = 2.
  const long long product = static_cast<long long>(a) * b;
  const long long half = (c > 0 ? c : -c) / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

WindowSize CustomWindowSize(bool sizeInPercent, int customWidth, int customHeight, int monitorWidth,
                            int monitorHeight) {
  // Integer division drops the fraction: 33 percent of 1366 is 450.
  if (sizeInPercent) return WindowSize{monitorWidth * customWidth / 100, monitorHeight * customHeight / 100};
  return WindowSize{customWidth, customHeight};
}

WindowSize KeepMovieAspect(WindowSize window, int frameExtraWidth, int frameExtraHeight, int movieWidth,
                           int movieHeight) {
  if (movieWidth <= 0 || movieHeight <= 0) return window;
  // The aspect ratio applies to the client area, so the frame is taken off first and added back to
  // each result.
  const int clientWidth = window.width - frameExtraWidth;
  const int clientHeight = window.height - frameExtraHeight;
  const int heightForWidth = MulDivRounded(clientWidth, movieHeight, movieWidth) + frameExtraHeight;
  // A window of 816 x 639 with a frame of 16 x 39 has a client of 800 x 600. A 400 x 200 movie
  // needs a height of 400 + 39 = 439, so the window becomes 816 x 439.
  if (heightForWidth < window.height) return WindowSize{window.width, heightForWidth};
  const int widthForHeight = MulDivRounded(clientHeight, movieWidth, movieHeight) + frameExtraWidth;
  // With a height of 239 the same window is too wide instead: the client height of 200 needs a
  // width of 400 + 16 = 416.
  if (widthForHeight < window.width) return WindowSize{widthForHeight, window.height};
  return window;
}

ProgressLayout ProgressLayoutFor(int labelTextWidth, int barWidth, int labelLeft) {
  const int content = labelTextWidth > barWidth ? labelTextWidth : barWidth;
  // A label of 180 and a bar of 200 at left 10 give a content width of 200 and a client width of
  // 220.
  return ProgressLayout{content, content + 2 * labelLeft};
}

int ProgressPanelWidth(int percentage, int contentWidth, unsigned long fileSize) {
  if (fileSize <= kSmallFileLimit) percentage = 100;
  if (percentage < 0) percentage = 0;
  // Adding 50 rounds to the nearest pixel: 33 percent of 250 is 8300 / 100 = 83.
  return (percentage * contentWidth + 50) / 100;
}

bool LockDownLibraryNeeded(int blockTaskSwitch, int blockScreenSaver) {
  return blockTaskSwitch != 0 || blockScreenSaver != 0;
}

}  // namespace kestrun::app
