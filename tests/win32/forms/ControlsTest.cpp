// The controls on a real form under Wine.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "Win32Wait.h"
#include "src/forms/Controls.h"
#include "src/forms/Form.h"

using namespace std::chrono_literals;
using namespace kestrun::forms;
using forms_test::ScopedApplication;

namespace {

// Puts the controls on a real form and checks them through both their own methods and the Win32
// calls that show what the system sees. Controls are built with their parent and live on the stack
// after the application, so they go before the form does. Input is simulated with window messages,
// except for the popup menu: it runs its own loop, so a watcher thread posts the keys. A menu can
// also be tested without a form, by command id.
class HostForm : public TForm {
 public:
  HostForm() : TForm("THostForm") {
    initial_.x = 40;
    initial_.y = 40;
    initial_.width = 300;
    initial_.height = 200;
  }
};

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

}  // namespace

TEST(FormsControls, ChildControlsAreChildrenOfTheirParentWithTheirSystemClass) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  TPanel panel(*form);
  TLabel label(panel);
  TCheckBox check(*form);
  TProgressBar bar(*form);
  TListBox list(*form);
  TImage image(*form);
  panel.SetBounds(5, 6, 100, 20);
  label.SetCaption("Extracting");
  // Forces the windows into being, parents ahead of their children, since the checks below ask the
  // system about the handles. The bounds and the caption set earlier must have survived this.
  for (TWinControl* control : std::initializer_list<TWinControl*>{&panel, &label, &check, &bar, &list, &image})
    control->HandleNeeded();
  EXPECT_EQ(GetParent(label.Handle()), panel.Handle());
  EXPECT_EQ(GetParent(panel.Handle()), form->Handle());
  EXPECT_EQ(ClassOf(check.Handle()), "Button");
  EXPECT_EQ(ClassOf(bar.Handle()), "msctls_progress32");
  EXPECT_EQ(ClassOf(list.Handle()), "ListBox");
  EXPECT_EQ(label.Caption(), "Extracting");
  // Relative to the parent: (5, 6) as given to SetBounds, although the form itself is at (40, 40)
  // on the screen.
  const RECT bounds = panel.BoundsRect();
  EXPECT_EQ(bounds.left, 5);
  EXPECT_EQ(bounds.top, 6);
  EXPECT_EQ(panel.Width(), 100);
  EXPECT_FALSE(IsWindowVisible(list.Handle())) << "the list box is kept hidden";
}

TEST(FormsControls, CheckBoxTogglesAndReportsClicks) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  form->Show();
  TCheckBox check(*form);
  check.SetBounds(10, 10, 120, 20);
  int clicks = 0;
  check.OnClick = [&] { ++clicks; };
  // Starting checked makes the click below switch it off. Setting the state from code must not
  // count as a click, or the count would go past 1.
  check.SetChecked(true);
  EXPECT_TRUE(check.Checked());
  // BM_CLICK makes the button act out a press and release and notify its parent, which is the
  // route by which OnClick is reached.
  SendMessageA(check.Handle(), BM_CLICK, 0, 0);  // as a click of the user does
  EXPECT_TRUE(kestrun::testing::WaitForPumping([&] { return clicks == 1; }, 5s));
  EXPECT_FALSE(check.Checked());
}

TEST(FormsControls, ProgressBarAndListBoxHoldTheirValues) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  TProgressBar bar(*form);
  bar.SetRange(0, 100);
  bar.SetPosition(42);
  EXPECT_EQ(bar.Position(), 42);
  TListBox list(*form);
  list.Add("first");
  list.Add("second");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1), "second");
  // Indexes start at 0 and close up after a deletion, so "second" moves from 1 to 0.
  list.Delete(0);
  EXPECT_EQ(list.Item(0), "second");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // An index outside the list gives an empty string, not an error.
  EXPECT_EQ(list.Item(3), "");
}

TEST(FormsControls, CustomControlsReportMouseButtonsAndClicks) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  TImage image(*form);
  image.SetBounds(0, 0, 50, 50);
  image.HandleNeeded();
  std::vector<std::string> events;
  // Buttons are numbered 0 for left and 1 for right, as the expected list shows, and the
  // coordinates are relative to the control.
  image.OnMouseDown = [&](int button, int x, int y) {
    events.push_back("down" + std::to_string(button) + "@" + std::to_string(x) + "," + std::to_string(y));
  };
  image.OnMouseUp = [&](int button, int, int) { events.push_back("up" + std::to_string(button)); };
  image.OnClick = [&] { events.push_back("click"); };
  // Sent, not posted, so each handler has run before the next message and the order of the events
  // is fixed.
  SendMessageA(image.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
  SendMessageA(image.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(8, 9));
  SendMessageA(image.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2));
  SendMessageA(image.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(1, 2));
  // Released outside the control: no click.
  SendMessageA(image.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
  // (80, 90) is outside the 50 x 50 control. The release is still reported as "up0", but no
  // "click" follows.
  SendMessageA(image.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(80, 90));
  // The right button gives down and up only; a click is raised for the left button alone.
  EXPECT_EQ(events, (std::vector<std::string>{"down0@7,9", "up0", "click", "down1@1,2", "up1", "down0@7,9",
                                              "up0"}));
}

TEST(FormsControls, ImageKnowsItsPictureSize) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  TImage image(*form);
  HDC screen = GetDC(nullptr);
  // Unequal sides, so that a swapped width and height would show.
  image.SetPicture(CreateCompatibleBitmap(screen, 33, 17));
  ReleaseDC(nullptr, screen);
  const SIZE size = image.PictureSize();
  EXPECT_EQ(size.cx, 33);
  EXPECT_EQ(size.cy, 17);
}

TEST(FormsControls, LabelMeasuresItsText) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  TLabel shortLabel(*form), longLabel(*form);
  shortLabel.SetCaption("ab");
  longLabel.SetCaption("abababababab");
  EXPECT_GT(shortLabel.TextExtent().cx, 0);
  // Six times as many letters in the same font; the factor 4 leaves room for rounding and spacing.
  EXPECT_GT(longLabel.TextExtent().cx, shortLabel.TextExtent().cx * 4);
}

TEST(FormsPopupMenu, ItemsRunTheirHandlersAndShowTheirState) {
  TPopupMenu menu;
  int setupClicks = 0;
  const UINT setup = menu.Add("Setup", [&] { ++setupClicks; });
  // A caption of "-" makes a separator, which counts as one of the three items.
  menu.Add("-");
  const UINT close = menu.Add("Close");
  EXPECT_EQ(GetMenuItemCount(menu.Handle()), 3);
  EXPECT_TRUE(menu.Click(setup));
  EXPECT_EQ(setupClicks, 1);
  EXPECT_TRUE(menu.Click(close));  // an item without handler is still an item
  // Click tells whether the id belongs to an item, not whether a handler ran.
  EXPECT_FALSE(menu.Click(9999));
  menu.SetChecked(setup, true);
  EXPECT_TRUE(GetMenuState(menu.Handle(), setup, MF_BYCOMMAND) & MF_CHECKED);
  // The item keeps its command id when its caption changes, so it is still found by it.
  menu.SetCaption(close, "Quit");
  char text[32] = {};
  GetMenuStringA(menu.Handle(), close, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "Quit");
  menu.Clear();
  EXPECT_EQ(GetMenuItemCount(menu.Handle()), 0);
}

TEST(FormsPopupMenu, PopupRunsTheChosenItem) {
  ScopedApplication scope;
  auto* form = scope.app.CreateForm<HostForm>();
  form->Show();
  TPopupMenu menu;
  bool popped = false;
  int chosen = 0;
  menu.OnPopup = [&] { popped = true; };
  menu.Add("First", [&] { chosen = 1; });
  menu.Add("Second", [&] { chosen = 2; });
  // The menu runs its own loop; a second thread picks the second item.
  forms_test::ModalWatcher watcher("#32768", [](HWND menuWindow) {
    // No item is selected at first: the first Down picks "First", the second moves to "Second",
    // and Return chooses it.
    PostMessageA(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
  });
  menu.Popup(form->Handle(), 60, 60);
  EXPECT_TRUE(watcher.Found());
  EXPECT_TRUE(popped);
  // Read without pumping any messages after Popup, so the chosen handler must have run by the time
  // Popup returns.
  EXPECT_EQ(chosen, 2);
}
