// Instance identification: the named mutex, the hidden form TfrmVeskoID that
// a second start finds by class and caption, and the wake-up it sends.
#pragma once

#include <windows.h>

#include <string>

#include "src/forms/Form.h"

namespace kestrun::app {

inline constexpr char kIdentificationFormClass[] = "TfrmVeskoID";

class TfrmVeskoID : public forms::TForm {
 public:
  TfrmVeskoID();

 protected:
  void CreateParams(forms::TCreateParams& params) override;
  void WndProc(forms::TMessage& message) override;
};

// A mutex of that name exists (opened with full access, closed at once).
bool IsInstanceRunning(const std::string& identification);
// Creates the mutex, owned by this instance; the caller keeps the handle.
HANDLE ClaimInstance(const std::string& identification);
// Finds the running instance's hidden form, lets it take the foreground and
// posts WM_USER to it. Returns whether a window was found.
bool WakeRunningInstance(const std::string& identification);

}  // namespace kestrun::app
