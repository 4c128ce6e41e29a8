#include "src/app/MainForm.h"

#include <algorithm>
#include <stdexcept>

#include "src/app/Launcher.h"
#include "src/app/ProcessFlags.h"
#include "src/app/ProjectorLog.h"
#include "src/app/RunTimeFolderWin32.h"
#include "src/app/StartupRules.h"
#include "src/app/UnitProgress.h"
#include "src/app/VeskoID.h"
#include "src/app/pwDialog.h"
#include "src/forms/Application.h"
#include "src/shell/WindowStyles.h"

namespace kestrun::app {

namespace {

constexpr unsigned long kProgressPauseBelowBytes = 20000000;

std::string LimitText(const std::string& text, size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

std::string CurrentFolder() {
  char buffer[MAX_PATH * 2] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  std::string folder(buffer, length);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace

TfrmMain::TfrmMain(std::vector<std::string> arguments, Subsystems subsystems)
    : TForm(shell::kMainWindowClassName), arguments_(std::move(arguments)), subsystems_(subsystems) {
  initial_.x = 0;
  initial_.y = 0;
  initial_.width = 320;
  initial_.height = 240;
}

TfrmMain::~TfrmMain() {
  if (RunTime.InstanceMutex) CloseHandle(RunTime.InstanceMutex);
  if (RunTime.FolderMutex) CloseHandle(RunTime.FolderMutex);
}

PayloadRouter& TfrmMain::Router() {
  if (!router_) {
    PayloadRouter::Services services;
    services.CreateFolderPath = [](const std::string& path) { return CreateFolderPath(path); };
    services.CreateFolder = [](const std::string& path) {
      return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    };
    services.TempFolder = [] { return TempFolder(); };
    services.AcceptLockDownLibrary = [this](const std::string& path) {
      return subsystems_.lockDown.AcceptLibrary(*this, path);
    };
    services.Log = [](const std::string& line) { LogLine(line); };
    router_ = std::make_unique<PayloadRouter>(Lists, *SettingsStream, *Movie.Stream, services);
  }
  return *router_;
}

void TfrmMain::RunExtraction(ExtractionPass pass, TfrmProgress* progress) {
  TPWXExeAppender extractor;
  PayloadRouter& router = Router();
  router.Pass = pass;
  router.Attach(extractor);
  if (pass == ExtractionPass::Main) extractor.ExtractPath = WithTrailingBackslash(RunTime.Folder);
  if (progress) {
    extractor.OnProgress = [progress](TPWXExeAppender&, const std::string&, int percentage, bool& abort) {
      progress->SetSessionPercentage(percentage);
      // Closing the progress window ends the run; there is no point in
      // writing the remaining files first.
      if (progress->UserClosed()) abort = true;
    };
    extractor.OnProgressFile = [progress](TPWXExeAppender& sender, const std::string&, int percentage, bool& abort) {
      progress->SetFilePercentage(percentage, sender.CurrentFileSize());
      forms::Application().ProcessMessages();
      if (progress->UserClosed()) abort = true;
    };
  }
  // A file that cannot be created is skipped; the start goes on without it.
  extractor.OnFileNotCreated = [](TPWXExeAppender&, const std::string& path, const std::string& reason, bool& skip) {
    LogLine("payload file \"" + path + "\" skipped: " + reason);
    skip = true;
  };
  try {
    extractor.Extract(kPayloadSession);
  } catch (const EPWXFileError&) {
    throw;  // the executable or a destination, not the payload
  } catch (const EPWXError& damage) {
    throw StartupError(damage.what(), kExitPayloadUnreadable);
  } catch (const PayloadDamageError& damage) {
    throw StartupError(damage.what(), kExitPayloadUnreadable);
  }
}

// --- the creation-parameters step ---------------------------------------------

void TfrmMain::CreateParams(forms::TCreateParams& params) {
  TForm::CreateParams(params);
  params.className = shell::kMainWindowClassName;
  params.background = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (firstCreation_) {
    firstCreation_ = false;
    SettingsStream = std::make_unique<TMemoryStream>();
    Movie.Stream = std::make_unique<TMemoryStream>();
    const std::uint8_t reserved[8] = {};
    Movie.Stream->Write(reserved, sizeof reserved);
    try {
      RunExtraction(ExtractionPass::First);
    } catch (const std::exception& error) {
      firstExtractionError_ = error.what();
      Startup.SetupIncomplete = true;
      forms::Application().RequestQuit(kExitPayloadUnreadable);
    }
    settings::PadSettingsStream(*SettingsStream);
  }
  Settings = settings::ReadProjectorSettings(
      std::span<const std::uint8_t>(SettingsStream->Memory(), settings::kSettingsRecordSize));
  Display = subsystems_.movieHost.ChooseDisplayMode(Settings);

  // The window is created with its final styles: borderless unless the
  // author asked for a system frame, layered exactly in per-pixel-alpha mode.
  shell::WindowShapeSettings shape;
  shape.mode = Display;
  shape.noSystemFrame = Settings.NoSystemFrame;
  shape.noTitleBar = Settings.NoTitleBar;
  shape.sizableFrame = Settings.SizableFrame;
  shape.anyDockAllowed =
      Settings.DockAllowedTop || Settings.DockAllowedLeft || Settings.DockAllowedBottom || Settings.DockAllowedRight;
  const shell::WindowCreationStyles styles =
      shell::MainWindowStyles(WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, shape);
  params.style = styles.style;
  params.exStyle = styles.exStyle;
}

// --- the creation handler -------------------------------------------------------

void TfrmMain::FormCreate() {
  try {
    RunCreationSteps();
  } catch (const StartupError& error) {
    // Reported like every start-up error; the remaining steps are not run and
    // the projector ends with the error's code, cleaning up what it has made.
    LogLine(std::string("start-up stopped: ") + error.what());
    forms::Application().HandleException(error);
    Startup.Stopped = true;
    forms::Application().RequestQuit(error.ExitCode());
  } catch (const std::exception& error) {
    LogLine(std::string("start-up stopped: ") + error.what());
    forms::Application().HandleException(error);
    Startup.Stopped = true;
    forms::Application().RequestQuit(kExitStartFailed);
  }
}

void TfrmMain::RunCreationSteps() {
  auto& application = forms::Application();

  // An unreadable payload: a later pass would raise the same error; report it
  // now, whether or not a Flash control exists, and end with exit code 2.
  if (!firstExtractionError_.empty()) {
    LogLine("start-up stopped: " + firstExtractionError_);
    application.HandleException(std::runtime_error(firstExtractionError_));
    return;
  }

  // Filter on the application window: a taskbar menu request that arrives
  // while the shaped window is re-shaped is asked for again later.
  applicationPrevious_ = application.Window().WindowProc;
  application.Window().WindowProc = [this](forms::TMessage& message) {
    if (message.msg == WM_INITMENUPOPUP && Reshaping) {
      POINT cursor;
      GetCursorPos(&cursor);
      PostMessageA(message.window, shell::message::TaskbarMenuRequest, 0,
                   MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
      message.result = 0;
      return;
    }
    applicationPrevious_(message);
  };
  Lists.ClearForMainPass();
  Lists.AudioFilePath.clear();
  Lists.CursorFilePath.clear();

  // Docking and a kept aspect ratio do not go together.
  Startup.Stopped = false;
  if (Settings.DockAllowedTop || Settings.DockAllowedLeft || Settings.DockAllowedBottom || Settings.DockAllowedRight)
    Settings.KeepAspectRatio = 0;

  // Instance check.
  const std::string identification = LimitText(Settings.IdentificationText, 1024);
  if (Settings.SingleInstance == 1 && IsInstanceRunning(identification)) {
    Startup.Stopped = true;
    WakeRunningInstance(identification);
    return;
  }

  // The configuration mode, and this instance's claim.
  Startup.ConfigMode = !arguments_.empty() && RunModeFromArguments({arguments_[0]}) == RunMode::Configuration;
  RunTime.InstanceMutex = ClaimInstance(identification);

  // Access lock.
  if (Settings.PasswordRequired == 1) {
    const PasswordPromptTexts texts{Settings.DialogTitle, Settings.PasswordPrompt, Settings.PasswordErrorText};
    if (!PromptPassword(Handle(), texts, Settings.PasswordHash)) {
      Startup.Stopped = true;
      Startup.SetupIncomplete = true;
      return;
    }
  }

  // Cursor, caption, title and the bounds of the whole desktop.
  if (Settings.HideMouseCursor == 1) ShowCursor(FALSE);
  SetCaption(Settings.WindowCaption);
  application.SetTitle(Settings.WindowCaption);
  const int desktopLeft = GetSystemMetrics(SM_XVIRTUALSCREEN), desktopTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
  Geometry.VirtualDesktop = RECT{desktopLeft, desktopTop, desktopLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                 desktopTop + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (Geometry.VirtualDesktop.right <= Geometry.VirtualDesktop.left)
    Geometry.VirtualDesktop = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};

  // Movie header (errors leave the frame rate at 12).
  Movie.FrameRate = 12.0f;
  if (Movie.Stream->Size() > 8) {
    Movie.Header = host::ReadMovieHeader(Movie.Stream->Memory() + 8, static_cast<size_t>(Movie.Stream->Size() - 8));
    if (Movie.Header.version > 2) Movie.FrameRate = Movie.Header.frameRate / 256.0f;
  }

  // The Flash control; without one, a remedy is offered and it is tried once
  // more. After the remedy a control older than the movie is used as it is.
  auto& movieHost = subsystems_.movieHost;
  if (!movieHost.CreateControl(*this)) {
    movieHost.DiscardControl();
    subsystems_.installation.OfferRemedy(*this);
    if (!movieHost.CreateControl(*this) && !movieHost.HasControl()) {
      movieHost.DiscardControl();
      Startup.SetupIncomplete = true;
      application.RequestQuit(kExitNoFlashControl);
      return;
    }
  }

  // Import redirections, and the first topmost request.
  subsystems_.movieHost.InstallImportRedirections(*this);
  if (Settings.StartOnTop == 1)
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The initial folder and the run-time folder.
  bool folderChosen = false;
  switch (Settings.ExtractionMode) {
    case 0:
      SetCurrentDirectoryA(ExecutableFolder().c_str());
      Router().NeedsRunTimeFolder = false;
      RunExtraction(ExtractionPass::Scan);
      folderChosen = Router().NeedsRunTimeFolder;
      break;
    case 1:
      folderChosen = true;
      break;
    default:
      break;
  }
  CreateRunTimeFolderAndChdir(folderChosen);

  // The control in its window, with its message handling.
  subsystems_.movieHost.PrepareControl(*this);

  // The main pass.
  RunMainPass();
  if (Startup.Stopped) return;

  // Satellites and the user settings.
  subsystems_.plugins.LayOutSatellites(*this);
  subsystems_.userSettings.Load(*this);

  // Plug-ins (not in the configuration mode).
  if (!Startup.ConfigMode) {
    SetEnvironmentVariableA("VeskoAppWindow", nullptr);
    subsystems_.plugins.Load(*this);
  }

  // The user settings that act at once, and the lock-down library.
  subsystems_.userSettings.ApplyWindowsStartup(*this);
  if (UserSettings[kAlwaysOnTop] == 1)
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  subsystems_.lockDown.Start(*this);

  // Monitor, command channel, splash, start variables and the movie.
  Geometry.MonitorRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  Geometry.MonitorWorkArea = forms::WorkArea();
  if (!Startup.Stopped) {
    if (Startup.ConfigMode) {
      SetBounds(-32000, -32000, 0, 0);
    } else {
      const int choice = (Flags().IsWin95 || Flags().IsNT4) ? -1 : MonitorChoiceFromArguments(arguments_);
      auto& placement = subsystems_.placement;
      const bool selected = choice >= 0 && placement.SelectMonitor(*this, choice);
      if (!selected) placement.SelectMonitor(*this, Settings.UseAllMonitors == 1 ? 0 : Settings.MonitorNumber);
      subsystems_.commands.Connect(*this);
      RunSplash();
      for (const auto& [name, value] : MovieStartVariables(arguments_))
        subsystems_.movieHost.SetMovieVariable(name, value);
      subsystems_.movieHost.LoadMovie(*this);
    }
  }

  // Quality, loop and play.
  subsystems_.movieHost.ApplyQualityLoopAndPlay(*this);

  // The before-show command. The environment for child processes is set
  // first, so that the before-show program, the first child, sees it too.
  PublishEnvironment();
  if (auto command = BeforeShowCommand(Settings.StartupLines)) {
    RunLauncher(RunTime.Folder, *command, Handle(), EmptyCustomMenuItems());
  }

  // Docking, then the plug-ins' last word before the window shows.
  subsystems_.docking.Prepare(*this);
  Startup.Done = true;
  subsystems_.plugins.BeforeShow(*this);
  // Painting starts once start-up is done.
  subsystems_.movieHost.EnablePainting();
}

std::function<void()> TfrmMain::EmptyCustomMenuItems() {
  return [this] { subsystems_.commands.ClearCustomMenuItems(); };
}

void TfrmMain::CreateRunTimeFolderAndChdir(bool chosen) {
  // The folder is made whenever a main pass may write; the initial folder
  // follows the extraction mode.
  Win32RunTimeFolderSystem system;
  const ChosenRunTimeFolder folder = CreateRunTimeFolder(TempFolder(), system);
  RunTime.Folder = folder.folder;
  RunTime.Tag = folder.tag;
  RunTime.FolderMutex = CreateMutexA(nullptr, FALSE, InUseMutexName(RunTime.Folder).c_str());
  if (chosen) {
    RunTime.InitialFolder = RunTime.Folder;
    SetCurrentDirectoryA(RunTime.Folder.c_str());
  } else {
    RunTime.InitialFolder = CurrentFolder();
  }
}

void TfrmMain::RunMainPass() {
  auto& application = forms::Application();
  Lists.ClearForMainPass();
  application.ProcessMessages();
  // The progress window is made only when it is to be seen: a hidden one
  // would cost its window, its controls and their library on every start.
  std::unique_ptr<TfrmProgress> progress;
  TfrmProgress* shown = nullptr;
  if (Settings.ShowProgress == 1) {
    progress = std::make_unique<TfrmProgress>();
    progress->SetCaption(Settings.WindowCaption);
    progress->HandleNeeded();
    progress->SetMessage(Settings.ProgressText);
    progress->Show();
    application.ProcessMessages();
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    const bool sized = GetFileAttributesExA(ExecutablePath().c_str(), GetFileExInfoStandard, &data);
    if (!sized || (data.nFileSizeHigh == 0 && data.nFileSizeLow < kProgressPauseBelowBytes)) {
      for (int step = 0; step < 10 && !progress->UserClosed(); ++step) {
        application.ProcessMessages();
        Sleep(100);
      }
    }
    shown = progress.get();
  }
  try {
    RunExtraction(ExtractionPass::Main, shown);
  } catch (...) {
    if (progress) progress->Destroy();
    throw;
  }
  const bool userClosed = progress && progress->UserClosed();
  if (progress) progress->Destroy();
  if (userClosed) {
    // The person closed the progress window: end the program; the destroy
    // handler removes what was written and releases the folder.
    Startup.Stopped = true;
  }
}

void TfrmMain::RunSplash() {
  if (Settings.SplashCommand.empty()) return;
  const std::string picture = SplashPictureName(Settings.SplashCommand);
  const std::string path = WithTrailingBackslash(RunTime.Folder) + picture;
  if (!ShowPictureWindow(path, RunTime.Folder, Settings.SplashCommand, Settings.SplashSeconds,
                         EmptyCustomMenuItems())) {
    MessageBoxA(Handle(),
                ("Splash Screen Image " + WithTrailingBackslash(RunTime.Folder) + picture + " not found!").c_str(),
                "Splash Screen Error", MB_OK);
    return;
  }
  SetForegroundWindow(Handle());
}

void TfrmMain::PublishEnvironment() {
  ChildEnvironmentInput input;
  input.exePath = ExecutablePath();
  input.processId = GetCurrentProcessId();
  input.mainWindow = reinterpret_cast<std::uintptr_t>(Handle());
  input.initialFolder = RunTime.InitialFolder;
  input.mainMovieName = Lists.MainMovieName;
  input.runTimeFolder = RunTime.Folder;
  for (const auto& [name, value] : ChildEnvironment(input)) SetEnvironmentVariableA(name.c_str(), value.c_str());
}

// --- show --------------------------------------------------------------------------

void TfrmMain::FormShow() {
  if (Startup.SetupIncomplete || Startup.Stopped) return;
  auto& application = forms::Application();

  // The taskbar button and the user settings as they are now.
  if (Settings.HideTaskbarButton == 1) application.SetTaskbarButtonVisible(false);
  subsystems_.userSettings.Load(*this);

  // The cursor file.
  if (!Lists.CursorFilePath.empty() && GetFileAttributesA(Lists.CursorFilePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (HCURSOR cursor = LoadCursorFromFileA(Lists.CursorFilePath.c_str())) {
      SetClassLongPtrA(Handle(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
      SetCursor(cursor);
    }
    DeleteFileA(Lists.CursorFilePath.c_str());
  }

  // In-memory files.
  for (auto& file : Lists.InMemoryFiles) {
    if (file.stream) subsystems_.movieHost.PutMemoryFile(file.name, file.stream->Bytes());
    file.stream.reset();
  }
  Lists.InMemoryFiles.clear();
  const std::string vars = "EnginePresent=1";
  subsystems_.movieHost.PutMemoryFile("EngineVars.txt", std::vector<std::uint8_t>(vars.begin(), vars.end()));

  // Configuration mode: the setup dialog opens once, a moment later.
  if (Startup.ConfigMode) {
    Timer1.OnTimer = [this] {
      Timer1.SetEnabled(false);
      subsystems_.setup.Open(*this);
    };
    Timer1.SetInterval(333);
    Timer1.SetEnabled(true);
    return;
  }

  // Background audio, tray and desktop shortcut.
  subsystems_.audio.Stop(*this);
  if (UserSettings[kAudioMute] != 1) subsystems_.audio.Start(*this);
  if (UserSettings[kSystemTrayIcon] == 1) subsystems_.tray.MoveToTray(*this);
  subsystems_.userSettings.UpdateDesktopShortcut(*this);

  // The movie's size.
  Geometry.MovieWidth = static_cast<int>((Movie.Header.xMax - Movie.Header.xMin) / 20);
  Geometry.MovieHeight = static_cast<int>((Movie.Header.yMax - Movie.Header.yMin) / 20);
  Geometry.EdgeActive = false;

  RECT bounds = BoundsRect();
  WindowSize size{bounds.right - bounds.left, bounds.bottom - bounds.top};
  if (Settings.PermanentFullScreen) {
    Settings.DisplayModeChangePending = 1;
    SetBounds(Geometry.MonitorRect.left, Geometry.MonitorRect.top,
              Geometry.MonitorRect.right - Geometry.MonitorRect.left,
              Geometry.MonitorRect.bottom - Geometry.MonitorRect.top);
  } else {
    // Custom size, then the frame scheme.
    if (Settings.UseCustomSize)
      size = CustomWindowSize(Settings.SizeInPercent == 1, Settings.CustomWidth, Settings.CustomHeight,
                              Geometry.MonitorRect.right - Geometry.MonitorRect.left,
                              Geometry.MonitorRect.bottom - Geometry.MonitorRect.top);
    if (Settings.UseFrameScheme == 1 && Lists.FrameSchemeStream) subsystems_.skins.ActivateFrameScheme(*this);
    // Frame extras from the window's own style (the skinned edge sets
    // them itself when it is active).
    if (!Geometry.EdgeActive) {
      RECT frame = {0, 0, Geometry.MovieWidth, Geometry.MovieHeight};
      AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE);
      Geometry.FrameExtraWidth = (frame.right - frame.left) - Geometry.MovieWidth;
      Geometry.FrameExtraHeight = (frame.bottom - frame.top) - Geometry.MovieHeight;
    }
    // The window's size from the movie and the frame.
    if (!Settings.UseCustomSize)
      size =
          WindowSize{Geometry.MovieWidth + Geometry.FrameExtraWidth, Geometry.MovieHeight + Geometry.FrameExtraHeight};
    else
      size = KeepMovieAspect(size, Geometry.FrameExtraWidth, Geometry.FrameExtraHeight, Geometry.MovieWidth,
                             Geometry.MovieHeight);
    SetBounds(bounds.left, bounds.top, size.width, size.height);
  }
  // Saved position, maximized start and the placement rules.
  subsystems_.placement.PlaceWindowAtShow(*this);
  // Docking at the placement's edge.
  subsystems_.docking.Show(*this);
  subsystems_.joystick.Start(*this);
  // The movie to the window, and the window timer.
  subsystems_.movieHost.SetMovieSize(*this);
  SetTimer(Handle(), shell::kWindowTimerId, shell::kWindowTimerMs, nullptr);
  // A pending display-mode change goes fullscreen once the window shows.
  if (Settings.DisplayModeChangePending == 1 && !application.IsMinimized()) {
    Settings.DisplayModeChangePending = 0;
    PostMessageA(Handle(), shell::message::FullScreen, 1, 0);
  }
}

// --- close ---------------------------------------------------------------------------

void TfrmMain::FormClose(forms::TCloseAction& action) {
  Startup.Closing = true;
  subsystems_.placement.LeaveFullScreen(*this);
  subsystems_.placement.SaveWindowPosition(*this);
  subsystems_.movieHost.DeactivateUi();
  ShowCredits();
}

void TfrmMain::ShowCredits() {
  if (Settings.CreditsCommand.empty() || Startup.SetupIncomplete) return;
  ShowWindow(Handle(), SW_HIDE);
  const std::string picture = SplashPictureName(Settings.CreditsCommand);
  const std::string path = WithTrailingBackslash(RunTime.Folder) + picture;
  if (!ShowPictureWindow(path, RunTime.Folder, Settings.CreditsCommand, Settings.CreditsSeconds,
                         EmptyCustomMenuItems())) {
    MessageBoxA(Handle(), ("Credits Screen Image " + path + " not found!").c_str(), "Credits Screen Error", MB_OK);
    return;
  }
  SetForegroundWindow(Handle());
}

// --- destroy -----------------------------------------------------------------------

void TfrmMain::FormDestroy() {
  Startup.Destroying = true;
  if (Handle()) KillTimer(Handle(), shell::kWindowTimerId);
  subsystems_.joystick.Stop(*this);
  if (RunTime.InstanceMutex) {
    CloseHandle(RunTime.InstanceMutex);
    RunTime.InstanceMutex = nullptr;
  }
  subsystems_.plugins.Unload(*this);
  if (Startup.SetupIncomplete) return;
  subsystems_.placement.RestoreDisplayMode(*this);
  if (Settings.BlockTaskSwitch == 1) subsystems_.lockDown.RemoveKeyboardHook(*this);
  subsystems_.audio.Stop(*this);
  forms::Application().ProcessMessages();
  subsystems_.lockDown.Stop(*this);
  subsystems_.movieHost.Release(*this);
  subsystems_.tray.RemoveIcon(*this);
  ReleaseRunTimeFolder();
}

void TfrmMain::ReleaseRunTimeFolder() {
  if (RunTime.Folder.empty()) return;
  Win32CleanupSystem cleanup;
  ReleaseRunTimeFiles(Lists.Cleanup, RunTime.Folder, cleanup);
  Lists.Cleanup = CleanupRecord{};
  RemoveRunTimeFolder(RunTime.Folder, ExecutableFolder(), cleanup);
  if (RunTime.FolderMutex) {
    CloseHandle(RunTime.FolderMutex);
    RunTime.FolderMutex = nullptr;
  }
  Lists.FrameSchemeStream.reset();
  RunTime.Folder.clear();
}

// --- messages ------------------------------------------------------------------------

void TfrmMain::WndProc(forms::TMessage& message) {
  switch (message.msg) {
    case WM_PAINT: {
      // Until the movie paints itself, the window shows the movie's background.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(message.window, &ps);
      const std::uint32_t rgb = Movie.Header.backgroundColour;
      HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(message.window, &ps);
      message.result = 0;
      return;
    }
    case WM_ERASEBKGND:
      message.result = 1;
      return;
  }
  TForm::WndProc(message);
}

}  // namespace kestrun::app
