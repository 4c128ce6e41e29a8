// The plain forms of the projector's subsystems: each does the least that
// keeps the projector sound and says what that is. The projector composes
// one of these wherever it has no fuller subsystem.
#pragma once

#include "src/app/Subsystems.h"

namespace kestrun::app {

// No installer or download page is offered: without a usable control the
// start ends with exit code 3.
class NoInstallationRemedy final : public InstallationFallback {
 public:
  void OfferRemedy(TfrmMain&) override {}
};

// The plug-in table is not read and satellites are not laid out; prefixed
// commands reach only the projector's own command tables.
class NoPlugins final : public PluginHost {
 public:
  void LayOutSatellites(TfrmMain&) override {}
  void Load(TfrmMain&) override {}
  void BeforeShow(TfrmMain&) override {}
  void Unload(TfrmMain&) override {}
};

// The lock-down library is written to the run-time folder only when the
// settings ask for lock-down (BlockTaskSwitch or BlockScreenSaver), and is
// not loaded: no system keys are withheld, no hot keys registered.
class LockDownLibraryOnly final : public LockDown {
 public:
  bool AcceptLibrary(TfrmMain& form, const std::string& path) override;
  void Start(TfrmMain&) override {}
  void Stop(TfrmMain&) override {}
  void RemoveKeyboardHook(TfrmMain&) override {}
};

// The payload's audio file is not played.
class SilentBackground final : public BackgroundAudio {
 public:
  void Start(TfrmMain&) override {}
  void Stop(TfrmMain&) override {}
};

// No joystick is polled.
class NoJoystick final : public Joystick {
 public:
  void Start(TfrmMain&) override {}
  void Stop(TfrmMain&) override {}
};

// The window is never a desktop bar.
class NoDocking final : public Docking {
 public:
  void Prepare(TfrmMain&) override {}
};

// The frame scheme is not read: the window shows without a skin.
class BareWindow final : public Skins {
 public:
  void ActivateFrameScheme(TfrmMain&) override {}
};

// The nine user settings are the builder's defaults with the builder's locks;
// nothing is read from or written to the registry, no Run entry, no shortcut.
class BuilderUserSettings final : public UserSettingsStore {
 public:
  void Load(TfrmMain& form) override;
  void ApplyWindowsStartup(TfrmMain&) override {}
  void UpdateDesktopShortcut(TfrmMain&) override {}
};

// No notification-area icon: the window stays on the taskbar.
class NoTrayIcon final : public Tray {
 public:
  void MoveToTray(TfrmMain&) override {}
  void RemoveIcon(TfrmMain&) override {}
};

// The configuration mode has no dialog to show: it closes the projector.
class CloseInsteadOfSetup final : public SetupDialog {
 public:
  void Open(TfrmMain& form) override;
};

// The uninstall mode tells the user it is not available and removes nothing.
class UninstallUnavailable final : public Uninstaller {
 public:
  bool Confirm(const std::vector<std::string>& arguments) override;
  void Run(const std::vector<std::string>&) override {}
};

}  // namespace kestrun::app
