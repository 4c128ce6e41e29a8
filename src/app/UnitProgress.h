// TfrmProgress: the progress window of the main extraction. A red message,
// a progress bar for the session, and over the message a panel holding the
// same text in the normal colour whose width follows the current file, so the
// message changes colour from left to right as a file is written.
#pragma once

#include <string>

#include "src/forms/Controls.h"
#include "src/forms/Form.h"

namespace kestrun::app {

class TfrmProgress : public forms::TForm {
 public:
  TfrmProgress();
  ~TfrmProgress() override;

  void SetMessage(const std::string& text);
  void SetFilePercentage(int percentage, unsigned long fileSize);
  void SetSessionPercentage(int percentage);

  // The person closed the window while files were being extracted.
  bool UserClosed() const { return userClosed_; }

  int PanelWidth() const { return panel_.Width(); }
  int ContentWidth() const { return contentWidth_; }
  int BarPosition() const { return bar_.Position(); }

  void FormClose(forms::TCloseAction& action) override;

 protected:
  void CreateParams(forms::TCreateParams& params) override;
  void CreateWnd() override;

 private:
  forms::TLabel redLabel_;
  forms::TProgressBar bar_;
  forms::TPanel panel_;
  forms::TLabel normalLabel_;
  HFONT font_ = nullptr;
  int contentWidth_ = 408;
  bool userClosed_ = false;
};

}  // namespace kestrun::app
