#include "src/app/MainForm.h"

#include <algorithm>
#include <stdexcept>

#include "src/app/Launcher.h"
#include "src/app/ProcessFlags.h"
#include "src/app/RunTimeFolderWin32.h"
#include "src/app/StartupRules.h"
#include "src/app/StartupSeams.h"
#include "src/app/UnitProgress.h"
#include "src/app/VeskoID.h"
#include "src/app/pwDialog.h"
#include "src/forms/Application.h"
#include "shell/ShapedWindow.h"

namespace kestrun::app {

namespace {

constexpr UINT kTaskbarMenuRequest = 0x313;
constexpr UINT kFullScreenSwitch = 0x478;
constexpr unsigned long kProgressPauseBelowBytes = 20000000;

template <class... Args, class F>
void Call(const F& seam, Args&&... args) {
  if (seam) seam(std::forward<Args>(args)...);
}

std::string LimitText(const std::string& text, size_t limit) { return text.substr(0, std::min(text.size(), limit)); }

std::string CurrentFolder() {
  char buffer[MAX_PATH * 2] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  std::string folder(buffer, length);
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

}  // namespace

TfrmMain::TfrmMain(std::vector<std::string> arguments) : TForm(kMainWindowClass), arguments_(std::move(arguments)) {
  initial_.x = 0;
  initial_.y = 0;
  initial_.width = 320;
  initial_.height = 240;
}

TfrmMain::~TfrmMain() {
  if (InstanceMutex) CloseHandle(InstanceMutex);
  if (RunTimeFolderMutex) CloseHandle(RunTimeFolderMutex);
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
      return Seams().AcceptLockDownLibrary ? Seams().AcceptLockDownLibrary(*this, path) : false;
    };
    router_ = std::make_unique<PayloadRouter>(Lists, *SettingsStream, *MovieStream, services);
  }
  return *router_;
}

void TfrmMain::RunExtraction(ExtractionPass pass, TfrmProgress* progress) {
  TPWXExeAppender extractor;
  PayloadRouter& router = Router();
  router.Pass = pass;
  router.Attach(extractor);
  if (pass == ExtractionPass::Main) extractor.ExtractPath = WithTrailingBackslash(RunTimeFolder);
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
  extractor.Extract(kPayloadSession);
}

// --- the creation-parameters step ---------------------------------------------

void TfrmMain::CreateParams(forms::TCreateParams& params) {
  TForm::CreateParams(params);
  params.className = kMainWindowClass;
  params.background = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (firstCreation_) {
    firstCreation_ = false;
    SettingsStream = std::make_unique<TMemoryStream>();
    MovieStream = std::make_unique<TMemoryStream>();
    const std::uint8_t reserved[8] = {};
    MovieStream->Write(reserved, sizeof reserved);
    try {
      RunExtraction(ExtractionPass::First);
    } catch (const std::exception& error) {
      firstExtractionError_ = error.what();
      SetupIncomplete = true;
      forms::Application().RequestQuit(kExitPayloadUnreadable);
    }
    settings::PadSettingsStream(*SettingsStream);
  }
  Settings = settings::ReadProjectorSettings(
      std::span<const std::uint8_t>(SettingsStream->Memory(), settings::kSettingsRecordSize));

  // A bare pop-up unless the builder chose a system frame.
  shell::WindowShapeSettings shape;
  shape.layeredWindowsAvailable = Flags().LayeredWindowsAvailable;
  shape.useLayeredWindow = Settings.UseLayeredWindow;
  shape.opaqueWindow = Settings.OpaqueWindow;
  shape.noSystemFrame = Settings.NoSystemFrame;
  shape.noTitleBar = Settings.NoTitleBar;
  shape.sizableFrame = Settings.SizableFrame;
  shape.anyDockAllowed = Settings.DockAllowedTop || Settings.DockAllowedLeft || Settings.DockAllowedBottom ||
                         Settings.DockAllowedRight;
  const shell::WindowCreationStyles styles =
      shell::MainWindowStyles(WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, shape);
  Flags().LayeredWindowsAvailable = styles.layered;
  params.style = styles.style;
  params.exStyle = styles.exStyle;
}

// --- the creation handler -------------------------------------------------------

void TfrmMain::FormCreate() {
  try {
    RunCreationSteps();
  } catch (const std::exception& error) {
    // Reported like every start-up error; the remaining steps are not run and
    // the projector ends, cleaning up what it has made so far.
    forms::Application().HandleException(error);
    StartStopped = true;
    forms::Application().RequestQuit(kExitStartFailed);
  }
}

void TfrmMain::RunCreationSteps() {
  auto& application = forms::Application();
  auto& seams = Seams();

  // An unreadable payload: a later pass would raise the same error; report it
  // now, whether or not a Flash control exists, and end with exit code 2.
  if (!firstExtractionError_.empty()) {
    application.HandleException(std::runtime_error(firstExtractionError_));
    return;
  }

  // 1. Filter on the application window: a taskbar menu request that arrives
  // while the shaped window is re-shaped is asked for again later.
  applicationPrevious_ = application.Window().WindowProc;
  application.Window().WindowProc = [this](forms::TMessage& message) {
    if (message.msg == WM_INITMENUPOPUP && Reshaping) {
      POINT cursor;
      GetCursorPos(&cursor);
      PostMessageA(message.window, kTaskbarMenuRequest, 0,
                   MAKELPARAM(static_cast<WORD>(cursor.x), static_cast<WORD>(cursor.y)));
      message.result = 0;
      return;
    }
    applicationPrevious_(message);
  };
  Lists.ClearForMainPass();
  Lists.AudioFilePath.clear();
  Lists.CursorFilePath.clear();

  // 2.
  StartStopped = false;
  if (Settings.DockAllowedTop || Settings.DockAllowedLeft || Settings.DockAllowedBottom || Settings.DockAllowedRight)
    Settings.KeepAspectRatio = 0;

  // 3. Instance check.
  const std::string identification = LimitText(Settings.IdentificationText, 1024);
  if (Settings.SingleInstance == 1 && IsInstanceRunning(identification)) {
    StartStopped = true;
    WakeRunningInstance(identification);
    return;
  }

  // 4.
  ConfigMode = !arguments_.empty() && RunModeFromArguments({arguments_[0]}) == RunMode::Configuration;
  InstanceMutex = ClaimInstance(identification);

  // 5. Access lock.
  if (Settings.PasswordRequired == 1) {
    const PasswordPromptTexts texts{Settings.DialogTitle, Settings.PasswordPrompt, Settings.PasswordErrorText};
    if (!PromptPassword(Handle(), texts, Settings.PasswordHash)) {
      StartStopped = true;
      SetupIncomplete = true;
      return;
    }
  }

  // 6.
  if (Settings.HideMouseCursor == 1) ShowCursor(FALSE);
  SetCaption(Settings.WindowCaption);
  application.SetTitle(Settings.WindowCaption);
  VirtualDesktop = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                        GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                        GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  if (VirtualDesktop.right <= VirtualDesktop.left)
    VirtualDesktop = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};

  // 7. Movie header (errors leave the frame rate at 12).
  FrameRate = 12.0f;
  if (MovieStream->Size() > 8) {
    MovieHeader = host::ReadMovieHeader(MovieStream->Memory() + 8, static_cast<size_t>(MovieStream->Size() - 8));
    if (MovieHeader.version > 2) FrameRate = MovieHeader.frameRate / 256.0f;
  }

  // 9. The Flash control.
  const bool haveControl = seams.CreateFlashControl && seams.CreateFlashControl(*this);
  if (!haveControl) {
    Call(seams.OfferFlashRemedy, *this);
    if (!(seams.CreateFlashControl && seams.CreateFlashControl(*this))) {
      SetupIncomplete = true;
      application.RequestQuit(kExitNoFlashControl);
      return;
    }
  }

  // 10.
  Call(seams.InstallImportRedirections, *this);
  if (Settings.StartOnTop == 1) SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // 11-12. The initial folder.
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

  // 13.
  Call(seams.PrepareFlashControl, *this);

  // 14-15. The main pass.
  RunMainPass();
  if (StartStopped) return;

  // 16.
  Call(seams.LayOutSatellites, *this);
  Call(seams.LoadUserSettings, *this);

  // 17.
  if (!ConfigMode) {
    SetEnvironmentVariableA("VeskoAppWindow", nullptr);
    Call(seams.LoadPlugins, *this);
  }

  // 18.
  Call(seams.ApplyWindowsStartup, *this);
  if (UserSettings[kAlwaysOnTop] == 1)
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Call(seams.StartLockDown, *this);

  // 19.
  MonitorRect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MonitorWorkArea = forms::WorkArea();
  if (!StartStopped) {
    if (ConfigMode) {
      SetBounds(-32000, -32000, 0, 0);
    } else {
      const int choice = (Flags().IsWin95 || Flags().IsNT4) ? -1 : MonitorChoiceFromArguments(arguments_);
      bool selected = seams.SelectMonitor && choice >= 0 && seams.SelectMonitor(*this, choice);
      if (!selected && seams.SelectMonitor)
        selected = seams.SelectMonitor(*this, Settings.UseAllMonitors == 1 ? 0 : Settings.MonitorNumber);
      Call(seams.ConnectCommandChannel, *this);
      RunSplash();
      for (const auto& [name, value] : MovieStartVariables(arguments_)) Call(seams.SetMovieVariable, *this, name, value);
      Call(seams.LoadMovie, *this);
    }
  }

  // 20-21.
  Call(seams.ApplyQualityLoopAndPlay, *this);

  // 22. Before-show command. The environment for child processes is set
  // first, so that the before-show program, the first child, sees it too.
  PublishEnvironment();
  if (auto command = BeforeShowCommand(Settings.StartupLines)) {
    Call(seams.ClearCustomMenuItems, *this);
    RunLauncher(RunTimeFolder, *command, Handle());
  }

  // 23.
  Call(seams.PrepareDocking, *this);
  StartupDone = true;
  Call(seams.PluginsBeforeShow, *this);
}

void TfrmMain::CreateRunTimeFolderAndChdir(bool chosen) {
  // The folder is made whenever a main pass may write; the initial folder
  // follows the extraction mode.
  Win32RunTimeFolderSystem system;
  const ChosenRunTimeFolder folder = CreateRunTimeFolder(TempFolder(), system);
  RunTimeFolder = folder.folder;
  RunTimeTag = folder.tag;
  RunTimeFolderMutex = CreateMutexA(nullptr, FALSE, InUseMutexName(RunTimeFolder).c_str());
  if (chosen) {
    InitialFolder = RunTimeFolder;
    SetCurrentDirectoryA(RunTimeFolder.c_str());
  } else {
    InitialFolder = CurrentFolder();
  }
}

void TfrmMain::RunMainPass() {
  auto& application = forms::Application();
  Lists.ClearForMainPass();
  application.ProcessMessages();
  auto progress = std::make_unique<TfrmProgress>();
  progress->SetCaption(Settings.WindowCaption);
  progress->HandleNeeded();
  progress->SetMessage(Settings.ProgressText);
  TfrmProgress* shown = nullptr;
  if (Settings.ShowProgress == 1) {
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
    progress->Destroy();
    throw;
  }
  const bool userClosed = progress->UserClosed();
  progress->Destroy();
  if (userClosed) {
    // The person closed the progress window: end the program; the destroy
    // handler removes what was written and releases the folder.
    StartStopped = true;
  }
}

void TfrmMain::RunSplash() {
  if (Settings.SplashCommand.empty()) return;
  const std::string picture = SplashPictureName(Settings.SplashCommand);
  const std::string path = WithTrailingBackslash(RunTimeFolder) + picture;
  if (!ShowPictureWindow(path, RunTimeFolder, Settings.SplashCommand, Settings.SplashSeconds)) {
    MessageBoxA(Handle(), ("Splash Screen Image " + WithTrailingBackslash(RunTimeFolder) + picture + " not found!").c_str(),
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
  input.initialFolder = InitialFolder;
  input.mainMovieName = Lists.MainMovieName;
  input.runTimeFolder = RunTimeFolder;
  for (const auto& [name, value] : ChildEnvironment(input)) SetEnvironmentVariableA(name.c_str(), value.c_str());
}

// --- show --------------------------------------------------------------------------

void TfrmMain::FormShow() {
  if (SetupIncomplete || StartStopped) return;
  auto& application = forms::Application();
  auto& seams = Seams();

  // 1.
  if (Settings.HideTaskbarButton == 1) application.SetTaskbarButtonVisible(false);
  Call(seams.LoadUserSettings, *this);

  // 2. The cursor file.
  if (!Lists.CursorFilePath.empty() && GetFileAttributesA(Lists.CursorFilePath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (HCURSOR cursor = LoadCursorFromFileA(Lists.CursorFilePath.c_str())) {
      SetClassLongPtrA(Handle(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
      SetCursor(cursor);
    }
    DeleteFileA(Lists.CursorFilePath.c_str());
  }

  // 3. In-memory files.
  for (auto& file : Lists.InMemoryFiles) {
    if (seams.PutMemoryFile && file.stream) seams.PutMemoryFile(file.name, file.stream->Bytes());
    file.stream.reset();
  }
  Lists.InMemoryFiles.clear();
  if (seams.PutMemoryFile) {
    const std::string vars = "EnginePresent=1";
    seams.PutMemoryFile("EngineVars.txt", std::vector<std::uint8_t>(vars.begin(), vars.end()));
  }

  // 4. Configuration mode: the setup dialog opens once, a moment later.
  if (ConfigMode) {
    Timer1.OnTimer = [this] {
      Timer1.SetEnabled(false);
      if (Seams().OpenSetupDialog)
        Seams().OpenSetupDialog(*this);
      else
        PostMessageA(Handle(), WM_CLOSE, 0, 0);
    };
    Timer1.SetInterval(333);
    Timer1.SetEnabled(true);
    return;
  }

  // 5-6.
  Call(seams.StopBackgroundAudio, *this);
  if (UserSettings[kAudioMute] != 1) Call(seams.StartBackgroundAudio, *this);
  if (UserSettings[kSystemTrayIcon] == 1) Call(seams.MoveToTray, *this);
  Call(seams.UpdateDesktopShortcut, *this);

  // 7.
  MovieWidth = static_cast<int>((MovieHeader.xMax - MovieHeader.xMin) / 20);
  MovieHeight = static_cast<int>((MovieHeader.yMax - MovieHeader.yMin) / 20);
  EdgeActive = false;

  RECT bounds = BoundsRect();
  WindowSize size{bounds.right - bounds.left, bounds.bottom - bounds.top};
  if (Settings.PermanentFullScreen) {
    Settings.DisplayModeChangePending = 1;
    SetBounds(MonitorRect.left, MonitorRect.top, MonitorRect.right - MonitorRect.left,
              MonitorRect.bottom - MonitorRect.top);
  } else {
    // 8.
    if (Settings.UseCustomSize)
      size = CustomWindowSize(Settings.SizeInPercent == 1, Settings.CustomWidth, Settings.CustomHeight,
                              MonitorRect.right - MonitorRect.left, MonitorRect.bottom - MonitorRect.top);
    if (Settings.UseFrameScheme == 1 && Lists.FrameSchemeStream) Call(seams.ActivateFrameScheme, *this);
    // 9. Frame extras from the window's own style (the skinned edge sets
    // them itself when it is active).
    if (!EdgeActive) {
      RECT frame = {0, 0, MovieWidth, MovieHeight};
      AdjustWindowRect(&frame, static_cast<DWORD>(GetWindowLongA(Handle(), GWL_STYLE)), FALSE);
      FrameExtraWidth = (frame.right - frame.left) - MovieWidth;
      FrameExtraHeight = (frame.bottom - frame.top) - MovieHeight;
    }
    // 10.
    if (!Settings.UseCustomSize)
      size = WindowSize{MovieWidth + FrameExtraWidth, MovieHeight + FrameExtraHeight};
    else
      size = KeepMovieAspect(size, FrameExtraWidth, FrameExtraHeight, MovieWidth, MovieHeight);
    SetBounds(bounds.left, bounds.top, size.width, size.height);
    // 11.
    if (Settings.RememberPosition == 1) SetBounds(Settings.OffsetLeft, Settings.OffsetTop, size.width, size.height);
    // 12.
    const bool maximized = Settings.StartMaximized == 1;
    if (maximized) ShowWindow(Handle(), SW_MAXIMIZE);
    // 13. Placement area.
    PlacementArea = (UserSettings[kAlwaysOnTop] == 1 && Settings.KeepOffTaskbar == 0)
                        ? RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}
                        : forms::WorkArea();
    // 14.
    if (!maximized && Settings.RememberPosition != 1) {
      int width = size.width, height = size.height;
      const bool dockTop = Settings.VerticalPlacement == 1 && Settings.DockAllowedTop;
      const bool dockBottom = Settings.VerticalPlacement == 3 && Settings.DockAllowedBottom;
      const bool dockLeft = Settings.HorizontalPlacement == 1 && Settings.DockAllowedLeft;
      const bool dockRight = Settings.HorizontalPlacement == 3 && Settings.DockAllowedRight;
      if (dockTop || dockBottom) {
        width = PlacementArea.right - PlacementArea.left;
        height = Settings.DockThickness;
        SetBounds(PlacementArea.left, dockTop ? PlacementArea.top : PlacementArea.bottom - height, width, height);
      } else if (dockLeft || dockRight) {
        height = PlacementArea.bottom - PlacementArea.top;
        width = Settings.DockThickness;
        SetBounds(dockLeft ? PlacementArea.left : PlacementArea.right - width, PlacementArea.top, width, height);
      } else {
        const RECT& r = MonitorRect;
        const int left = PlaceCoordinate(Settings.HorizontalPlacement, Settings.OffsetLeft, r.left, r.right, width);
        const int top = PlaceCoordinate(Settings.VerticalPlacement, Settings.OffsetTop, r.top, r.bottom, height);
        SetBounds(left, top, width, height);
      }
    }
  }
  // 15-16: docking registration and the joystick belong to their parts.
  Call(seams.PrepareDocking, *this);
  // 17.
  Call(seams.SetMovieSize, *this);
  SetTimer(Handle(), kWindowTimerId, kWindowTimerMs, nullptr);
  // 18.
  if (Settings.DisplayModeChangePending == 1 && !application.IsMinimized()) {
    Settings.DisplayModeChangePending = 0;
    PostMessageA(Handle(), kFullScreenSwitch, 1, 0);
  }
}

// --- close ---------------------------------------------------------------------------

void TfrmMain::FormClose(forms::TCloseAction& action) {
  Closing = true;
  auto& seams = Seams();
  Call(seams.LeaveFullScreen, *this);
  Call(seams.SaveWindowPosition, *this);
  Call(seams.DeactivateFlashUi, *this);
  ShowCredits();
}

void TfrmMain::ShowCredits() {
  if (Settings.CreditsCommand.empty() || SetupIncomplete) return;
  ShowWindow(Handle(), SW_HIDE);
  const std::string picture = SplashPictureName(Settings.CreditsCommand);
  const std::string path = WithTrailingBackslash(RunTimeFolder) + picture;
  if (!ShowPictureWindow(path, RunTimeFolder, Settings.CreditsCommand, Settings.CreditsSeconds)) {
    MessageBoxA(Handle(), ("Credits Screen Image " + path + " not found!").c_str(), "Credits Screen Error", MB_OK);
    return;
  }
  SetForegroundWindow(Handle());
}

// --- destroy -----------------------------------------------------------------------

void TfrmMain::FormDestroy() {
  auto& seams = Seams();
  Destroying = true;
  if (Handle()) KillTimer(Handle(), kWindowTimerId);
  if (InstanceMutex) {
    CloseHandle(InstanceMutex);
    InstanceMutex = nullptr;
  }
  Call(seams.UnloadPlugins, *this);
  if (SetupIncomplete) return;
  Call(seams.RestoreDisplayMode, *this);
  if (Settings.BlockTaskSwitch == 1) Call(seams.RemoveKeyboardHook, *this);
  Call(seams.StopBackgroundAudio, *this);
  forms::Application().ProcessMessages();
  Call(seams.StopLockDown, *this);
  Call(seams.ReleaseMovieHost, *this);
  Call(seams.RemoveTrayIcon, *this);
  ReleaseRunTimeFolder();
}

void TfrmMain::ReleaseRunTimeFolder() {
  if (RunTimeFolder.empty()) return;
  Win32CleanupSystem cleanup;
  ReleaseRunTimeFiles(Lists.Cleanup, RunTimeFolder, cleanup);
  Lists.Cleanup = CleanupRecord{};
  RemoveRunTimeFolder(RunTimeFolder, ExecutableFolder(), cleanup);
  if (RunTimeFolderMutex) {
    CloseHandle(RunTimeFolderMutex);
    RunTimeFolderMutex = nullptr;
  }
  Lists.FrameSchemeStream.reset();
  RunTimeFolder.clear();
}

// --- messages ------------------------------------------------------------------------

void TfrmMain::WndProc(forms::TMessage& message) {
  switch (message.msg) {
    case WM_PAINT: {
      // Until the movie paints itself, the window shows the movie's background.
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(message.window, &ps);
      const std::uint32_t rgb = MovieHeader.backgroundColour;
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
