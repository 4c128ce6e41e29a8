// A top-level form: a window owned by the application window, with the
// creation-parameters step (CreateParams) and the handlers of its life:
// create, show, close query, close and destroy.
#pragma once

#include <string>

#include "src/forms/WinControl.h"

namespace kestrun::forms {

enum class TCloseAction { None, Hide, Free, Minimize };

// Modal results (the dialog command ids of the system).
enum TModalResult : int {
  mrNone = 0,
  mrOk = IDOK,
  mrCancel = IDCANCEL,
  mrAbort = IDABORT,
  mrRetry = IDRETRY,
  mrIgnore = IDIGNORE,
  mrYes = IDYES,
  mrNo = IDNO,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14,
};

class TForm : public TWinControl {
 public:
  explicit TForm(std::string className);
  ~TForm() override;

  // Makes the form visible; its show handler runs first each time it goes
  // from hidden to visible.
  void Show();
  void Hide();
  // Runs the close query and close handlers; closing the main form ends the
  // application's message loop.
  void Close();
  // Shows the form modally (other windows of the thread disabled) until
  // ModalResult is set; returns it.
  int ShowModal();
  int ModalResult = mrNone;

  bool Closing() const { return closing_; }

  // Life-cycle handlers, called by the application object and by the form.
  virtual void FormCreate() {}
  virtual void FormShow() {}
  virtual void FormCloseQuery(bool& canClose) {}
  virtual void FormClose(TCloseAction& action) {}
  virtual void FormDestroy() {}

  // Runs the destroy handler once and destroys the window.
  void Destroy();

 protected:
  void CreateParams(TCreateParams& params) override;
  void WndProc(TMessage& message) override;

 private:
  std::string className_;
  bool closing_ = false;
  bool destroyed_ = false;
};

}  // namespace kestrun::forms
