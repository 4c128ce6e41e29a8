// Joins the start-up sequence to the real subsystems: fills the seams of
// StartupSeams.h with the Flash control host, the import redirections and
// in-memory files, the painter of the windowless movie, the main window's
// message handling and the command channel.
//
// What each seam does here:
//   CreateFlashControl        control by class id; its major version must
//                             reach the movie's SWF version
//   InstallImportRedirections the player module's imports, the drawing
//                             fix-ups, the layered style in per-pixel mode
//   PrepareFlashControl       attach windowed, key colour, message filter,
//                             the main window procedure (MainWindowMessages)
//   ConnectCommandChannel     FSCommand -> CommandChannel over the main
//                             window, the registry and the in-memory files
//   SetMovieVariable          the control's SetVariable
//   LoadMovie                 from the movie stream, then windowless
//   ApplyQualityLoopAndPlay   quality, loop, play
//   SetMovieSize              movie control to the window, drawing buffer
//   PutMemoryFile             the process-wide in-memory file table
//   PluginsBeforeShow         (after any earlier handler) painting enabled
//   ReleaseMovieHost          the painter and the window procedure released
//
// The application's message filter (forms::TApplication::OnMessage) is set
// to the main window's application-wide filter: WM_KEYDOWN and WM_KEYUP
// without a virtual key never reach a window.
//
// The Flash control itself stays alive until the process ends.
#pragma once

namespace kestrun::app::wiring {

// Fills the process's seams and sets the application's message filter (on
// the application object Application() returns now). Call once, before the
// main form is created.
void InstallProjectorWiring();

}  // namespace kestrun::app::wiring
