// The main window as other code and other programs see it: its class name,
// the private messages it understands, its timers. One place, so the form,
// the shell, the movie host and the tests agree. Portable: no platform header.
#pragma once

#include <cstdint>

namespace kestrun::shell {

inline constexpr char kMainWindowClassName[] = "V_Kestrun main";

// Private messages of the main window and their meaning.
namespace message {
inline constexpr std::uint32_t InvalidateNotification = 0x0401;  // from the movie's windowless site
inline constexpr std::uint32_t InvalidateWakeUp = 0x0402;        // posted to itself; only wakes the loop
inline constexpr std::uint32_t CloseRequest = 0x040C;            // from other programs (WParam 0)
inline constexpr std::uint32_t TrayNotification = 0x041E;
inline constexpr std::uint32_t WindowHandleQuery = 0x0423;       // from other programs
inline constexpr std::uint32_t DockingCallback = 0x0464;
inline constexpr std::uint32_t MaximizeButtonPicture = 0x0465;
inline constexpr std::uint32_t ReactivateMovie = 0x0476;
inline constexpr std::uint32_t AliveQuery = 0x0477;              // from other programs
inline constexpr std::uint32_t FullScreen = 0x0478;
inline constexpr std::uint32_t BackgroundAudioRepeat = 0x0479;
inline constexpr std::uint32_t EmptyClipboardRequest = 0x047A;
inline constexpr std::uint32_t RestoreAndActivate = 0x047B;
inline constexpr std::uint32_t PendingMove = 0x047C;
inline constexpr std::uint32_t AfterShow = 0x047D;
inline constexpr std::uint32_t Maximized = 0x047E;
inline constexpr std::uint32_t KeyPress = 0x047F;                // from other programs
inline constexpr std::uint32_t DialogKey = 0xB005;               // the forms layer's dialog-key query
// The application window's taskbar-menu request, asked for again when it
// arrives while the window is being re-shaped.
inline constexpr std::uint32_t TaskbarMenuRequest = 0x0313;
}  // namespace message

// The window timer: one movement step, one drag step, full-screen pointer feeding.
inline constexpr std::uintptr_t kWindowTimerId = 1231;
inline constexpr std::uint32_t kWindowTimerMs = 40;

// Window-menu commands (WM_COMMAND with LParam 0), from the tray menu, the
// player's own menu and the "minimize" command.
namespace menu_command {
inline constexpr std::uint32_t AlwaysOnTop = 135, Sound = 136, WindowsStartup = 137, Midi = 138;
inline constexpr std::uint32_t RestoreFromTray = 140, Close = 141, Minimize = 142, Setup = 143, Maximize = 144;
}  // namespace menu_command

}  // namespace kestrun::shell
