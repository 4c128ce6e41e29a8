// The main window's creation styles: the layered style follows the display
// mode alone; the frame settings give a bare popup, a dialog or sizable
// frame with or without a title bar; docking makes a tool window.
#include <gtest/gtest.h>

#include "shell/WindowStyles.h"

#ifdef _WIN32
#include <windows.h>

// The rule's own style values are the system's.
static_assert(kestrun::shell::style::Popup == WS_POPUP);
static_assert(kestrun::shell::style::Caption == WS_CAPTION);
static_assert(kestrun::shell::style::DialogFrame == WS_DLGFRAME);
static_assert(kestrun::shell::style::SystemMenu == WS_SYSMENU);
static_assert(kestrun::shell::style::ThickFrame == WS_THICKFRAME);
static_assert(kestrun::shell::style::MinimizeBox == WS_MINIMIZEBOX);
static_assert(kestrun::shell::style::MaximizeBox == WS_MAXIMIZEBOX);
static_assert(kestrun::shell::ex_style::Layered == WS_EX_LAYERED);
static_assert(kestrun::shell::ex_style::ToolWindow == WS_EX_TOOLWINDOW);
#endif

using namespace kestrun::shell;

namespace {

constexpr std::uint32_t kClipChildren = 0x02000000u;  // an inherited style the rule keeps
constexpr std::uint32_t kInherited = style::Popup | kClipChildren;
constexpr std::uint32_t kInheritedEx = 0x00040000u;  // WS_EX_APPWINDOW, kept as well

TEST(MainWindowStyles, FromTheModeAndTheFrameSettings) {
  struct Case {
    const char* what;
    WindowShapeSettings s;  // mode, noSystemFrame, noTitleBar, sizableFrame, anyDockAllowed
    std::uint32_t style, exStyle;
  } cases[] = {
      {"borderless, per-pixel alpha", {DisplayMode::PerPixelAlpha, 1, 1, 0, false}, kInherited,
       kInheritedEx | ex_style::Layered},
      {"borderless, region", {DisplayMode::Region, 1, 1, 0, false}, kInherited, kInheritedEx},
      {"borderless, opaque", {DisplayMode::Opaque, 1, 1, 0, false}, kInherited, kInheritedEx},
      {"frame without title", {DisplayMode::Opaque, 0, 1, 0, false},
       style::Popup | style::DialogFrame | style::SystemMenu, kInheritedEx},
      {"sizable frame without title", {DisplayMode::Region, 0, 1, 1, false},
       style::Popup | style::ThickFrame | style::SystemMenu, kInheritedEx},
      {"frame with title", {DisplayMode::Opaque, 0, 0, 0, false},
       kInherited | style::DialogFrame | style::Caption | style::MinimizeBox | style::MaximizeBox | style::SystemMenu,
       kInheritedEx},
      {"sizable frame with title", {DisplayMode::Opaque, 0, 0, 1, false},
       kInherited | style::ThickFrame | style::Caption | style::MinimizeBox | style::MaximizeBox | style::SystemMenu,
       kInheritedEx},
      {"frame settings other than 0 and 1", {DisplayMode::Opaque, 2, 2, 2, false},
       kInherited | style::DialogFrame | style::Caption | style::MinimizeBox | style::MaximizeBox | style::SystemMenu,
       kInheritedEx},
      {"dockable, per-pixel alpha", {DisplayMode::PerPixelAlpha, 1, 1, 0, true}, kInherited,
       kInheritedEx | ex_style::Layered | ex_style::ToolWindow},
      {"dockable, region", {DisplayMode::Region, 1, 1, 0, true}, kInherited, kInheritedEx | ex_style::ToolWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WindowCreationStyles out = MainWindowStyles(kInherited, kInheritedEx, c.s);
    EXPECT_EQ(out.style, c.style);
    EXPECT_EQ(out.exStyle, c.exStyle);
  }
}

// Per-pixel alpha as chosen from the builder's choices: a system without
// layered windows, or a builder who does not want them, gets no layered style.
TEST(MainWindowStyles, LayeredExactlyWhenTheChosenModeIsPerPixelAlpha) {
  struct Case {
    const char* what;
    std::int32_t opaqueWindow, useLayeredWindow;
    DisplayCapabilities system;
    bool layered;
  } cases[] = {
      {"shaped on a system that offers it", 0, 1, {true, true}, true},
      {"layered not wanted", 0, 0, {true, true}, false},
      {"opaque window", 1, 1, {true, true}, false},
      {"system without layered windows", 0, 1, {false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowShapeSettings s;
    s.mode = ChooseDisplayMode(c.opaqueWindow, c.useLayeredWindow, c.system);
    EXPECT_EQ((MainWindowStyles(0, 0, s).exStyle & ex_style::Layered) != 0, c.layered);
  }
}

}  // namespace
