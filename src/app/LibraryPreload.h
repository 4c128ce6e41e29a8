// Libraries the start-up loads on its way to the main window (COM, the
// registered player control, the real functions behind the player's import
// redirections, the background audio, the desktop shortcut) are loaded ahead
// on a thread of their own while the main thread makes the application
// window. Every load holds the loader's lock, which the main thread also
// takes for resources and its own loads, so the thread starts once the
// display is set up and the window's class registered. The main thread's
// loads then find them in place. Nothing depends on the thread finishing.
#pragma once

namespace kestrun::app {

void PreloadStartupLibraries();

}  // namespace kestrun::app
