// Message dialogs on real windows: buttons found by name and recaptioned,
// the chosen button's modal result, Escape.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "src/forms/MessageDialog.h"

using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

// Builds message dialogs and checks their buttons, captions and modal results. One test inspects a
// dialog that is never shown; the others block in the modal loop while a watcher thread finds the
// window by its class and answers it with a posted message. Dialogs made with CreateMessageDialog
// are destroyed by the test while the application still exists, whereas MessageDlg returns just
// the result.
HWND FindChildByText(HWND parent, const std::string& text) {
  // Goes through the direct children only and needs an exact match of the text.
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (forms_test::WindowText(child) == text) return child;
  return nullptr;
}

}  // namespace

TEST(FormsMessageDialog, ButtonsAreFoundByNameInOrder) {
  ScopedApplication scope;
  auto dialog = CreateMessageDialog("Remove everything?", TMsgDlgType::Confirmation, mbYes | mbNo | mbCancel);
  ASSERT_EQ(dialog->Buttons().size(), 3u);
  EXPECT_EQ(dialog->Buttons()[0]->Name, "Yes");
  EXPECT_EQ(dialog->Buttons()[2]->Name, "Cancel");
  EXPECT_EQ(dialog->FindButton("No")->ModalResult, mrNo);
  // A button that was not asked for is reported as null, so callers must check before using it.
  EXPECT_EQ(dialog->FindButton("OK"), nullptr);
  EXPECT_EQ(dialog->Caption(), "Confirm");
  EXPECT_EQ(dialog->Message().Caption(), "Remove everything?");
  // Buttons sit left to right in one row.
  EXPECT_LT(dialog->Buttons()[0]->BoundsRect().left, dialog->Buttons()[1]->BoundsRect().left);
  EXPECT_EQ(dialog->Buttons()[0]->BoundsRect().top, dialog->Buttons()[1]->BoundsRect().top);
  dialog->Destroy();
}

TEST(FormsMessageDialog, ARecaptionedButtonIsWhatTheUserClicks) {
  ScopedApplication scope;
  auto dialog = CreateMessageDialog("Uninstall?", TMsgDlgType::Confirmation, mbYes | mbNo);
  // Only the caption changes. The button keeps its name and its modal result, so clicking "Remove
  // it" still gives mrYes.
  dialog->FindButton("Yes")->SetCaption("Remove it");
  dialog->FindButton("No")->SetCaption("Keep it");
  bool sawKeep = false;
  // Started before ShowModal, which holds this thread until the dialog is answered.
  forms_test::ModalWatcher watcher("TMessageForm", [&](HWND window) {
    sawKeep = FindChildByText(window, "Keep it") != nullptr;
    if (HWND button = FindChildByText(window, "Remove it")) PostMessageA(button, BM_CLICK, 0, 0);
  });
  EXPECT_EQ(dialog->ShowModal(), mrYes);
  EXPECT_TRUE(watcher.Found());
  // Written by the watcher thread, so it is read only after Found has joined that thread.
  EXPECT_TRUE(sawKeep);
  EXPECT_FALSE(IsWindowVisible(dialog->Handle()));
  dialog->Destroy();
}

TEST(FormsMessageDialog, ClosingTheDialogCancels) {
  ScopedApplication scope;
  forms_test::ModalWatcher watcher("TMessageForm", [](HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); });
  // Closing the window counts as cancelling even though the dialog has no Cancel button.
  EXPECT_EQ(MessageDlg("Done.", TMsgDlgType::Information, mbOK), mrCancel);
  EXPECT_TRUE(watcher.Found());
}

TEST(FormsMessageDialog, EscapeChoosesCancel) {
  ScopedApplication scope;
  forms_test::ModalWatcher watcher("TMessageForm", [](HWND window) {
    // Windows dialog handling turns Escape into this command; it is posted directly here, in place
    // of a key press.
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(MessageDlg("Go on?", TMsgDlgType::Warning, mbOK | mbCancel), mrCancel);
  EXPECT_TRUE(watcher.Found());
}
