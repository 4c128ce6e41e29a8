// TfrmMain: the projector's main form. Its creation-parameters step reads the
// payload's settings record and movie into memory; its creation handler runs
// the ordered start-up steps; its show, close and destroy handlers frame the
// visible life of the window and clean up after it.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/Libshare/PWXExeAppender.h"
#include "src/Libshare/Streams.h"
#include "src/app/PayloadRouter.h"
#include "src/app/StartupError.h"
#include "src/app/Subsystems.h"
#include "src/settings/SettingsRecord.h"
#include "src/forms/Controls.h"
#include "src/forms/Form.h"
#include "src/forms/Timer.h"
#include "src/host/MovieHeader.h"
#include "src/shell/DisplayMode.h"
#include "src/shell/MainWindowContract.h"

namespace kestrun::app {

class TfrmProgress;

// The nine user settings, in their fixed order.
enum UserSettingIndex {
  kMouseInteraction, kKeyboardInteraction, kDisplayRight, kMute, kAudioMute,
  kDesktopIcon, kSystemTrayIcon, kAlwaysOnTop, kWindowsStartup, kUserSettingCount
};

class TfrmMain : public forms::TForm {
 public:
  TfrmMain(std::vector<std::string> arguments, Subsystems subsystems);
  ~TfrmMain() override;

  void FormCreate() override;
  void FormShow() override;
  void FormClose(forms::TCloseAction& action) override;
  void FormDestroy() override;

  const std::vector<std::string>& Arguments() const { return arguments_; }

  // Where the start-up sequence stands.
  struct StartupState {
    bool Stopped = false;          // stopped quietly or on an error; later steps are not run
    bool SetupIncomplete = false;  // quitting before anything was shown (exit codes 2 and 3, password)
    bool ConfigMode = false;       // "/C": the setup dialog alone
    bool Done = false;
    bool Closing = false;
    bool Destroying = false;
  };
  // The main movie, from the payload until the control holds it.
  struct MovieSource {
    std::unique_ptr<TMemoryStream> Stream;  // 8 reserved bytes, then the movie
    host::MovieHeaderInfo Header;
    float FrameRate = 12.0f;
  };
  // The run-time folder and the process's named objects.
  struct RunTimeState {
    std::string Folder;  // without trailing "\"; empty when none was created
    std::string Tag;
    std::string InitialFolder;
    HANDLE FolderMutex = nullptr;
    HANDLE InstanceMutex = nullptr;
  };
  // The movie's size inside the window and the screens around it.
  struct WindowGeometry {
    int MovieWidth = 0;
    int MovieHeight = 0;
    int FrameExtraWidth = 0;
    int FrameExtraHeight = 0;
    RECT VirtualDesktop{};
    RECT MonitorRect{};  // the chosen monitor
    RECT MonitorWorkArea{};
    RECT PlacementArea{};
    bool EdgeActive = false;  // the skinned edge dresses the window
  };

  StartupState Startup;
  settings::ProjectorSettings Settings;
  std::array<int, kUserSettingCount> UserSettings{};
  std::unique_ptr<TMemoryStream> SettingsStream;
  MovieSource Movie;
  PayloadLists Lists;
  RunTimeState RunTime;
  WindowGeometry Geometry;
  // Fixed for the life of the window when its creation parameters are made.
  shell::DisplayMode Display = shell::DisplayMode::Region;
  // Set by the window shell while the shaped window is being re-shaped.
  bool Reshaping = false;

  forms::TPopupMenu PopupMenu1;
  forms::TTimer Timer1;  // configuration mode: opens the setup dialog once

  // Runs one extraction pass of the payload with the router.
  void RunExtraction(ExtractionPass pass, TfrmProgress* progress = nullptr);
  // The first extraction's error, when there was one.
  const std::string& FirstExtractionError() const { return firstExtractionError_; }

 protected:
  void CreateParams(forms::TCreateParams& params) override;
  void WndProc(forms::TMessage& message) override;

 private:
  void RunCreationSteps();
  void CreateRunTimeFolderAndChdir(bool chosen);
  void RunMainPass();
  void PublishEnvironment();
  void RunSplash();
  void ShowCredits();
  std::function<void()> EmptyCustomMenuItems();
  void ReleaseRunTimeFolder();
  PayloadRouter& Router();

  std::vector<std::string> arguments_;
  Subsystems subsystems_;
  std::string firstExtractionError_;
  bool firstCreation_ = true;
  std::unique_ptr<PayloadRouter> router_;
  forms::WindowProcFn applicationPrevious_;
};

}  // namespace kestrun::app
