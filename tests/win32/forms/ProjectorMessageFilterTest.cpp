// The projector's wiring puts the main window's application-wide filter into
// the application's message loop: on real windows under Wine, key presses and
// releases without a virtual key posted to a form never reach it, while every
// other key message does, in the order posted.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FormsTestSupport.h"
#include "src/app/wiring/Projector.h"
#include "src/forms/Form.h"

using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

class PlainForm : public TForm {
 public:
  PlainForm() : TForm("TFilterWiringForm") {
    initial_.width = 160;
    initial_.height = 100;
  }
};

using KeyMessage = std::pair<UINT, WPARAM>;

}  // namespace

TEST(ProjectorMessageFilter, KeyMessagesWithoutAVirtualKeyNeverReachAWindow) {
  std::vector<KeyMessage> dispatched;  // outlives the form, whose procedure logs into it
  ScopedApplication scope;
  kestrun::app::wiring::InstallApplicationMessageFilter(scope.app);
  auto* main = scope.app.CreateForm<PlainForm>();
  WindowProcFn previous = main->WindowProc;
  main->WindowProc = [previous, &dispatched](TMessage& message) {
    if (message.msg >= WM_KEYFIRST && message.msg <= WM_KEYLAST) dispatched.emplace_back(message.msg, message.wParam);
    previous(message);
  };
  const std::vector<KeyMessage> posted = {
      {WM_KEYDOWN, 0},    {WM_KEYUP, 0},      {WM_KEYDOWN, VK_F5},  {WM_KEYUP, VK_F5},
      {WM_SYSKEYDOWN, 0}, {WM_SYSKEYUP, 0},   {WM_CHAR, 0},         {WM_KEYDOWN, 0x100},
  };
  for (const auto& [msg, wParam] : posted) PostMessageA(main->Handle(), msg, wParam, 0);
  PostMessageA(main->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(scope.app.Run(), 0);
  EXPECT_EQ(dispatched, (std::vector<KeyMessage>{{WM_KEYDOWN, VK_F5},
                                                 {WM_KEYUP, VK_F5},
                                                 {WM_SYSKEYDOWN, 0},
                                                 {WM_SYSKEYUP, 0},
                                                 {WM_CHAR, 0},
                                                 {WM_KEYDOWN, 0x100}}));
}
