// Message dialogs: a form with an icon, a text and a row of buttons. Each
// button carries its name ("Yes", "No", "OK", "Cancel", ...) so a caller can
// find it and give it another caption before showing the dialog.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "src/forms/Controls.h"
#include "src/forms/Form.h"

namespace kestrun::forms {

enum class TMsgDlgType { Warning, Error, Information, Confirmation, Custom };

enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
};

class TMessageForm : public TForm {
 public:
  TMessageForm(const std::string& text, TMsgDlgType type, unsigned buttons);
  ~TMessageForm() override;

  // The button of that name ("Yes", "No", "OK", "Cancel", "Abort", "Retry",
  // "Ignore", "All", "NoToAll", "YesToAll"), or nullptr.
  TButton* FindButton(const std::string& name);
  const std::vector<std::unique_ptr<TButton>>& Buttons() const { return buttons_; }
  TLabel& Message() { return message_; }

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void WndProc(TMessage& message) override;

 private:
  void Layout();

  std::string text_;
  TMsgDlgType type_;
  HICON icon_ = nullptr;
  TLabel message_;
  std::vector<std::unique_ptr<TButton>> buttons_;
  HFONT font_ = nullptr;
};

// Builds a message dialog (not shown yet); the caller may recaption its
// buttons, then ShowModal it.
std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& text, TMsgDlgType type, unsigned buttons);

// Builds, shows modally and destroys a message dialog; returns the modal result.
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons);

}  // namespace kestrun::forms
