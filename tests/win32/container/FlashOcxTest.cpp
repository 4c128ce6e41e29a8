// The container hosting the real stand-in control, Flash.ocx, created by
// class id after registering it for the run: configured in start-up order,
// loaded from memory, driven by its frame timer, drawn, sampled and painted
// in region mode, then unregistered (what was registered before is put back).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Win32Wait.h"
#include "e2e/Screenshot.h"
#include "host/flash/FlashControlHost.h"
#include "player/contract/ControlContract.h"
#include "shell/window/MoviePainter.h"
#include "tools/swf/SwfWriter.h"

using namespace std::chrono_literals;
using kestrun::host::flash::FlashControlHost;
using kestrun::testing::PumpMessages;
using kestrun::testing::WaitForPumping;
namespace flash = kestrun::host::flash;
namespace window = kestrun::shell::window;

namespace {

// Relative to a hive, so the same path serves the user's and the machine's classes. The key's
// default value is the path of the server DLL.
constexpr char kInprocKey[] = "Software\\Classes\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32";

// An empty result stands for no earlier registration, which TearDown takes as nothing to restore.
std::string ReadInprocServer(HKEY hive) {
  char value[MAX_PATH * 2] = {};
  DWORD size = sizeof value - 1;
  if (RegGetValueA(hive, kInprocKey, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  return value;
}

void WriteInprocServer(HKEY hive, const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(hive, kInprocKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  // The size of a REG_SZ value includes its terminator, hence the + 1; sizeof model below already
  // counts it.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  const char model[] = "Apartment";
  RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof model);
  RegCloseKey(key);
}

// Loads the control just for this call and frees it again. The install flag reaches DllInstall
// only; the other exports take no arguments. A missing export leaves hr at E_FAIL, which SetUp
// reports through its assertions.
HRESULT CallExport(const char* name, bool install) {
  HMODULE module = LoadLibraryA(KESTRUN_FLASH_OCX);
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = E_FAIL;
  if (std::string(name) == "DllInstall") {
    using Install = HRESULT(WINAPI*)(BOOL, LPCWSTR);
    if (auto f = reinterpret_cast<Install>(reinterpret_cast<void*>(GetProcAddress(module, name))))
      hr = f(install, L"user");
  } else {
    using Register = HRESULT(WINAPI*)();
    if (auto f = reinterpret_cast<Register>(reinterpret_cast<void*>(GetProcAddress(module, name)))) hr = f();
  }
  FreeLibrary(module);
  return hr;
}

// Registers the built control per user (HKCU\Software\Classes) and, since a
// Wine process is elevated and its COM reads the machine's classes, through
// DllRegisterServer as well; afterwards the earlier registrations return.
class FlashOcxRegistration : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    // Both paths must be read before the exports run, because registering replaces them.
    previousUser_ = ReadInprocServer(HKEY_CURRENT_USER);
    previousMachine_ = ReadInprocServer(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(CallExport("DllInstall", true), S_OK);
    ASSERT_EQ(CallExport("DllRegisterServer", true), S_OK);
  }
  void TearDown() override {
    // Unregistering comes first; the other way round it would remove the entries just put back.
    // The results are ignored so that a failure here doesn't keep the later steps from running.
    CallExport("DllInstall", false);
    CallExport("DllUnregisterServer", false);
    if (!previousUser_.empty()) WriteInprocServer(HKEY_CURRENT_USER, previousUser_);
    if (!previousMachine_.empty()) WriteInprocServer(HKEY_LOCAL_MACHINE, previousMachine_);
    OleUninitialize();
  }

 private:
  std::string previousUser_, previousMachine_;
};
// The initialiser runs before main, which gets the environment known to GoogleTest before any test
// starts. GoogleTest owns the object and deletes it; the variable exists only to make the call
// happen.
const auto* const kRegistration = ::testing::AddGlobalTestEnvironment(new FlashOcxRegistration);

// 200 x 100 px, 20 fps, version 6, background 0x336699 (not drawn in
// transparent mode), a 10 x 10 square of 0x204060 in the corner where the
// background is sampled, a red 50 x 50 square at (20, 20); frame 1 sends
// FSCommand("started", "hello " + Param1).
std::vector<std::uint8_t> SmallMovie() {
  using namespace kestrun::swf;
  kestrun::player::Rect stage;
  stage.xMin = 0;
  // SWF coordinates are twips, 20 to a pixel, so the 200 px width is 4000.
  stage.xMax = 200 * 20;
  stage.yMin = 0;
  stage.yMax = 100 * 20;
  MovieWriter movie(6, stage, 20.0);
  movie.SetBackground({0x33, 0x66, 0x99, 255});
  ShapeBuilder shape;
  const auto fill = shape.AddSolidFill({255, 0, 0, 255});
  // 400 twips in and 1000 twips wide puts the square at pixels 20 to 70 on both axes, which the
  // region and screenshot checks below rely on.
  shape.AddRect(20 * 20, 20 * 20, 50 * 20, 50 * 20, fill, 0);
  const auto square = movie.DefineShape(shape);
  ShapeBuilder corner;
  corner.AddRect(0, 0, 10 * 20, 10 * 20, corner.AddSolidFill({0x20, 0x40, 0x60, 255}), 0);
  const auto cornerSquare = movie.DefineShape(corner);
  movie.PlaceNew(square, 1);
  movie.PlaceNew(cornerSquare, 2);
  // GetVariable replaces the name Param1 by its value, and the add joins it to "hello ". The
  // command string waits underneath on the stack, so the last action finds both target and text.
  movie.Action(ActionBuilder()
                   .PushString("FSCommand:started")
                   .PushString("hello ")
                   .PushString("Param1")
                   .GetVariable()
                   .Op(0x21)  // StringAdd
                   .OpWithData(0x9A, {0})
                   .Stop()
                   .Bytes());
  movie.ShowFrame();
  return movie.Finish(false);
}

// Reached through the window's user data. Either pointer may be null, and MainProc then leaves the
// matching message to the default handling.
struct MainRecord {
  FlashControlHost* host = nullptr;
  window::MoviePainter* painter = nullptr;
  int notifications = 0;
};

LRESULT CALLBACK MainProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<MainRecord*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (record) {
    if (message == kestrun::control::host_message::InvalidateNotification && record->host) {
      // Counted before the host handles it, so the test can tell that repaint requests really
      // travel through the window.
      ++record->notifications;
      record->host->HandleInvalidateNotification(w);
      return 0;
    }
    if (message == WM_PAINT && record->painter) {
      record->painter->OnPaint();
      return 0;
    }
    // Claims the background is erased, so nothing is painted beneath the movie between two paints.
    if (message == WM_ERASEBKGND) return 1;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

// Gives the painter fixed answers that fit the tests' 200 x 100 window. The host pointer must be
// set before the first paint, since DrawMovieContent uses it directly.
class HostState : public window::MainWindowState {
 public:
  HWND window = nullptr;
  FlashControlHost* host = nullptr;
  HWND Window() const override { return window; }
  bool FullScreen() const override { return false; }
  kestrun::shell::Rect MonitorRect() const override { return {0, 0, 1280, 1024}; }
  kestrun::shell::Rect InnerRect() const override { return {0, 0, 200, 100}; }
  SIZE MovieControlSize() const override { return SIZE{200, 100}; }
  bool SkinActive() const override { return false; }
  void PaintGraphicChildren(HDC) override {}
  bool DrawMovieContent(HDC dc, const RECT& target) override { return host->Draw(dc, target); }
  std::optional<kestrun::shell::Rect> SpriteBoundsOnScreen() override { return std::nullopt; }
};

TEST(FlashOcx, HostedWindowlessFromMemoryAndPaintedInRegionMode) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestrunFlashOcxHostTest";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Flash.ocx host", WS_POPUP, 300, 600, 200, 100,
                              nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(main, nullptr);
  MainRecord record;
  // Set only after creation, so messages sent during CreateWindowExW find no record and get
  // default handling.
  SetWindowLongPtrW(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));

  const std::vector<std::uint8_t> movie = SmallMovie();
  {
    FlashControlHost::Options options;  // region mode: no layered windows, not opaque
    FlashControlHost host(options);
    record.host = &host;
    std::vector<std::pair<std::wstring, std::wstring>> commands;

    // Byte 3 of an SWF file is its version, here the 6 given to MovieWriter.
    ASSERT_TRUE(host.CreateFlashControl(movie[3])) << "Flash.ocx created by class id and new enough";
    ASSERT_TRUE(host.AttachToWindow(main, RECT{0, 0, 200, 100}));
    EXPECT_NE(host.ControlWindow(), nullptr) << "first activated windowed";
    const COLORREF key = host.PrepareKeyColour(0x336699);
    // The argument is written 0xRRGGBB while a COLORREF keeps red in the low byte, so 0x336699
    // becomes 0x00996633.
    EXPECT_EQ(key, RGB(0x33, 0x66, 0x99));
    host.InstallMessageFilter();
    host.SetFSCommandHandler([&](const std::wstring& c, const std::wstring& a) { commands.emplace_back(c, a); });
    host.SetStartupVariables({L"world"});
    host.SetMovieFrameRate(20.0f);
    // The movie starts at offset 8, behind eight zero bytes. The load empties the buffer, as
    // checked below, so it works on a copy and movie stays intact.
    std::vector<std::uint8_t> buffer(8 + movie.size(), 0);
    std::copy(movie.begin(), movie.end(), buffer.begin() + 8);
    ASSERT_TRUE(host.LoadMovieFromMemory(buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(host.IsFlash6OrLater());
    // The sample finds the corner square's colour, not the 0x336699 that the movie declares as its
    // background.
    EXPECT_EQ(host.SampleMovieBackground(200, 100), RGB(0x20, 0x40, 0x60));
    // The key has the sample's red and blue exchanged: 0x20, 0x40, 0x60 turns into 0x60, 0x40,
    // 0x20.
    EXPECT_EQ(host.KeyColour(), RGB(0x60, 0x40, 0x20));
    ASSERT_TRUE(host.GoWindowless());
    EXPECT_EQ(host.ControlWindow(), nullptr);
    EXPECT_NE(host.WindowlessObject(), nullptr);
    EXPECT_EQ(host.GetStringProperty(kestrun::control::dispid::WMode), std::optional<std::wstring>(L"Transparent"));
    host.Play();

    // The movie's first frame runs on the frame clock and reports Param1.
    ASSERT_TRUE(WaitForPumping([&] { return !commands.empty(); }, 10s)) << "no FSCommand from the movie";
    EXPECT_EQ(commands[0].first, L"started");
    // "world" is the first start-up variable, which the movie reads as Param1.
    EXPECT_EQ(commands[0].second, L"hello world");
    EXPECT_TRUE(host.FrameTimerStarted());
    EXPECT_GE(record.notifications, 1);

    // Region mode: the window takes the squares' shape.
    HostState state;
    state.window = main;
    state.host = &host;
    window::MoviePainter painter(state, kestrun::shell::DisplayMode::Region, nullptr);
    painter.SetKeyColour(host.KeyColour());
    record.painter = &painter;
    ShowWindow(main, SW_SHOWNOACTIVATE);
    painter.EnablePainting();
    // Sends WM_PAINT straight to MainProc, so the painter has run before the region is read.
    UpdateWindow(main);
    PumpMessages();
    // GetWindowRgn copies into a region that must already exist, and returns ERROR if the window
    // has none.
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(main, actual), ERROR);
    // Right and bottom edges are exclusive: the square starts at 20 and is 50 wide, so it ends at
    // 70.
    HRGN squares = CreateRectRgn(20, 20, 70, 70);
    HRGN corner = CreateRectRgn(0, 0, 10, 10);
    CombineRgn(squares, squares, corner, RGN_OR);
    EXPECT_TRUE(EqualRgn(actual, squares)) << "the transparent stage is cut away";
    if (!EqualRgn(actual, squares)) {
      RECT box{};
      GetRgnBox(actual, &box);
      ADD_FAILURE() << "region box " << box.left << "," << box.top << "," << box.right << "," << box.bottom;
    }
    DeleteObject(corner);
    DeleteObject(squares);
    DeleteObject(actual);

    // Cleared while painter and host still exist, since main outlives both and may receive
    // messages during their destruction.
    record.painter = nullptr;
    record.host = nullptr;
  }
  DestroyWindow(main);
  PumpMessages();
}

// Fills whatever needs painting with one green, which gives the window below a colour the movie
// doesn't use.
LRESULT CALLBACK GreenProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    FillRect(dc, &paint.rcPaint, green);
    DeleteObject(green);
    EndPaint(w, &paint);
    return 0;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

// Per-pixel alpha: what the movie leaves transparent shows the window below.
TEST(FlashOcx, PerPixelAlphaShowsOnlyWhatTheMoviePaints) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestrunFlashOcxHostTest";
  RegisterClassW(&wc);
  WNDCLASSW below{};
  below.lpfnWndProc = GreenProc;
  below.hInstance = wc.hInstance;
  below.lpszClassName = L"KestrunFlashOcxBelow";
  RegisterClassW(&below);
  // Both windows cover this same screen rectangle, so one offset names the same spot in the movie
  // and in the window below.
  const RECT bounds{600, 600, 800, 700};
  HWND green = CreateWindowExW(0, below.lpszClassName, L"below", WS_POPUP | WS_VISIBLE, bounds.left, bounds.top, 200,
                               100, nullptr, nullptr, wc.hInstance, nullptr);
  UpdateWindow(green);
  HWND main = CreateWindowExW(WS_EX_TOPMOST | WS_EX_LAYERED, wc.lpszClassName, L"Flash.ocx layered", WS_POPUP,
                              bounds.left, bounds.top, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(main, nullptr);
  MainRecord record;
  SetWindowLongPtrW(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record));
  {
    FlashControlHost::Options options;
    options.layeredWindowsAvailable = true;
    FlashControlHost host(options);
    record.host = &host;
    const std::vector<std::uint8_t> movie = SmallMovie();
    ASSERT_TRUE(host.CreateFlashControl(movie[3]));
    ASSERT_TRUE(host.AttachToWindow(main, RECT{0, 0, 200, 100}));
    host.PrepareKeyColour(0x336699);
    host.InstallMessageFilter();
    host.SetMovieFrameRate(20.0f);
    std::vector<std::uint8_t> buffer(8 + movie.size(), 0);
    std::copy(movie.begin(), movie.end(), buffer.begin() + 8);
    ASSERT_TRUE(host.LoadMovieFromMemory(buffer));
    host.SampleMovieBackground(200, 100);
    ASSERT_TRUE(host.GoWindowless());

    HostState state;
    state.window = main;
    state.host = &host;
    // Painting goes through the layered window function looked up at run time, which is passed in
    // here in place of the nullptr used for region mode.
    window::MoviePainter painter(state, kestrun::shell::DisplayMode::PerPixelAlpha,
                                 window::LookUpLayeredWindowFunctions().updateLayeredWindow);
    record.painter = &painter;
    ShowWindow(main, SW_SHOWNOACTIVATE);
    painter.EnablePainting();
    UpdateWindow(main);
    std::optional<kestrun::e2e::Screenshot> shot;
    // Takes window coordinates and needs a captured shot; the wait below tests shot first, and &&
    // stops there if the capture failed.
    auto at = [&](int x, int y) { return shot->At(bounds.left + x, bounds.top + y); };
    const kestrun::e2e::Rgb red{255, 0, 0}, below_{0, 200, 0}, corner{0x20, 0x40, 0x60};
    const bool shown = WaitForPumping(
        [&] {
          shot = kestrun::e2e::CaptureScreen(kestrun::e2e::BuildUnixPath("container_flash_ocx_layered"));
          // One pixel for each case: (45, 45) lies in the red square, (150, 50) in neither square,
          // and (5, 5) in the corner square. Each attempt takes a new capture, as the screen may
          // lag behind the paint.
          return shot && at(45, 45) == red && at(150, 50) == below_ && at(5, 5) == corner;
        },
        10s, 100ms);
    EXPECT_TRUE(shown) << "the squares over the window below, nothing of the stage";
    // Checks the last capture once more so that a failure reports the actual colour of the stage
    // pixel.
    if (shot) {
      const auto p = at(150, 50);
      EXPECT_EQ(p, below_) << "stage pixel shows " << int(p.r) << "," << int(p.g) << "," << int(p.b);
    }
    record.painter = nullptr;
    record.host = nullptr;
  }
  DestroyWindow(main);
  DestroyWindow(green);
  PumpMessages();
}

}  // namespace
