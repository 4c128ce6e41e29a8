// The application object: the hidden application window that owns the
// taskbar button, the message loop, the show-main-form flag, minimize and
// restore, the default exception report and the end of the run.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/forms/WinControl.h"

namespace kestrun::forms {

class TForm;

// The exit code of a run whose message loop could no longer retrieve
// messages (GetMessage failing again and again): never 0, which is success.
inline constexpr int kExitMessageLoopFailed = 4;
// How many failures in a row, with no message retrieved in between, end the
// loop. One failure alone (GetMessage answers -1 when another program sends
// a WM_COPYDATA too large to deliver) is no reason to end.
inline constexpr int kMessageLoopFailuresInARow = 100;

// The hidden, zero-sized top-level window every form is owned by; its
// procedure can be filtered like any other (WindowProc).
class TApplicationWindow : public TWinControl {
 public:
  // Runs once the window's class is registered, right before it is made.
  std::function<void()> OnCreating;

 protected:
  void CreateParams(TCreateParams& params) override;
  void WndProc(TMessage& message) override;
  void CreatingWindow() override {
    if (OnCreating) OnCreating();
  }
};

class TApplication {
 public:
  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // Creates the application window; call once before any form. OnCreatingWindow
  // runs once its class is registered, right before the window is made.
  void Initialize();
  std::function<void()> OnCreatingWindow;

  // Creates a form owned by the application: its window is created (which runs
  // its creation-parameters step), then its creation handler. The first form
  // created becomes the main form. An exception while the window is created is
  // reported and ends the run; one in the creation handler is reported.
  template <class T, class... Args>
  T* CreateForm(Args&&... args) {
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = form.get();
    AdoptForm(std::move(form));
    return raw;
  }

  // Shows the main form (when ShowMainForm) and then its taskbar button, runs
  // OnRunning once, then the message loop until the main form closes,
  // Terminate or a quit request. Returns the exit code.
  int Run();

  bool ShowMainForm = true;
  // What waits until the main window is on the screen.
  std::function<void()> OnRunning;

  HWND Handle() const { return window_.Handle(); }
  TApplicationWindow& Window() { return window_; }
  TForm* MainForm() const { return mainForm_; }

  void SetTitle(const std::string& title);
  std::string Title() const { return title_; }

  // Minimize and Restore run OnMinimize / OnRestore after the change.
  void Minimize();
  void Restore();
  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;
  bool IsMinimized() const;
  void BringToFront();
  // Hides or shows the application window and with it the taskbar button.
  void SetTaskbarButtonVisible(bool visible);

  // Ends the message loop (exit code 0 unless a quit request came first).
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Ends the message loop as soon as it runs, with `exitCode`. The first
  // request's code is kept; later ones do not change it.
  void RequestQuit(int exitCode);
  bool QuitRequested() const { return quitRequested_; }
  int ExitCode() const { return exitCode_; }

  // Dispatches every waiting message (a WM_QUIT ends the run).
  void ProcessMessages();

  // The application-wide message filter: every message a loop of the
  // application retrieves (Run, ProcessMessages, a form's modal loop) is
  // given to it before it is translated or dispatched; setting `handled`
  // drops the message. WM_QUIT is not given to it.
  using MessageFilter = std::function<void(MSG& message, bool& handled)>;
  MessageFilter OnMessage;

  // Runs OnMessage over `message`; true when it handled (drops) it. An
  // exception from the filter is reported and drops the message.
  bool FilterMessage(MSG& message);

  // Where the layer's own troubles go (the projector's log); may be empty.
  std::function<void(const std::string& line)> Log;

  // The default report: a message box with the exception's text.
  void HandleException(const std::exception& error);

  // Destroys every form, last created first (each runs its destroy handler).
  void DestroyForms();

  // Makes `application` the one Application() returns (nullptr: the
  // process's own); tests use a fresh object per case.
  static void Install(TApplication* application);

 private:
  void AdoptForm(std::unique_ptr<TForm> form);

  TApplicationWindow window_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  std::string title_;
  bool terminated_ = false;
  bool quitRequested_ = false;
  // Run shows the taskbar button after the main window unless the main
  // form's show handler decided about it first.
  bool taskbarButtonPending_ = false;
  int exitCode_ = 0;
};

// The process's application object.
TApplication& Application();

// Used by window procedures of the layer: report through the application.
void HandleApplicationException(const std::exception& error);

}  // namespace kestrun::forms
