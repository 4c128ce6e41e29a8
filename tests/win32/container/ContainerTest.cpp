// The Flash control host against a fake control handed in through the
// factory seam, in real windows under Wine: the configuration order, the
// version check, the movie stream bytes, FSCommand delivery, the control
// window's filter, the windowless site, the invalidate notification and the
// frame timer on the "ATL:" window, and that every COM object is released.
#include <gtest/gtest.h>

#include <olectl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "FakeFlashControl.h"
#include "Win32Wait.h"
#include "host/flash/FlashControlHost.h"
#include "player/contract/ControlContract.h"
#include "shell/window/SpriteBoundsOnScreen.h"

using namespace std::chrono_literals;
using kestrun::host::flash::FlashControlHost;
using kestrun::testing::FakeControlScript;
using kestrun::testing::FakeFlashControl;
using kestrun::testing::WaitForPumping;
namespace flash = kestrun::host::flash;

namespace {

// Starts like the player's clock window, so the search must skip the form itself.
constexpr wchar_t kMainClass[] = L"ATL:KestrunContainerTestMain";

// What the main window's procedure needs and counts for one test. The window carries a pointer to
// it in its user data, and host stays null until MakeHost fills it in.
struct MainWindowRecord {
  FlashControlHost* host = nullptr;
  int invalidateNotifications = 0;
  int wakeUps = 0;
};

// Stands in for the player's main window. Messages that arrive during window creation find no
// record yet and take the default path. An invalidate notification is counted and then handed to
// the host, which is how the frame timer gets started; a wake-up is only counted.
LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* record = reinterpret_cast<MainWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (record) {
    if (message == kestrun::control::host_message::InvalidateNotification) {
      ++record->invalidateNotifications;
      if (record->host) record->host->HandleInvalidateNotification(window);
      return 0;
    }
    if (message == kestrun::control::host_message::InvalidateWakeUp) {
      ++record->wakeUps;
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// One apartment for the whole run (Wine takes seconds to tear one down).
class OleApartment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};
// The initialiser registers the environment before main runs. gtest takes ownership of the object,
// so nothing here deletes it.
const auto* const kApartment = ::testing::AddGlobalTestEnvironment(new OleApartment);

// Fixture with a real main window and a host whose control is a fake. script_ works in both
// directions: a test sets in it how the fake shall answer, and the fake records in it the calls,
// bytes, messages and variables it received.
class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window class can be registered only once per process under the same name and module, while
    // SetUp runs for each test, so the flag is static.
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = MainProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = kMainClass;
      ASSERT_NE(RegisterClassW(&wc), 0);
      registered = true;
    }
    // The window is created without WS_VISIBLE. A test that needs a drawable area must show it
    // first, as WindowlessSiteAnswers does.
    main_ = CreateWindowExW(0, kMainClass, L"container test", WS_POPUP, 40, 40, 320, 240, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(main_, nullptr);
    SetWindowLongPtrW(main_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&record_));
  }

  void TearDown() override {
    // The host goes first, while the window it is attached to still exists. Only after that can
    // the count of live COM objects be expected to be zero.
    host_.reset();
    if (main_) DestroyWindow(main_);
    EXPECT_EQ(script_.liveObjects, 0) << "the control was not released";
  }

  // Builds the host without creating the control, for tests that change the script first or check
  // creation itself. The factory runs when CreateFlashControl is called, so changes to script_ and
  // factoryResult_ made after this call still take effect.
  FlashControlHost& MakeHost(FlashControlHost::Options options = {}, flash::FlashHostCallbacks callbacks = {}) {
    options.factory = [this](IUnknown** out) {
      // Read on each attempt, which lets a test fail the first creation and let the next one
      // succeed on the same host.
      if (factoryResult_ != S_OK) return factoryResult_;
      auto* fake = new FakeFlashControl(script_);
      // Keeps a plain pointer to the newest fake without a reference of its own. It must not be
      // used after the host has released the control.
      fake_ = fake;
      *out = static_cast<IOleObject*>(fake);
      return S_OK;
    };
    host_ = std::make_unique<FlashControlHost>(std::move(options), std::move(callbacks));
    // From here on, notifications sent to the main window reach this host.
    record_.host = host_.get();
    return *host_;
  }

  // Creation and parenting, as start-up does them first.
  FlashControlHost& AttachedHost(FlashControlHost::Options options = {}, flash::FlashHostCallbacks callbacks = {}) {
    FlashControlHost& host = MakeHost(std::move(options), std::move(callbacks));
    // Movie version 0 places no demand on the player, so the version check passes. EXPECT is used
    // because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(host.CreateFlashControl(0));
    EXPECT_TRUE(host.AttachToWindow(main_, RECT{0, 0, 320, 240}));
    return host;
  }

  // Puts eight zero bytes in front of the movie, the room that LoadMovieFromMemory fills with the
  // stream header. Four movie bytes therefore give a buffer of 12.
  std::vector<std::uint8_t> MovieBuffer(const std::vector<std::uint8_t>& movie) {
    std::vector<std::uint8_t> buffer(8 + movie.size(), 0);
    std::copy(movie.begin(), movie.end(), buffer.begin() + 8);
    return buffer;
  }

  HWND main_ = nullptr;
  MainWindowRecord record_;
  FakeControlScript script_;
  FakeFlashControl* fake_ = nullptr;  // owned by the host's references
  HRESULT factoryResult_ = S_OK;
  // Declared last and so destroyed first; the factory inside the host refers to the members above.
  std::unique_ptr<FlashControlHost> host_;
};

TEST_F(ContainerTest, StartUpConfiguresTheControlInOrder) {
  FlashControlHost::Options options;
  options.layeredWindowsAvailable = true;
  FlashControlHost& host = MakeHost(options);
  // The high word is the major version, so this is a player 6, which the movie version 6 passed
  // below accepts.
  script_.flashVersion = 0x00060002;

  ASSERT_TRUE(host.CreateFlashControl(6));
  ASSERT_TRUE(host.AttachToWindow(main_, RECT{0, 0, 320, 240}));
  host.PrepareKeyColour(0x112233);
  host.InstallMessageFilter();
  host.SetFSCommandHandler([](const std::wstring&, const std::wstring&) {});
  host.SetStartupVariables({L"/a", L"b c", L"3"});
  // Four movie bytes after the eight header bytes explain the 12 in the expected "Load 12".
  std::vector<std::uint8_t> movie = MovieBuffer({'F', 'W', 'S', 6});
  ASSERT_TRUE(host.LoadMovieFromMemory(movie));
  EXPECT_TRUE(host.IsFlash6OrLater());
  // The fake paints in this colour when it is drawn, so it must be set before the background is
  // sampled. GoWindowless then sets the sampled colour as the control's background, which is why
  // sampling comes before it.
  script_.drawColour = RGB(0x44, 0x55, 0x66);
  host.SampleMovieBackground(320, 240);
  ASSERT_TRUE(host.GoWindowless());
  host.ApplyQuality(3, 2);
  host.SetBoolProperty(kestrun::control::dispid::Loop, true);
  host.Play();

  // Properties are logged as decimal numbers: RGB(0x44, 0x55, 0x66) is 0x665544 and appears as
  // 6706500.
  const std::string sampled = std::to_string(RGB(0x44, 0x55, 0x66));
  const std::vector<std::string> expected = {
      "SetClientSite",
      "InitNew",
      "Advise",
      "call FlashVersion",
      "put 133 Transparent",
      "DoVerb windowed",
      "put 123 0",  // per-pixel alpha: the key colour preparation starts from black
      "call SetVariable VeskoKestrunPresent 1",
      "call SetVariable Param1 /a",
      "call SetVariable Param2 b c",
      "call SetVariable Param3 3",
      "call SetVariable ParamCount 3",
      "Load 12",
      "call FlashVersion",
      "Draw",
      "InPlaceDeactivate",
      "put 135 true",
      "put 133 Transparent",
      "put 123 " + sampled,
      "DoVerb windowless",
      "put 141 Medium",  // second QualityByMode value with layered windows
      "put 106 true",
      "call Play",
  };
  // Compares the complete log, so an additional, missing or swapped call fails the test as well.
  EXPECT_EQ(script_.log, expected);
  EXPECT_TRUE(host.IsWindowless());
  EXPECT_TRUE(fake_->ActiveWindowless());
  EXPECT_NE(host.WindowlessObject(), nullptr);
  EXPECT_EQ(host.ControlWindow(), nullptr) << "the windowed activation's window is gone";
  // KeyColour holds the sampled colour with its red and blue bytes exchanged.
  EXPECT_EQ(host.KeyColour(), RGB(0x66, 0x55, 0x44));
}

TEST_F(ContainerTest, OpaqueWindowKeepsTheControlOpaqueAndItsBackground) {
  FlashControlHost::Options options;
  options.opaqueWindow = true;
  options.layeredWindowsAvailable = true;
  FlashControlHost& host = AttachedHost(options);
  // Drops the calls made by creation and attachment, leaving only those of the steps below.
  script_.log.clear();
  // The argument has red in its high byte and COLORREF has it in the low one, so 0x112233 becomes
  // 0x332211. Although layered windows are available, the opaque window does not get black.
  EXPECT_EQ(host.PrepareKeyColour(0x112233), static_cast<COLORREF>(0x332211));
  host.SampleMovieBackground(320, 240);
  ASSERT_TRUE(host.GoWindowless());
  host.ApplyQuality(1, 1);
  // no BackgroundColor in opaque mode; QualityByMode 1 -> Quality := 0
  const std::vector<std::string> expected = {"Draw", "InPlaceDeactivate", "put 135 true", "put 133 Opaque",
                                             "DoVerb windowless", "put 105 0"};
  EXPECT_EQ(script_.log, expected);
}

// One way to choose the key colour. background is written as 0xRRGGBB and expected as a COLORREF,
// so the bytes are reversed when the movie's own background is used. name becomes part of the test
// name.
struct KeyColourCase {
  const char* name;
  std::uint32_t background;
  bool layered;
  std::uint32_t override;
  COLORREF expected;
};

class KeyColourTest : public ContainerTest, public ::testing::WithParamInterface<KeyColourCase> {};

TEST_P(KeyColourTest, ReadBackAndSetAsBackground) {
  const KeyColourCase& c = GetParam();
  FlashControlHost::Options options;
  options.layeredWindowsAvailable = c.layered;
  options.colourOverride = c.override;
  FlashControlHost& host = AttachedHost(options);
  script_.log.clear();
  EXPECT_EQ(host.PrepareKeyColour(c.background), c.expected);
  // The returned colour and the one set on the control must be the same, and setting it must be
  // the only call.
  EXPECT_EQ(script_.log, std::vector<std::string>{"put 123 " + std::to_string(c.expected)});
}

// The three cases show the precedence. Without layered windows the movie background counts, with
// them black replaces it, and an override beats both and is passed on without exchanging bytes.
// gtest needs names that are unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyColourTest,
    ::testing::Values(KeyColourCase{"region_mode_movie_background", 0x112233, false, flash::kNoColourOverride,
                                    0x332211},
                      KeyColourCase{"per_pixel_alpha_black", 0x112233, true, flash::kNoColourOverride, 0},
                      KeyColourCase{"override", 0x112233, true, 0x00204060, 0x00204060}),
    [](const auto& info) { return std::string(info.param.name); });

// playerVersion has the major version in its high word, while movieVersion is the plain major
// number from the movie, with 0 for a header that could not be read.
struct VersionCase {
  long playerVersion;
  std::uint32_t movieVersion;
  bool accepted;
  bool flash6;
};

class VersionCheckTest : public ContainerTest, public ::testing::WithParamInterface<VersionCase> {};

// A rejected player is still held by the host, so the caller has to destroy it before trying
// another. Whether it counts as Flash 6 or later depends on the player alone: version 7 is refused
// for a movie of version 8 and still answers true.
TEST_P(VersionCheckTest, MajorVersionAgainstTheMovie) {
  const VersionCase& c = GetParam();
  script_.flashVersion = c.playerVersion;
  FlashControlHost& host = MakeHost();
  EXPECT_EQ(host.CreateFlashControl(c.movieVersion), c.accepted);
  EXPECT_TRUE(host.HasControl());
  EXPECT_EQ(host.IsFlash6OrLater(), c.flash6);
}

// 0x0005FFFF shows that even the highest low word does not lift a player 5 to 6. 0x000A0000 is
// major version 10 and must compare as a number above 6.
INSTANTIATE_TEST_SUITE_P(Cases, VersionCheckTest,
                         ::testing::Values(VersionCase{0x00050000, 6, false, false},
                                           VersionCase{0x0005FFFF, 6, false, false},
                                           VersionCase{0x00060000, 6, true, true},
                                           VersionCase{0x000A0000, 6, true, true},
                                           VersionCase{0x00010000, 0, true, false},  // unreadable header
                                           VersionCase{0x00070000, 8, false, true}));

// Without a control each operation reports failure through its return value, and loading still
// empties the caller's buffer. The host stays usable, so a later attempt can succeed.
TEST_F(ContainerTest, CreationErrorLeavesNoControlAndRetrying) {
  factoryResult_ = REGDB_E_CLASSNOTREG;
  FlashControlHost& host = MakeHost();
  EXPECT_FALSE(host.CreateFlashControl(0));
  EXPECT_FALSE(host.HasControl());
  EXPECT_FALSE(host.Play());
  EXPECT_FALSE(host.GetVariable(L"x").has_value());
  std::vector<std::uint8_t> movie = MovieBuffer({1, 2, 3});
  EXPECT_FALSE(host.LoadMovieFromMemory(movie));
  EXPECT_TRUE(movie.empty());
  // after an install the same host tries again
  factoryResult_ = S_OK;
  EXPECT_TRUE(host.CreateFlashControl(0));
  EXPECT_TRUE(host.HasControl());
}

TEST_F(ContainerTest, TooOldPlayerIsDiscardedAndReplaced) {
  script_.flashVersion = 0x00040000;
  FlashControlHost& host = MakeHost();
  ASSERT_FALSE(host.CreateFlashControl(6));
  // The rejected control must be fully released here, before the second one exists; the live count
  // proves it while the host itself is still alive.
  host.DestroyControl();
  EXPECT_FALSE(host.HasControl());
  EXPECT_EQ(script_.liveObjects, 0);
  script_.flashVersion = 0x00090000;
  EXPECT_TRUE(host.CreateFlashControl(6));
}

TEST_F(ContainerTest, LoadHandsTheControlMagicLengthAndMovie) {
  FlashControlHost& host = AttachedHost();
  std::vector<std::uint8_t> movieBytes;
  // A length above 255 makes the second length byte matter. The multiples of 7 wrap at 256 and
  // give neighbouring bytes different values, so shifted or lost data would show.
  for (int i = 0; i < 300; ++i) movieBytes.push_back(static_cast<std::uint8_t>(i * 7));
  std::vector<std::uint8_t> buffer = MovieBuffer(movieBytes);
  ASSERT_TRUE(host.LoadMovieFromMemory(buffer));
  // The length is little-endian and counts only the movie, not the eight header bytes: 300 is
  // 0x012C, stored as 0x2C, 0x01, 0, 0.
  std::vector<std::uint8_t> expected = {0x66, 0x55, 0x66, 0x55, 300 & 0xFF, 300 >> 8, 0, 0};
  expected.insert(expected.end(), movieBytes.begin(), movieBytes.end());
  EXPECT_EQ(script_.loadedBytes, expected);
  EXPECT_TRUE(buffer.empty()) << "the movie buffer is released after loading";
}

TEST_F(ContainerTest, FailedOrImpossibleLoadsStillReleaseTheBuffer) {
  FlashControlHost& host = AttachedHost();
  // The fake takes the bytes and then reports failure. All 8 + 3 = 11 of them were delivered, yet
  // the caller sees false and an emptied buffer.
  script_.loadResult = E_FAIL;
  std::vector<std::uint8_t> buffer = MovieBuffer({'C', 'W', 'S'});
  EXPECT_FALSE(host.LoadMovieFromMemory(buffer));
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(script_.loadedBytes.size(), 11u);

  script_.log.clear();
  // Five bytes cannot hold the eight byte header, so the control must not be called at all.
  std::vector<std::uint8_t> tooShort(5, 0);
  EXPECT_FALSE(host.LoadMovieFromMemory(tooShort));
  EXPECT_TRUE(tooShort.empty());
  EXPECT_TRUE(script_.log.empty()) << "no Load without the stream header";
}

TEST_F(ContainerTest, FSCommandArrivesWithItsExactStrings) {
  FlashControlHost& host = AttachedHost();
  std::vector<std::pair<std::wstring, std::wstring>> received;
  EXPECT_EQ(fake_->FireFSCommand(L"early", L"ignored"), S_OK) << "no handler yet: ignored";
  host.SetFSCommandHandler([&](const std::wstring& c, const std::wstring& a) { received.emplace_back(c, a); });

  // Covers empty strings, quotes, characters beyond ASCII, outer spaces and an embedded null. The
  // explicit length 10 is 3 + 1 + 6 characters; without it the string would end at the null.
  const std::vector<std::pair<std::wstring, std::wstring>> sent = {
      {L"exec", L"vcommand:moveplayerto 10,20"},
      {L"quit", L""},
      {L"", L""},
      {L"do", L"v:SetVar \"a b\";\u00e9\u4e2d"},
      {std::wstring(L"nul\0inside", 10), L" lead and trail "},
  };
  for (const auto& [command, args] : sent) ASSERT_EQ(fake_->FireFSCommand(command, args), S_OK);
  EXPECT_EQ(received, sent);

  // Other events and a malformed FSCommand are not delivered.
  VARIANT progress;
  VariantInit(&progress);
  V_VT(&progress) = VT_I4;
  V_I4(&progress) = 50;
  // An event the host does not handle is answered with success. The FSCommand event, 150, with a
  // single number in place of its two arguments gets an error, and the handler sees neither.
  EXPECT_EQ(fake_->FireEvent(1958, &progress, 1), S_OK);
  EXPECT_NE(fake_->FireEvent(150, &progress, 1), S_OK);
  EXPECT_EQ(received.size(), sent.size());
}

TEST_F(ContainerTest, FSCommandByReferenceAndNumbers) {
  FlashControlHost& host = AttachedHost();
  std::vector<std::pair<std::wstring, std::wstring>> received;
  host.SetFSCommandHandler([&](const std::wstring& c, const std::wstring& a) { received.emplace_back(c, a); });
  BSTR command = SysAllocString(L"byref");
  // Dispatch arguments are stored in reverse order, so args[0] is the second parameter and args[1]
  // the command name.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  V_VT(&args[0]) = VT_I4;
  V_I4(&args[0]) = 42;
  // The string is passed as a pointer to the BSTR, which the host has to follow; the number must
  // arrive as its decimal text.
  V_VT(&args[1]) = VT_BSTR | VT_BYREF;
  V_BSTRREF(&args[1]) = &command;
  ASSERT_EQ(fake_->FireEvent(150, args, 2), S_OK);
  // A by-reference argument stays the caller's. The event was delivered during FireEvent and the
  // handler kept its own strings, so freeing it here does not affect the checks below.
  SysFreeString(command);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, L"byref");
  EXPECT_EQ(received[0].second, L"42");
}

TEST_F(ContainerTest, InvalidateNotifiesTheMainWindowAndStartsTheFrameTimerOnce) {
  // A second top-level window of an unrelated class, which the search for the timer window must
  // pass over.
  HWND decoy = CreateWindowExW(0, L"STATIC", L"not the clock", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  FlashControlHost& host = AttachedHost();
  host.SetMovieFrameRate(50.0f);
  ASSERT_TRUE(host.GoWindowless());

  ASSERT_EQ(fake_->RequestRepaint(), S_OK);
  // No message has been pumped since the request, so a count of 1 shows that the notification
  // arrived during the call.
  EXPECT_EQ(record_.invalidateNotifications, 1) << "sent, not posted";
  EXPECT_TRUE(host.FrameTimerStarted());
  EXPECT_EQ(host.FrameTimerWindow(), script_.timerWindow);
  // Timer messages are delivered only through the message loop, so the wait has to pump while it
  // checks.
  EXPECT_TRUE(WaitForPumping([&] { return script_.timerTicks >= 3; }, 5s)) << "timer 1 drives the player";
  EXPECT_GE(record_.wakeUps, 1);

  // Taken before the next two requests, to show that the timer keeps running after them and is
  // still on the same window. Together with the first request they make three notifications.
  const int ticks = script_.timerTicks;
  ASSERT_EQ(fake_->RequestRepaint(), S_OK);
  ASSERT_EQ(fake_->RequestRepaint(), S_OK);
  EXPECT_EQ(record_.invalidateNotifications, 3);
  EXPECT_TRUE(WaitForPumping([&] { return record_.wakeUps >= 3; }, 2s)) << "every notification posts 0x402";
  EXPECT_TRUE(WaitForPumping([&] { return script_.timerTicks > ticks; }, 5s));
  EXPECT_EQ(host.FrameTimerWindow(), script_.timerWindow);
  DestroyWindow(decoy);
}

TEST_F(ContainerTest, NoTimerWindowMeansTryAgainOnTheNextNotification) {
  FlashControlHost& host = AttachedHost();
  ASSERT_TRUE(host.GoWindowless());
  // Removes the window the search would find. What remains is the main window, whose class has the
  // same prefix and which is passed to the host so that it can be left out.
  DestroyWindow(script_.timerWindow);
  script_.timerWindow = nullptr;
  host.HandleInvalidateNotification(main_);
  EXPECT_FALSE(host.FrameTimerStarted()) << "only the main window, whose class also starts with ATL:";
  HWND clock = CreateWindowExW(0, kestrun::testing::kFakeTimerWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  // A failed search is not remembered as final: the next notification searches again and finds the
  // window created in between.
  host.HandleInvalidateNotification(main_);
  EXPECT_TRUE(host.FrameTimerStarted());
  EXPECT_EQ(host.FrameTimerWindow(), clock);
  DestroyWindow(clock);
}

// One message sent to the control's window under given settings. opaque and keyboard are what the
// filter consults, and reachesControl says whether the fake's own procedure should see the
// message.
struct FilterCase {
  const char* name;
  bool opaque;
  bool keyboard;
  UINT message;
  bool reachesControl;
  LRESULT answer;  // checked when the control does not see the message
};

class MessageFilterTest : public ContainerTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(MessageFilterTest, DecidesWhatTheControlSees) {
  const FilterCase& c = GetParam();
  FlashControlHost::Options options;
  options.opaqueWindow = c.opaque;
  int leftDowns = 0;
  flash::FlashHostCallbacks callbacks;
  // The filter asks through this callback, so the case's setting reaches it without any other
  // state in the host.
  callbacks.keyboardInteraction = [&] { return c.keyboard; };
  callbacks.leftButtonDownOnControl = [&] { ++leftDowns; };
  FlashControlHost& host = AttachedHost(options, callbacks);
  // Needs the control's own window, which exists after attaching and is given up by GoWindowless,
  // so this test stays windowed.
  host.InstallMessageFilter();
  HWND control = host.ControlWindow();
  ASSERT_NE(control, nullptr);
  // Activation has already sent messages to the window; without clearing, one of them could be
  // taken for the message under test.
  script_.windowMessages.clear();
  const LRESULT answer = SendMessageW(control, c.message, 0, 0);
  const bool seen =
      std::find(script_.windowMessages.begin(), script_.windowMessages.end(), c.message) != script_.windowMessages.end();
  EXPECT_EQ(seen, c.reachesControl);
  if (!c.reachesControl) {
    EXPECT_EQ(answer, c.answer);
  }
  // A left press is reported once through the callback and still goes on to the control, so the
  // filter observes it without consuming it.
  EXPECT_EQ(leftDowns, c.message == WM_LBUTTONDOWN ? 1 : 0);
}

// Painting is withheld only when the window is transparent, right button messages in both modes,
// and keys only when keyboard interaction is off. A withheld key is answered with 1, the other
// withheld messages with 0. Mouse moves pass even without keyboard interaction.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFilterTest,
    ::testing::Values(FilterCase{"paint_transparent", false, true, WM_PAINT, false, 0},
                      FilterCase{"paint_opaque", true, true, WM_PAINT, true, 0},
                      FilterCase{"right_down_transparent", false, true, WM_RBUTTONDOWN, false, 0},
                      FilterCase{"right_up_opaque", true, true, WM_RBUTTONUP, false, 0},
                      FilterCase{"key_without_keyboard", false, false, WM_KEYDOWN, false, 1},
                      FilterCase{"char_without_keyboard", true, false, WM_CHAR, false, 1},
                      FilterCase{"key_with_keyboard", false, true, WM_KEYDOWN, true, 0},
                      FilterCase{"mouse_move", false, false, WM_MOUSEMOVE, true, 0},
                      FilterCase{"left_down_starts_drag_check", false, true, WM_LBUTTONDOWN, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContainerTest, WindowlessSiteAnswers) {
  int focusRequests = 0;
  flash::FlashHostCallbacks callbacks;
  callbacks.focusRequested = [&] { ++focusRequests; };
  FlashControlHost& host = AttachedHost({}, callbacks);
  ShowWindow(main_, SW_SHOWNA);  // a hidden window's contexts clip everything away
  IOleInPlaceSiteWindowless* site = fake_->WindowlessSite();
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->CanWindowlessActivate(), S_FALSE) << "windowed until the control's window is given up";
  ASSERT_TRUE(host.GoWindowless());
  // The site is fetched again because going windowless activates the control anew.
  site = fake_->WindowlessSite();
  EXPECT_EQ(site->CanWindowlessActivate(), S_OK);

  EXPECT_EQ(site->GetCapture(), S_FALSE);
  // A windowless control has no window to capture with, so the main window takes the capture for
  // it. The answers before and after show that the site reports the current state.
  EXPECT_EQ(site->SetCapture(TRUE), S_OK);
  EXPECT_EQ(GetCapture(), main_);
  EXPECT_EQ(site->GetCapture(), S_OK);
  EXPECT_EQ(site->SetCapture(FALSE), S_OK);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(site->GetFocus(), S_OK);
  EXPECT_EQ(site->SetFocus(TRUE), S_OK);
  // The site forwards the focus request to the callback, and does so once.
  EXPECT_EQ(focusRequests, 1);

  // The first two flags ask for a context not meant for direct drawing on screen and get the full
  // window width, give or take a pixel. The other two must be clipped to the requested part, whose
  // right and bottom edges are at 50.
  for (DWORD flags : {DWORD(OLEDC_NODRAW), DWORD(OLEDC_OFFSCREEN), DWORD(0), DWORD(OLEDC_PAINTBKGND)}) {
    HDC dc = nullptr;
    RECT part{10, 10, 50, 50};
    ASSERT_EQ(site->GetDC(&part, flags, &dc), S_OK);
    ASSERT_NE(dc, nullptr);
    RECT clip{};
    const int kind = GetClipBox(dc, &clip);
    if (flags & (OLEDC_NODRAW | OLEDC_OFFSCREEN)) {
      EXPECT_GE(clip.right - clip.left, 320 - 1) << "unclipped for flags " << flags;
    } else {
      EXPECT_NE(kind, ERROR);
      EXPECT_LE(clip.right, 50);
      EXPECT_LE(clip.bottom, 50);
    }
    EXPECT_EQ(site->ReleaseDC(dc), S_OK);
  }
  EXPECT_EQ(site->InvalidateRgn(nullptr, FALSE), S_OK);
  EXPECT_EQ(site->ScrollRect(1, 1, nullptr, nullptr), S_OK);
  LRESULT result = 99;
  EXPECT_EQ(site->OnDefWindowMessage(WM_MOUSEMOVE, 0, 0, &result), S_OK);

  // ambient properties through the client site
  IDispatch* ambient = nullptr;
  ASSERT_EQ(fake_->ClientSite()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  // User mode true tells a control that it is running and not being designed. It is readable only;
  // writing it, or reading an ambient property the site lacks, is answered as member not found.
  ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                            nullptr),
            S_OK);
  EXPECT_EQ(V_VT(&value), VT_BOOL);
  EXPECT_EQ(V_BOOL(&value), VARIANT_TRUE);
  EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr,
                            nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(ambient->Invoke(DISPID_AMBIENT_FONT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  // QueryInterface added a reference. Left unreleased, it would keep the site alive beyond its
  // host.
  ambient->Release();

  // every interface the site answers leads back to the same object
  IUnknown* identity = nullptr;
  ASSERT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  IUnknown* fromClient = nullptr;
  ASSERT_EQ(fake_->ClientSite()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromClient)), S_OK);
  EXPECT_EQ(identity, fromClient);
  // Both queries added a reference to the same object, so both are given back.
  identity->Release();
  fromClient->Release();
}

TEST_F(ContainerTest, MessagesReachTheWindowlessMovie) {
  FlashControlHost& host = MakeHost();
  EXPECT_FALSE(host.ForwardToMovie(WM_MOUSEMOVE, 0, 0).has_value()) << "nothing before the control is placed";
  ASSERT_TRUE(host.CreateFlashControl(0));
  ASSERT_TRUE(host.AttachToWindow(main_, RECT{0, 0, 320, 240}));
  ASSERT_TRUE(host.GoWindowless());
  script_.windowMessages.clear();
  // The value 7 is the fake's answer and must come back unchanged. An empty optional means the
  // message was not handled, although the last line shows that the control did receive
  // WM_SETCURSOR.
  EXPECT_EQ(host.ForwardToMovie(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)), std::optional<LRESULT>(7));
  EXPECT_EQ(host.ForwardToMovie(WM_KEYDOWN, 'A', 0), std::optional<LRESULT>(7));
  EXPECT_FALSE(host.ForwardToMovie(WM_SETCURSOR, 0, 0).has_value()) << "S_FALSE: the caller passes it on";
  EXPECT_EQ(script_.windowMessages, (std::vector<UINT>{WM_LBUTTONDOWN, WM_KEYDOWN, WM_SETCURSOR}));

  script_.log.clear();
  // The order matters: the control leaves its active state, is told about the deactivation and is
  // then activated again.
  host.ReactivateMovieUI(main_);
  const std::vector<std::string> expected = {"UIDeactivate", "message WM_ACTIVATE 0", "DoVerb uiactivate"};
  EXPECT_EQ(script_.log, expected);
}

// A movie that paints nothing at the sample point (a transparent stage)
// samples as the key colour prepared before loading, never as the sample
// bitmap's own black.
TEST_F(ContainerTest, ATransparentStageSamplesAsThePreparedKeyColour) {
  FlashControlHost& host = AttachedHost();
  const COLORREF key = host.PrepareKeyColour(0x336699);
  // With a black key the test could not tell the prepared colour from the empty sample bitmap.
  ASSERT_NE(key, RGB(0, 0, 0));
  script_.drawNothing = true;
  EXPECT_EQ(host.SampleMovieBackground(320, 240), key);
  // Sampling stores the colour with red and blue exchanged: a key with red 0x33, green 0x66 and
  // blue 0x99 is kept with red 0x99 and blue 0x33.
  EXPECT_EQ(host.KeyColour(), RGB(GetBValue(key), GetGValue(key), GetRValue(key)));
}

TEST_F(ContainerTest, DrawsAndSamplesTheMovieBackground) {
  FlashControlHost& host = AttachedHost();
  script_.drawColour = RGB(10, 20, 30);
  EXPECT_EQ(host.SampleMovieBackground(320, 240), RGB(10, 20, 30));
  EXPECT_EQ(host.KeyColour(), RGB(30, 20, 10));
  EXPECT_EQ(script_.lastDrawBounds.right, 320);
  EXPECT_EQ(script_.lastDrawBounds.bottom, 240);

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  // The bitmap the context came with is kept and selected back below, since a bitmap must not be
  // deleted while it is selected into a context.
  HGDIOBJ old = SelectObject(memory, bitmap);
  script_.drawColour = RGB(200, 0, 100);
  EXPECT_TRUE(host.Draw(memory, RECT{5, 6, 25, 26}));
  // The point 10,10 lies inside the drawn rectangle from 5,6 to 25,26.
  EXPECT_EQ(GetPixel(memory, 10, 10), RGB(200, 0, 100));
  EXPECT_EQ(script_.lastDrawBounds.left, 5);
  EXPECT_EQ(script_.lastDrawBounds.top, 6);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  host.SetBounds(RECT{1, 2, 301, 202});
  // The rectangle is passed on as edges: 301 is the right edge, while the width is 300.
  EXPECT_EQ(script_.lastObjectRect.right, 301);
  EXPECT_EQ(script_.lastObjectRect.bottom, 202);
}

TEST_F(ContainerTest, StartupVariablesWithoutParameters) {
  FlashControlHost& host = AttachedHost();
  host.SetStartupVariables({});
  // The size is checked before the lookups, because operator[] would add a missing name to the map
  // and hide the difference.
  EXPECT_EQ(script_.variables.size(), 2u);
  EXPECT_EQ(script_.variables[L"VeskoKestrunPresent"], L"1");
  EXPECT_EQ(script_.variables[L"ParamCount"], L"0");
}

// Each method must turn into one call with the matching name and with its arguments in the same
// order. A variable the movie does not have reads as an empty string; an empty optional is what a
// host without a control returns.
TEST_F(ContainerTest, OperationsGoThroughTheDispatchInterfaceByName) {
  FlashControlHost& host = AttachedHost();
  script_.log.clear();
  EXPECT_TRUE(host.SetZoomRect(1, 2, 3, 4));
  EXPECT_TRUE(host.Zoom(50));
  EXPECT_TRUE(host.Rewind());
  EXPECT_TRUE(host.Forward());
  EXPECT_TRUE(host.Back());
  EXPECT_TRUE(host.Stop());
  EXPECT_TRUE(host.TCallLabel(L"/bounds", L"measure"));
  EXPECT_TRUE(host.SetVariable(L"v", L"w"));
  EXPECT_EQ(host.GetVariable(L"v"), std::optional<std::wstring>(L"w"));
  EXPECT_EQ(host.GetVariable(L"missing"), std::optional<std::wstring>(L""));
  const std::vector<std::string> expected = {"call SetZoomRect 1 2 3 4", "call Zoom 50", "call Rewind", "call Forward",
                                             "call Back", "call Stop", "call TCallLabel /bounds measure",
                                             "call SetVariable v w", "call GetVariable v", "call GetVariable missing"};
  EXPECT_EQ(script_.log, expected);
  EXPECT_FALSE(host.GetIntProperty(kestrun::control::dispid::ScaleMode).has_value()) << "unknown to the fake";
  // The fake answers a property read from the variable with a dollar sign before the property's
  // name. The host then turns the text 3 into a number.
  script_.variables[L"$ScaleMode"] = L"3";
  EXPECT_EQ(host.GetIntProperty(kestrun::control::dispid::ScaleMode), std::optional<std::int32_t>(3));
}

// The bounds are read in two stages: the label is called on the clip so that the movie can
// measure, and then the four members of the named variable are read and converted from text.
TEST_F(ContainerTest, SpriteBoundsAreReadFromTheMovie) {
  FlashControlHost& host = AttachedHost();
  script_.variables[L"b.xMin"] = L"10";
  script_.variables[L"b.xMax"] = L"20.6";
  script_.variables[L"b.yMin"] = L"-5";
  script_.variables[L"b.yMax"] = L"8";
  auto bounds = flash::ReadSpriteBounds(host, L"/clip", L"measure", L"b");
  ASSERT_TRUE(bounds.has_value());
  EXPECT_FLOAT_EQ(bounds->xMin, 10.0f);
  EXPECT_FLOAT_EQ(bounds->xMax, 20.6f);
  EXPECT_FLOAT_EQ(bounds->yMin, -5.0f);
  EXPECT_FLOAT_EQ(bounds->yMax, 8.0f);
  EXPECT_NE(std::find(script_.log.begin(), script_.log.end(), "call TCallLabel /clip measure"), script_.log.end());

  script_.log.clear();
  EXPECT_FALSE(flash::ReadSpriteBounds(host, L"/clip", L"", L"b").has_value());
  EXPECT_FALSE(flash::ReadSpriteBounds(host, L"/clip", L"measure", L"").has_value());
  EXPECT_TRUE(script_.log.empty()) << "nothing is called without a label and a variable";

  // One unusable value makes the whole result empty, whether the text is not a number or the
  // variable is missing and reads as an empty string.
  script_.variables[L"b.yMax"] = L"undefined";
  EXPECT_FALSE(flash::ReadSpriteBounds(host, L"", L"measure", L"b").has_value());
  script_.variables.erase(L"b.yMax");
  EXPECT_FALSE(flash::ReadSpriteBounds(host, L"", L"measure", L"b").has_value());
}

TEST_F(ContainerTest, SpriteBoundsLandOnScreenByTheScaleMode) {
  FlashControlHost& host = AttachedHost();
  script_.variables[L"b.xMin"] = L"10";
  script_.variables[L"b.xMax"] = L"20.6";
  script_.variables[L"b.yMin"] = L"5";
  script_.variables[L"b.yMax"] = L"8";
  kestrun::host::MovieHeaderInfo header;
  // The header gives the stage size in twips, twenty to a pixel, so this is a stage of 550 x 400
  // pixels.
  header.xMax = 550 * 20;
  header.yMax = 400 * 20;
  const kestrun::shell::window::SpriteBoundsFunction function{L"", L"measure", L"b"};
  const kestrun::shell::Rect monitor{0, 0, 1100, 1000};
  // show all: 550 x 400 on 1100 x 1000 scales by 2 and moves down by 100
  script_.variables[L"$ScaleMode"] = L"0";
  // The smaller of 1100 / 550 = 2 and 1000 / 400 = 2.5 is the scale. The stage then fills 800 of
  // 1000 rows, which leaves 100 above it. So x runs from 10 * 2 = 20 to 20.6 * 2 = 41.2, given as
  // 41, and y from 5 * 2 + 100 = 110 to 8 * 2 + 100 = 116. The empty clip name in the function is
  // accepted.
  EXPECT_EQ(kestrun::shell::window::SpriteBoundsOnScreen(host, function, monitor, SIZE{1100, 1000}, header),
            std::optional<kestrun::shell::Rect>(kestrun::shell::Rect{20, 110, 41, 116}));
  // no border gives no bounds
  script_.variables[L"$ScaleMode"] = L"1";
  EXPECT_FALSE(kestrun::shell::window::SpriteBoundsOnScreen(host, function, monitor, SIZE{1100, 1000}, header));
  // a player that does not answer ScaleMode gives none either
  script_.variables.erase(L"$ScaleMode");
  EXPECT_FALSE(kestrun::shell::window::SpriteBoundsOnScreen(host, function, monitor, SIZE{1100, 1000}, header));
}

TEST_F(ContainerTest, DestroyingTheHostReleasesTheControlAndItsSites) {
  FlashControlHost& host = AttachedHost();
  ASSERT_TRUE(host.GoWindowless());
  // Sends a notification first, so that the host is destroyed after it has already dealt with a
  // repaint.
  fake_->RequestRepaint();
  script_.log.clear();
  // Destroyed here instead of in TearDown, so that the log can be checked; TearDown's own reset
  // then has nothing left to do.
  host_.reset();
  // Events are disconnected first, so the control cannot call back during its own shutdown. It is
  // then deactivated and closed, and loses its client site last.
  const std::vector<std::string> expected = {"Unadvise", "InPlaceDeactivate", "Close", "SetClientSite null"};
  EXPECT_EQ(script_.log, expected);
  EXPECT_EQ(script_.liveObjects, 0);
}

}  // namespace
