// The places where the start-up, show and close sequences hand work to the
// movie host, the command interface, the window shell, the desktop
// integration and the uninstall mode. Each seam is a plain function slot;
// until its owner fills it, it does nothing (or the least that keeps the
// sequence sound, as noted). The main form calls them in its fixed order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrun::app {

class TfrmMain;

struct StartupSeams {
  using Step = std::function<void(TfrmMain&)>;

  // --- movie host ---------------------------------------------------------
  // Creates the Flash control; true when one exists that can play the movie.
  // Default: a control of the Flash class id can be created at all.
  std::function<bool(TfrmMain&)> CreateFlashControl;
  // Offers the installer or the download page when there is no control.
  Step OfferFlashRemedy;
  Step InstallImportRedirections;  // and the drawing capture
  Step PrepareFlashControl;        // window mode, parent, menu, colour key
  std::function<void(TfrmMain&, const std::string& name, const std::string& value)> SetMovieVariable;
  Step LoadMovie;                  // from the movie stream, sampling the background
  Step ApplyQualityLoopAndPlay;
  Step SetMovieSize;               // the control to the inner rectangle
  Step DeactivateFlashUi;          // at close
  Step ReleaseMovieHost;           // memory blocks and bitmaps at destroy
  std::function<bool(TfrmMain&, const std::string& path)> AcceptLockDownLibrary;
  Step StartLockDown;
  Step StopLockDown;
  Step StartBackgroundAudio;
  Step StopBackgroundAudio;
  std::function<void(const std::string& name, const std::vector<std::uint8_t>& bytes)> PutMemoryFile;

  // --- command interface ----------------------------------------------------
  Step LayOutSatellites;
  Step LoadPlugins;
  Step UnloadPlugins;
  Step PluginsBeforeShow;
  Step ConnectCommandChannel;
  Step ClearCustomMenuItems;

  // --- window shell -------------------------------------------------------------
  // Returns false when the monitor cannot be chosen.
  std::function<bool(TfrmMain&, int choice)> SelectMonitor;
  Step PrepareDocking;
  Step ActivateFrameScheme;  // frame scheme, title buttons, icon and caption label
  Step LeaveFullScreen;
  Step SaveWindowPosition;
  Step RestoreDisplayMode;
  Step RemoveKeyboardHook;

  // --- desktop integration ------------------------------------------------------
  // Loads the nine user settings; default: the record's defaults, with the
  // builder's locks applied.
  Step LoadUserSettings;
  Step ApplyWindowsStartup;
  Step MoveToTray;
  Step RemoveTrayIcon;
  Step UpdateDesktopShortcut;
  Step OpenSetupDialog;  // configuration mode; default: close the projector

  // --- uninstall mode -------------------------------------------------------------
  // The confirmation; true when answered with Yes.
  std::function<bool(const std::vector<std::string>& arguments)> ConfirmUninstall;
  std::function<void(const std::vector<std::string>& arguments)> RunUninstall;
};

// The process's seams, with their defaults.
StartupSeams& Seams();

}  // namespace kestrun::app
