/*
 * Creates the application window, takes ownership of forms, pumps messages and tears the forms
 * down again. Initialize comes before any form, and Run follows once the forms exist. Two flags
 * stop the loop: terminated_, set by Terminate or a retrieved WM_QUIT, and quitRequested_, whose
 * exit code outranks that of a WM_QUIT. Standard exceptions caught here end in the message box of
 * HandleException.
 */
#include "src/forms/Application.h"

#include "src/forms/Form.h"

namespace kestrun::forms {

namespace {
TApplication* g_installed = nullptr;
}

TApplication& Application() {
  static TApplication application;
  return g_installed ? *g_installed : application;
}

// Keeps a bare pointer and takes no ownership, so pass nullptr before the installed object dies.
void TApplication::Install(TApplication* application) { g_installed = application; }

void HandleApplicationException(const std::exception& error) { Application().HandleException(error); }

void TApplicationWindow::CreateParams(TCreateParams& params) {
  params.className = "TApplication";
  params.style = WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
  params.exStyle = 0;
  // Zero-sized in the middle of the screen: it exists for its taskbar button.
  params.x = GetSystemMetrics(SM_CXSCREEN) / 2;
  params.y = GetSystemMetrics(SM_CYSCREEN) / 2;
  params.width = 0;
  params.height = 0;
  params.icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
}

void TApplicationWindow::WndProc(TMessage& message) {
  switch (message.msg) {
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a WM_SYSCOMMAND wParam internally, so they are masked
      // off before comparing. The handled commands return early, which keeps the default procedure
      // from acting on them as well.
      switch (message.wParam & 0xFFF0) {
        case SC_MINIMIZE:
          Application().Minimize();
          return;
        case SC_RESTORE:
          Application().Restore();
          return;
        case SC_CLOSE:
          if (auto* main = Application().MainForm()) main->Close();
          return;
      }
      break;
    // Closing this window means closing the main form. The message stops here even when there is
    // none, so the application window is not destroyed by it.
    case WM_CLOSE:
      if (auto* main = Application().MainForm()) main->Close();
      return;
  }
  TWinControl::WndProc(message);
}

TApplication::~TApplication() {
  // Forms go first, because Windows destroys owned windows together with their owner, which would
  // happen before the forms ran their own Destroy.
  DestroyForms();
  window_.DestroyHandle();
}

void TApplication::Initialize() {
  if (title_.empty()) {
    // Until a title is set, the program's file name without its extension.
    char path[MAX_PATH * 2] = {};
    std::string name(path, GetModuleFileNameA(nullptr, path, sizeof path));
    // "C:\Show\Demo.exe" becomes "Demo". Without a separator, npos + 1 wraps to 0 and the whole
    // name stays.
    name = name.substr(name.find_last_of("\\/") + 1);
    title_ = name.substr(0, name.rfind('.'));
  }
  window_.OnCreating = OnCreatingWindow;
  window_.HandleNeeded();
  // The hook is lent for this one creation only; creating the window again later does not run it.
  window_.OnCreating = nullptr;
  if (!title_.empty()) SetWindowTextA(window_.Handle(), title_.c_str());
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  // Set before the window is made, so code running during creation already finds the main form.
  if (!mainForm_) mainForm_ = raw;
  try {
    raw->HandleNeeded();
  } catch (const std::exception& error) {
    HandleException(error);
    // The form stays in the list without its creation handler having run, and Run then skips both
    // showing and looping.
    Terminate();
    return;
  }
  try {
    raw->FormCreate();
  } catch (const std::exception& error) {
    HandleException(error);
  }
}

int TApplication::Run() {
  if (!terminated_ && !quitRequested_ && ShowMainForm && mainForm_) {
    // The button's window is as dear to show as the main window under some
    // systems; the person starting the program waits for the main one.
    taskbarButtonPending_ = true;
    // A show handler that calls SetTaskbarButtonVisible clears the pending flag, and its choice
    // then stands instead of the default below.
    mainForm_->Show();
    if (taskbarButtonPending_) SetTaskbarButtonVisible(true);
    taskbarButtonPending_ = false;
  }
  if (OnRunning && !terminated_ && !quitRequested_) {
    try {
      OnRunning();
    } catch (const std::exception& error) {
      HandleException(error);
    }
  }
  MSG msg;
  int failuresInARow = 0;
  while (!terminated_ && !quitRequested_) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // GetMessage returns 0 for WM_QUIT, whose wParam carries the exit code. A code from
    // RequestQuit is kept.
    if (got == 0) {
      terminated_ = true;
      if (!quitRequested_) exitCode_ = static_cast<int>(msg.wParam);
      break;
    }
    if (got == -1) {
      // An error is not a quit: what another program sends must not end the
      // run. Only a loop that keeps failing ends, and never with success.
      const DWORD error = GetLastError();
      if (Log) Log("GetMessage failed (error " + std::to_string(error) + "); the message loop goes on");
      // Any retrieved message resets the count: 99 failures and one message start again from zero,
      // while the hundredth in a row ends the run.
      if (++failuresInARow >= kMessageLoopFailuresInARow) {
        if (Log) Log("the message loop failed " + std::to_string(failuresInARow) + " times in a row; ending");
        terminated_ = true;
        if (!quitRequested_) exitCode_ = kExitMessageLoopFailed;
        break;
      }
      continue;
    }
    failuresInARow = 0;
    if (FilterMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // Terminate posted a quit message that the loop no longer needs; leaving it
  // would end the first modal loop of the close-down (a message box) at once.
  while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  return exitCode_;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  if (window_.Handle()) SetWindowTextA(window_.Handle(), title.c_str());
}

void TApplication::Minimize() {
  // An already minimised window returns here, so OnMinimize does not run twice for one change.
  if (!window_.Handle() || IsIconic(window_.Handle())) return;
  // Hiding the owned forms first keeps them from lingering as a minimised
  // application is restored later.
  ShowOwnedPopups(window_.Handle(), FALSE);
  ShowWindow(window_.Handle(), SW_MINIMIZE);
  if (OnMinimize) OnMinimize();
}

void TApplication::Restore() {
  if (!window_.Handle()) return;
  // The owned forms come back only after their owner is restored, the reverse of Minimize.
  // OnRestore runs even if nothing was minimised.
  if (IsIconic(window_.Handle())) ShowWindow(window_.Handle(), SW_RESTORE);
  ShowOwnedPopups(window_.Handle(), TRUE);
  BringToFront();
  if (OnRestore) OnRestore();
}

bool TApplication::IsMinimized() const { return window_.Handle() && IsIconic(window_.Handle()); }

void TApplication::BringToFront() {
  HWND target = mainForm_ && mainForm_->Handle() ? mainForm_->Handle() : window_.Handle();
  if (!target) return;
  // A visible popup that was last active, such as a message box, takes precedence over the main
  // form.
  HWND popup = GetLastActivePopup(window_.Handle());
  if (popup && popup != window_.Handle() && IsWindowVisible(popup)) target = popup;
  SetForegroundWindow(target);
}

void TApplication::SetTaskbarButtonVisible(bool visible) {
  // Cleared even before a window exists, since any call counts as the decision Run would otherwise
  // make itself.
  taskbarButtonPending_ = false;
  if (!window_.Handle()) return;
  if (visible)
    SetWindowPos(window_.Handle(), nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  else
    ShowWindow(window_.Handle(), SW_HIDE);
}

void TApplication::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  // The posted quit wakes a waiting GetMessage and also reaches a nested loop.
  PostQuitMessage(0);
}

void TApplication::RequestQuit(int exitCode) {
  if (quitRequested_) return;
  quitRequested_ = true;
  exitCode_ = exitCode;
  // Wake a loop that is waiting for a message.
  if (window_.Handle()) PostMessageA(window_.Handle(), WM_NULL, 0, 0);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message has been removed from the queue, so the flag must carry it to the loop in
    // Run.
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      if (!quitRequested_) exitCode_ = static_cast<int>(msg.wParam);
      return;
    }
    if (FilterMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool TApplication::FilterMessage(MSG& message) {
  if (!OnMessage) return false;
  bool handled = false;
  try {
    OnMessage(message, handled);
  } catch (const std::exception& error) {
    HandleException(error);
    return true;
  }
  return handled;
}

void TApplication::HandleException(const std::exception& error) {
  // A hidden main form is passed over as owner in favour of the application window.
  HWND owner = mainForm_ && mainForm_->Handle() && IsWindowVisible(mainForm_->Handle()) ? mainForm_->Handle()
                                                                                          : window_.Handle();
  MessageBoxA(owner, error.what(), title_.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    // The form leaves the list and mainForm_ before Destroy runs, so a handler that calls back in
    // finds neither. An exception is reported and the remaining forms are still destroyed.
    std::unique_ptr<TForm> form = std::move(forms_.back());
    forms_.pop_back();
    if (form.get() == mainForm_) mainForm_ = nullptr;
    try {
      form->Destroy();
    } catch (const std::exception& error) {
      HandleException(error);
    }
  }
}

}  // namespace kestrun::forms
