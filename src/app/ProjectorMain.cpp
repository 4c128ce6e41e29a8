// Entry point of the projector stub: decides the run mode, creates the main
// form (which runs the start-up sequence) and the identification form, and
// runs the message loop.
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "src/app/Launcher.h"
#include "src/app/LibraryPreload.h"
#include "src/app/MainForm.h"
#include "src/app/ProcessFlags.h"
#include "src/app/ProjectorLogWin32.h"
#include "src/app/StartupRules.h"
#include "src/app/VeskoID.h"
#include "src/app/wiring/Projector.h"
#include "src/forms/Application.h"

// The default terminate handler prints the exception's demangled type name
// to a console the stub does not have, and brings the whole demangler in;
// this one ends the process at once, as that one does after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

using namespace kestrun;
using namespace kestrun::app;

namespace {

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

// A handle value given in decimal; anything else closes nothing.
bool ParseHandle(const std::string& text, HANDLE& handle) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  return true;
}

int RunUninstallMode(Uninstaller& uninstaller, const std::vector<std::string>& arguments, RunMode mode) {
  if (!uninstaller.Confirm(arguments)) return 0;
  if (mode == RunMode::UninstallCloseHandles) {
    HANDLE first = nullptr, second = nullptr;
    if (arguments.size() > 3 && ParseHandle(arguments[3], first)) CloseHandle(first);
    if (arguments.size() > 4 && ParseHandle(arguments[4], second)) CloseHandle(second);
    return 0;
  }
  return uninstaller.Run(arguments);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  InitProcessFlags();
  static Win32LogSink log;
  SetLogSink(&log);
  RegisterSplashWindowClass(instance);
  const std::vector<std::string> arguments = CommandLineArguments();
  const RunMode mode = RunModeFromArguments(arguments);
  // Built before the forms and kept until they are gone: the player control
  // it owns lives as long as the process.
  wiring::Projector projector;
  if (mode == RunMode::Uninstall || mode == RunMode::UninstallCloseHandles)
    return RunUninstallMode(projector.Uninstall(), arguments, mode);

  auto& application = forms::Application();
  application.Log = [](const std::string& line) { LogLine(line); };
  wiring::InstallApplicationMessageFilter(application);
  // The loads overlap with the making of the application window, the first
  // work since the display's set-up that waits on the system rather than on
  // the loader, which every load holds.
  application.OnCreatingWindow = [] { PreloadStartupLibraries(); };
  application.Initialize();
  auto* main = application.CreateForm<TfrmMain>(arguments, projector.Parts());
  int exitCode = 0;
  if (!main->Startup.Stopped && !application.Terminated()) {
    // The form a second start finds is made once the main window shows: a
    // start meanwhile finds the instance's mutex and ends as it would.
    application.OnRunning = [&application, main] {
      auto* identification = application.CreateForm<TfrmVeskoID>();
      identification->SetCaption(main->Settings.IdentificationText.substr(0, 1024));
      identification->HandleNeeded();
    };
    if (main->Settings.StartInTray == 1 && main->UserSettings[kSystemTrayIcon] == 1 && !application.QuitRequested()) {
      application.ShowMainForm = false;
      application.Minimize();
      main->FormShow();
    }
    exitCode = application.Run();
  } else if (application.QuitRequested()) {
    exitCode = application.ExitCode();
  }
  if (exitCode != 0) LogLine("the projector ends with exit code " + std::to_string(exitCode));
  application.DestroyForms();
  return exitCode;
}
