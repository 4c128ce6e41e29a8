// Shared bits of the forms tests: a fresh application object per case and a
// watcher thread that finds and answers a modal window of this process.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "WaitFor.h"
#include "src/forms/Application.h"

namespace forms_test {

class ScopedApplication {
 public:
  ScopedApplication() {
    kestrun::forms::TApplication::Install(&app);
    app.Initialize();
  }
  ~ScopedApplication() {
    app.DestroyForms();
    kestrun::forms::TApplication::Install(nullptr);
  }
  kestrun::forms::TApplication app;
};

struct WindowSearch {
  const char* className;
  HWND found;
};

inline BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window) && std::string(name) == search->className) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Finds a visible top-level window of this process with class `className`.
inline HWND FindOwnWindow(const char* className) {
  WindowSearch search{className, nullptr};
  EnumWindows(MatchOwnWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Runs `answer` on a second thread once a window of `className` shows up.
class ModalWatcher {
 public:
  ModalWatcher(const char* className, std::function<void(HWND)> answer)
      : thread_([this, className, answer] {
          using namespace std::chrono_literals;
          HWND window = nullptr;
          kestrun::testing::WaitFor([&] { return (window = FindOwnWindow(className)) != nullptr; }, 20s);
          if (window) {
            answer(window);
            found_ = true;
          }
        }) {}
  ~ModalWatcher() {
    if (thread_.joinable()) thread_.join();
  }
  bool Found() {
    if (thread_.joinable()) thread_.join();
    return found_;
  }

 private:
  std::atomic<bool> found_{false};
  std::thread thread_;
};

}  // namespace forms_test
