// An exception thrown inside a window procedure is reported by the
// application object and does not unwind through the system's frames. Kept in
// a program of its own: under Wine, a later modal form in the same process
// has been seen to crash after this case (see the issue notes).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "src/forms/Form.h"

using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

class PlainForm : public TForm {
 public:
  PlainForm() : TForm("TPlainForm") {}
};

}  // namespace

TEST(FormsApplication, ExceptionsInsideAWindowProcedureAreReportedNotPropagated) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<PlainForm>();
  WindowProcFn original = form->WindowProc;
  form->WindowProc = [original](TMessage& m) {
    if (m.msg == WM_APP + 9) throw std::runtime_error("Handler failed");
    original(m);
  };
  std::string boxText;
  forms_test::ModalWatcher watcher("#32770", [&](HWND box) {
    if (HWND text = GetDlgItem(box, 0xFFFF)) boxText = forms_test::WindowText(text);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  SendMessageA(form->Handle(), WM_APP + 9, 0, 0);
  ASSERT_TRUE(watcher.Found());
  EXPECT_EQ(boxText, "Handler failed");
}

