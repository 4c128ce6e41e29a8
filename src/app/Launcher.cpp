#include "src/app/Launcher.h"

#include <cstdio>

#include "src/app/GuardedCall.h"
#include "src/app/ProjectorLog.h"
#include "src/app/StartupRules.h"
#include "src/forms/Application.h"

namespace kestrun::app {

namespace {

constexpr char kBitmapProperty[] = "KestrunSplashBitmap";

LRESULT CALLBACK SplashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    if (auto bitmap = static_cast<HBITMAP>(GetPropA(window, kBitmapProperty))) {
      HDC dc = reinterpret_cast<HDC>(wParam);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, bitmap);
      BITMAP info = {};
      GetObjectA(bitmap, sizeof info, &info);
      BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
    return 1;
  }
  if (message == WM_NCDESTROY) RemovePropA(window, kBitmapProperty);
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

using BeforeShowFunction = void(WINAPI*)(char* scratch, HWND target, const char* arguments);

struct BeforeShowCall {
  BeforeShowFunction function;
  char* scratch;
  HWND target;
  const char* arguments;
};

void CallBeforeShow(void* context) {
  auto* call = static_cast<BeforeShowCall*>(context);
  try {
    call->function(call->scratch, call->target, call->arguments);
  } catch (...) {
    // A launcher's own failure is none of the projector's business.
  }
}

}  // namespace

bool RegisterSplashWindowClass(HINSTANCE instance) {
  WNDCLASSA wc = {};
  wc.style = CS_CLASSDC;
  wc.lpfnWndProc = SplashWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kSplashWindowClass;
  return RegisterClassA(&wc) != 0;
}

void RunLauncher(const std::string& runTimeFolder, const std::string& text, HWND target,
                 const std::function<void()>& beforeRun) {
  if (beforeRun) beforeRun();
  const LaunchCommand command = ParseLaunchCommand(text);
  const std::string path = WithSlash(runTimeFolder) + command.file;
  if (command.kind == LaunchKind::Library) {
    HMODULE library = LoadLibraryA(path.c_str());
    if (!library) return;
    if (auto beforeShow = reinterpret_cast<BeforeShowFunction>(GetProcAddress(library, "BeforeShow"))) {
      char scratch[256] = {};
      BeforeShowCall call{beforeShow, scratch, target, command.arguments.c_str()};
      DWORD code = 0;
      if (!CallGuarded(CallBeforeShow, &call, &code)) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
        LogLine("launcher \"" + path + "\" raised exception " + text + " in BeforeShow; start-up goes on");
      }
    }
    FreeLibrary(library);
  } else if (command.kind == LaunchKind::Program) {
    const std::string commandLine = LauncherCommandLine(path, command.arguments);
    const UINT started = WinExec(commandLine.c_str(), SW_SHOWNORMAL);
    if (started <= 31) LogLine("launcher program \"" + path + "\" did not start (" + std::to_string(started) + ")");
  }
}

bool ShowPictureWindow(const std::string& bitmapPath, const std::string& runTimeFolder,
                       const std::string& definition, int seconds, const std::function<void()>& beforeRun) {
  if (GetFileAttributesA(bitmapPath.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  auto bitmap = static_cast<HBITMAP>(LoadImageA(nullptr, bitmapPath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  BITMAP info = {};
  if (bitmap) GetObjectA(bitmap, sizeof info, &info);
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  const int width = info.bmWidth;
  const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE | WS_EX_TOPMOST, kSplashWindowClass, "", WS_POPUP,
                                desktop.left + (desktop.right - desktop.left - width) / 2,
                                desktop.top + (desktop.bottom - desktop.top - height) / 2, width, height, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) {
    if (bitmap) SetPropA(window, kBitmapProperty, bitmap);
    RunLauncher(runTimeFolder, definition, window, beforeRun);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    for (int step = 0; step < seconds * 10; ++step) {
      forms::Application().ProcessMessages();
      Sleep(100);
    }
    DestroyWindow(window);
  }
  if (bitmap) DeleteObject(bitmap);
  return true;
}

}  // namespace kestrun::app
