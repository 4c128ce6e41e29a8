// The remedies start-up offers when no usable player control can be created:
// the player control the payload carries, loaded from a temporary copy and
// made available to this process alone (no registry entry, no elevation); or,
// for a payload without one, the payload's installer or the download page,
// as the settings choose, and a message when they offer neither.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>

#include "src/app/Subsystems.h"

namespace kestrun::host::install {

class PlayerInstallation final : public app::InstallationFallback {
 public:
  explicit PlayerInstallation(app::MovieHost& movieHost) : movieHost_(movieHost) {}
  PlayerInstallation(const PlayerInstallation&) = delete;
  PlayerInstallation& operator=(const PlayerInstallation&) = delete;

  void OfferRemedy(app::TfrmMain& form) override;

  // Where the payload's control was loaded from; empty when it was not.
  const std::string& LoadedControlPath() const { return loadedPath_; }

 private:
  bool LoadPayloadControl(app::TfrmMain& form);
  void OfferPayloadInstaller(app::TfrmMain& form);
  void OfferDownloadPage(app::TfrmMain& form);
  bool Confirmed(app::TfrmMain& form, const std::string& prompt);
  bool ControlReady(app::TfrmMain& form);

  app::MovieHost& movieHost_;
  // The library and its class object stay for the life of the process, like
  // the control made from them.
  HMODULE library_ = nullptr;
  DWORD classRegistration_ = 0;
  std::string loadedPath_;
};

// Runs `file` through the shell and waits for it to end, letting the
// application's messages run; its exit code, or -1 when it could not be
// started or its exit code cannot be read.
int RunAndWait(const std::string& file, const std::string& parameters, int showCommand);

// Waits `milliseconds` while the application's messages run.
void WaitProcessingMessages(DWORD milliseconds);

}  // namespace kestrun::host::install
