// The launcher of the before-show command, the splash and the credits, and
// the splash window class "TWP_SPLASHWINDOW".
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kestrun::app {

inline constexpr char kSplashWindowClass[] = "TWP_SPLASHWINDOW";

// Registers the splash class (CS_CLASSDC, no icon, cursor, brush or menu).
bool RegisterSplashWindowClass(HINSTANCE instance);

// The first word of `text` names a file in `runTimeFolder`: a ".dll" gets its
// "BeforeShow" export called (scratch buffer, `target`, the rest of the text)
// and is unloaded again; an ".exe" is started with the rest as arguments.
// `beforeRun` is called first: a launcher empties the movie's custom menu
// items before it runs.
void RunLauncher(const std::string& runTimeFolder, const std::string& text, HWND target,
                 const std::function<void()>& beforeRun = {});

// Shows `bitmapPath` in a splash window centred on the desktop, runs the
// launcher for it with `definition`, waits `seconds` x 10 steps of 100 ms with
// the queue running, then removes it. Returns false when the picture is missing.
bool ShowPictureWindow(const std::string& bitmapPath, const std::string& runTimeFolder,
                       const std::string& definition, int seconds, const std::function<void()>& beforeRun = {});

}  // namespace kestrun::app
