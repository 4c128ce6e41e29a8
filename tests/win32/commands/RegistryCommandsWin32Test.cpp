// "writereg:" and "readreg:" through the whole channel against the real
// registry (Wine's), each test under its own key.
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "Win32CommandTestSupport.h"
#include "commands/CommandChannel.h"
#include "commands/RegistryCommandsWin32.h"

namespace kestrun::commands {
namespace {

class StubWindow : public CommandWindow {
 public:
  WindowRect Bounds() override { return {}; }
  void SetBounds(const WindowRect&) override {}
  void Show(bool) override {}
  bool IsStayOnTop() override { return false; }
  bool SetStayOnTop(bool) override { return false; }
  void PlaceInZOrder(ZOrderPlacement, bool) override {}
  void SetCaption(const std::string&) override {}
  void PostCommand(int32_t) override {}
  ScreenPoint CursorPosition() override { return {}; }
  MouseButtonState MouseButtons() override { return {}; }
  bool ListVisibleTopLevelWindows(std::vector<WindowRect>&) override { return false; }
  WindowRect MonitorRect() override { return {}; }
  WindowRect WorkArea() override { return {}; }
};

class CommandsRegistryWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath = "Software\\KestrunTest\\Commands" + std::to_string(GetCurrentProcessId()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    SHDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str());
  }
  void TearDown() override { SHDeleteKeyA(HKEY_CURRENT_USER, keyPath.c_str()); }

  void Send(const std::string& args) { channel.HandleMovieCommand("exec", args); }
  std::string ReadResult() { return movie.files.count("ReadReg.txt") ? movie.files["ReadReg.txt"] : "<none>"; }

  // Type and bytes of a value, read directly.
  bool Query(const std::string& name, DWORD& type, std::string& bytes) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buffer[256];
    DWORD size = sizeof buffer;
    const LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;
    bytes.assign(buffer, size);
    return true;
  }
  void Put(const std::string& name, DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  bool KeyExists() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  std::string keyPath;
  testing::MapMovie movie;
  StubWindow window;
  CommandEffects effects;
  Win32RegistryStore registry;
  LiveSettingsValues settings;
  CommandChannel channel{{effects, window, movie, movie, registry, movie}, settings.Bind()};
};

TEST_F(CommandsRegistryWin32, IntegerWriteStoresADwordThatReadsBack) {
  Send("vcommand:writereg:INT:HKEY_CURRENT_USER\\" + keyPath + "\\w=12");
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Query("w", type, bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(bytes.data()), 12u);

  Send("vcommand:readreg:INT:HKEY_CURRENT_USER\\" + keyPath + "\\w");
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=12");
}

TEST_F(CommandsRegistryWin32, TextWriteKeepsTheMoviesLetterCase) {
  Send("vw:WRITEREG:" + keyPath + "\\Title=My Player");  // wait form: flushed before the command returns
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(Query("Title", type, bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bytes, std::string("My Player\0", 10));
  Send("v:readreg:STRING:" + keyPath + "\\title");
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=My Player");
}

TEST_F(CommandsRegistryWin32, IntegerThatDoesNotParseCreatesOnlyTheKey) {
  Send("v:writereg:INT:" + keyPath + "\\w=twelve");
  EXPECT_TRUE(KeyExists());
  DWORD type;
  std::string bytes;
  EXPECT_FALSE(Query("w", type, bytes));
}

TEST_F(CommandsRegistryWin32, ReadStatuses) {
  Send("v:readreg:HKEY_CURRENT_USER\\" + keyPath + "\\x=fallback");
  EXPECT_EQ(ReadResult(), "RegFound=nothing&RegValue=fallback");

  const DWORD seven = 7;
  Put("number", REG_DWORD, &seven, sizeof seven);
  Send("v:readreg:" + keyPath + "\\missing=dflt");
  EXPECT_EQ(ReadResult(), "RegFound=key&RegValue=dflt");
  // A text read of a DWORD keeps the status "value" and answers the data part.
  Send("v:readreg:" + keyPath + "\\number=dflt");
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=dflt");
  Send("v:readreg:INT:" + keyPath + "\\number=dflt");
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=7");
}

TEST_F(CommandsRegistryWin32, TextReadsStopAtTheFirstZeroAndAcceptExpandableTexts) {
  Put("expand", REG_EXPAND_SZ, "%TEMP%\\x", 9);
  Put("twoParts", REG_SZ, "first\0second", 13);
  Put("unterminated", REG_SZ, "abc", 3);  // stored without its zero
  const unsigned char blob[] = {1, 2, 3, 4};
  Put("binary", REG_BINARY, blob, sizeof blob);
  Put("", REG_SZ, "default", 8);

  const std::pair<const char*, const char*> cases[] = {
      {"expand", "RegFound=value&RegValue=%TEMP%\\x"},
      {"twoParts", "RegFound=value&RegValue=first"},
      {"unterminated", "RegFound=value&RegValue=abc"},
      {"binary=no", "RegFound=value&RegValue=no"},
      {"", "RegFound=value&RegValue=default"},
  };
  for (const auto& [value, result] : cases) {
    Send(std::string("v:readreg:") + keyPath + "\\" + value);
    EXPECT_EQ(ReadResult(), result) << value;
  }
  Send("v:readreg:INT:" + keyPath + "\\binary=5");  // 4 bytes, but not a DWORD
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=5");
}

TEST_F(CommandsRegistryWin32, NegativeIntegersRoundTrip) {
  Send("v:writereg:INT:" + keyPath + "\\n=-5");
  Send("v:readreg:INT:" + keyPath + "\\n");
  EXPECT_EQ(ReadResult(), "RegFound=value&RegValue=-5");
}

TEST_F(CommandsRegistryWin32, LeadingBackslashStartsAtTheRoot) {
  Send("v:writereg:\\" + keyPath + "\\v=1");
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(Query("v", type, bytes));
}

}  // namespace
}  // namespace kestrun::commands
