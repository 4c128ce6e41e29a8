// The in-memory file replacements, reached the way the player reaches them:
// through the patched import table of a probe DLL, against real files in the
// Wine prefix where a call is passed on.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>

#include "ProbeModule.h"
#include "Win32Wait.h"
#include "host/CopyDataFile.h"
#include "host/HostServices.h"
#include "host/ImportPatcher.h"
#include "host/ImportRedirection.h"
#include "host/MemoryFiles.h"

using namespace kestrun::host;
using kestrun::testing::ProbeModule;

namespace {

// Checks the in-memory file layer by calling exports of a probe DLL whose imports were patched
// once for the whole suite, so each probe call takes the route a player call would. A test puts
// entries in the process-wide memory store, or real files on disk through DiskFile, and tells from
// the handle, return value or contents which side answered. Entries stay in the store from test to
// test, while the escape flag and import handlers are reset after each one.
class FileReplacements : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    probe_ = new ProbeModule("ImportProbe.dll");
    ASSERT_TRUE(probe_->Handle());
    // The player's list, then the SHLWAPI list for the wide forms and the seek.
    ASSERT_EQ(ScanAndPatchImports(RedirectionListKind::Player, probe_->Handle()), 13);
    // Both counts are exact, so a change to either redirection list or to the probe's imports that
    // alters the number of patched entries stops the suite here.
    ASSERT_EQ(ScanAndPatchImports(RedirectionListKind::Shlwapi, probe_->Handle()), 5);
  }
  static void TearDownTestSuite() {
    delete probe_;
    probe_ = nullptr;
  }
  // Runs even when an ASSERT ended the test early, so a flag or handler set halfway through cannot
  // leak into the next test.
  void TearDown() override {
    SetFlash6Flag(false);
    SetPlayerImportHandlers({});
  }

  template <typename Fn>
  static Fn Probe(const char* name) {
    return probe_->Get<Fn>(name);
  }

  static HANDLE Open(const char* name, DWORD access = GENERIC_READ) {
    return Probe<HANDLE(WINAPI*)(LPCSTR, DWORD)>("ProbeCreateFileA")(name, access);
  }
  static BOOL Read(HANDLE h, void* buf, DWORD n, DWORD* got) {
    return Probe<BOOL(WINAPI*)(HANDLE, void*, DWORD, DWORD*)>("ProbeReadFile")(h, buf, n, got);
  }
  static BOOL Close(HANDLE h) { return Probe<BOOL(WINAPI*)(HANDLE)>("ProbeCloseHandle")(h); }

  static inline ProbeModule* probe_ = nullptr;
};

// Turns a store index into its handle value: index 0 gives -2 and index 1 gives -3. The value -1
// is skipped because it is INVALID_HANDLE_VALUE. Going through INT_PTR keeps the sign in a 64-bit
// build.
HANDLE Pseudo(int index) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2 - index)); }

// The TRUE argument creates the folder if it is missing. The call's result is ignored; the zeroed
// buffer makes a lookup that writes nothing come back as an empty string.
std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetSpecialFolderPathA(nullptr, path, csidl, TRUE);
  return path;
}

// A real file on disk for the length of a test.
struct DiskFile {
  std::string path;
  // The path needs a backslash, since everything before the last one is created as a folder. The
  // body reads the member, because the parameter has already been moved from. Calls with a leading
  // :: use the test program's own imports, not the probe's patched ones.
  DiskFile(std::string p, const std::string& contents) : path(std::move(p)) {
    const auto cut = path.find_last_of('\\');
    SHCreateDirectoryExA(nullptr, path.substr(0, cut).c_str(), nullptr);
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    ::CloseHandle(h);
  }
  // Removes only the file; folders made by the constructor remain. Tests close their handle first,
  // as Windows refuses to delete a file held open without delete sharing.
  ~DiskFile() { ::DeleteFileA(path.c_str()); }
};

// Success is tested as nonzero, not as TRUE, because memory reads return -1 where disk reads
// return 1. A successful read of 0 bytes marks the end.
std::string ReadAll(HANDLE h, BOOL (*read)(HANDLE, void*, DWORD, DWORD*)) {
  std::string out;
  char buf[64];
  DWORD got = 0;
  while (read(h, buf, sizeof buf, &got) && got > 0) out.append(buf, got);
  return out;
}

TEST_F(FileReplacements, OpenForReadingIsServedFromMemoryWritingGoesToDisk) {
  PutMemoryFile("Data.TXT", "abcd");
  // Inverts Pseudo: a stored handle of -2 gives index 0, which Pseudo turns back into -2.
  const auto index = -2 - *FindMemoryFile("Data.TXT");
  EXPECT_EQ(Open("C:\\any\\path\\data.txt"), Pseudo(index));
  // The name is in the store, yet asking for write access bypasses it.
  const HANDLE written = Open("C:\\any\\path\\data.txt", GENERIC_WRITE);
  EXPECT_EQ(written, INVALID_HANDLE_VALUE);  // the real function: no such folder
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileReplacements, ReadsSeeksSizeAndClose) {
  PutMemoryFile("four.bin", "wxyz");
  PutMemoryFile("ten.bin", "0123456789");
  HANDLE four = Open("four.bin");
  char buf[10] = {};
  DWORD got = 99;
  // Ten bytes are asked of a four-byte file: the read succeeds with 4, and the next one succeeds
  // with 0 instead of failing.
  EXPECT_EQ(Read(four, buf, 10, &got), static_cast<BOOL>(-1));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(Read(four, buf, 10, &got), static_cast<BOOL>(-1));
  EXPECT_EQ(got, 0u);
  got = 77;
  EXPECT_TRUE(Read(four, buf, 0, &got));
  EXPECT_EQ(got, 77u);  // a zero-length read touches nothing

  HANDLE ten = Open("dir/TEN.BIN");
  auto seek = Probe<DWORD(WINAPI*)(HANDLE, LONG, LONG*, DWORD)>("ProbeSetFilePointer");
  auto size = Probe<DWORD(WINAPI*)(HANDLE, DWORD*)>("ProbeGetFileSize");
  LONG high = 55;
  // Two back from the end of ten bytes is offset 8, so the next byte read is '8'. The high word
  // starts at 55 to show that it gets overwritten.
  EXPECT_EQ(seek(ten, -2, &high, FILE_END), 8u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(Read(ten, buf, 1, &got));
  EXPECT_EQ(buf[0], '8');
  DWORD sizeHigh = 9;
  EXPECT_EQ(size(ten, &sizeHigh), 10u);
  EXPECT_EQ(sizeHigh, 0u);

  // Closing keeps the entry; opening again starts at 0.
  EXPECT_EQ(Close(ten), static_cast<BOOL>(-1));
  HANDLE again = Open("ten.bin");
  // The handle names the entry, not one particular opening, so both opens give the same value. The
  // position had reached 9 before the close.
  EXPECT_EQ(again, ten);
  EXPECT_TRUE(Read(again, buf, 3, &got));
  EXPECT_EQ(std::string(buf, got), "012");
}

TEST_F(FileReplacements, RealFilesArePassedOn) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  DiskFile file(std::string(temp) + "kestrun_host_real.txt", "on disk");
  HANDLE h = Open(file.path.c_str());
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ProcessMemoryFiles().IsMemoryHandle(static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(h))));
  EXPECT_EQ(ReadAll(h, [](HANDLE x, void* b, DWORD n, DWORD* g) { return Read(x, b, n, g); }), "on disk");
  EXPECT_TRUE(Close(h));
}

TEST_F(FileReplacements, MacrosOpenFilesInTheUsersFolders) {
  const std::string appdata = SpecialFolder(CSIDL_APPDATA);
  ASSERT_FALSE(appdata.empty());
  DiskFile sol(appdata + "\\Macromedia\\Flash Player\\localhost\\GAME\\STATE.SOL", "saved");
  // The macro stands for the Flash Player\localhost folder under the application data folder;
  // forward slashes and lower case still reach the file.
  HANDLE h = Open("%mysol%/game/state.sol");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h, [](HANDLE x, void* b, DWORD n, DWORD* g) { return Read(x, b, n, g); }), "saved");
  Close(h);

  const std::string docs = SpecialFolder(CSIDL_PERSONAL);
  DiskFile note(docs + "\\kestrun_note.txt", "n");
  auto attributes = Probe<DWORD(WINAPI*)(LPCSTR)>("ProbeGetFileAttributesA");
  // Text before the macro is dropped, and the macro matches in upper case and without a leading
  // percent sign.
  EXPECT_NE(attributes("C:\\movie\\MYDOC%/kestrun_note.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes("mydoc%/no_such_kestrun_file.txt"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileReplacements, Flash6EscapesAreMacrosOnlyWithTheFlag) {
  const std::string docs = SpecialFolder(CSIDL_PERSONAL);
  // The same name exists on disk and in memory with different contents, so the text read shows
  // which route was taken.
  DiskFile onDisk(docs + "\\x.txt", "disk");
  PutMemoryFile("x.txt", "memory");
  auto read = [](HANDLE x, void* b, DWORD n, DWORD* g) { return Read(x, b, n, g); };

  // Without the flag only the last path component counts, which finds the memory entry. With it,
  // _25 stands for the percent sign, character 0x25, and the path leads to the documents folder.
  HANDLE h = Open("mydoc_25/x.txt");
  EXPECT_EQ(ReadAll(h, read), "memory");
  SetFlash6Flag(true);
  h = Open("mydoc_25/x.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h, read), "disk");
  Close(h);
}

TEST_F(FileReplacements, WideFormsFindAndAttributes) {
  PutMemoryFile("wide.txt", "123456");
  auto openW = Probe<HANDLE(WINAPI*)(LPCWSTR, DWORD)>("ProbeCreateFileW");
  auto attrsW = Probe<DWORD(WINAPI*)(LPCWSTR)>("ProbeGetFileAttributesW");
  auto attrsA = Probe<DWORD(WINAPI*)(LPCSTR)>("ProbeGetFileAttributesA");
  auto findA = Probe<HANDLE(WINAPI*)(LPCSTR, WIN32_FIND_DATAA*)>("ProbeFindFirstFileA");
  auto findW = Probe<HANDLE(WINAPI*)(LPCWSTR, WIN32_FIND_DATAW*)>("ProbeFindFirstFileW");
  // Searching returns the same handle as opening, so one expected value serves both.
  const HANDLE expected = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(*FindMemoryFile("wide.txt")));

  EXPECT_EQ(openW(L"C:\\x\\WIDE.TXT", GENERIC_READ), expected);
  EXPECT_EQ(attrsW(L"wide.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(attrsA("WIDE.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));

  WIN32_FIND_DATAA fa{};
  fa.nFileSizeHigh = 7;
  EXPECT_EQ(findA("c:/y/wide.txt", &fa), expected);
  EXPECT_EQ(fa.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fa.nFileSizeHigh, 0u);
  EXPECT_EQ(fa.nFileSizeLow, 6u);
  WIN32_FIND_DATAW fw{};
  EXPECT_EQ(findW(L"wide.txt", &fw), expected);
  EXPECT_EQ(fw.nFileSizeLow, 6u);
  EXPECT_EQ(findA("C:\\no_such_dir_kestrun\\*.txt", &fa), INVALID_HANDLE_VALUE);
}

TEST_F(FileReplacements, ModuleFileNameOfTheExecutableIsAMovieInTheCurrentFolder) {
  auto name = Probe<DWORD(WINAPI*)(HMODULE, LPSTR, DWORD)>("ProbeGetModuleFileNameA");
  char dir[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, dir);
  const std::string expected = std::string(dir) + "\\slujeben.swf";
  char buf[MAX_PATH] = {};
  EXPECT_EQ(name(nullptr, buf, MAX_PATH), expected.size());
  EXPECT_EQ(std::string(buf), expected);

  char small[10];
  std::memset(small, 'Q', sizeof small);
  // A ten-byte buffer takes nine characters and a terminator, and the result is 9. The 'Q' fill
  // ensures the terminator must have been written by the call.
  EXPECT_EQ(name(nullptr, small, 10), 9u);
  EXPECT_EQ(std::string(small), expected.substr(0, 9));

  // Another module: the real function.
  char kernel[MAX_PATH] = {};
  EXPECT_GT(name(GetModuleHandleA("kernel32.dll"), kernel, MAX_PATH), 0u);
  EXPECT_NE(std::string(kernel).find("kernel32"), std::string::npos);
}

SHORT WINAPI PressedA(int key) { return key == 'A' ? static_cast<SHORT>(0x8000) : 0; }

TEST_F(FileReplacements, HandlersAndPassThroughs) {
  auto keyState = Probe<SHORT(WINAPI*)(int)>("ProbeGetKeyState");
  EXPECT_EQ(keyState('A'), 0);
  PlayerImportHandlers handlers;
  handlers.getKeyState = &PressedA;
  SetPlayerImportHandlers(handlers);
  // The cast matters: 0x8000 as an int is 32768, but the returned SHORT is -32768.
  EXPECT_EQ(keyState('A'), static_cast<SHORT>(0x8000));

  // CreateURLMoniker clears the output pointer before the real call, which
  // fails here without touching it.
  auto moniker = Probe<HRESULT(WINAPI*)(LPCWSTR, void**)>("ProbeCreateURLMoniker");
  void* out = reinterpret_cast<void*>(0x1234);
  EXPECT_FALSE(SUCCEEDED(moniker(nullptr, &out)));
  EXPECT_EQ(out, nullptr);
}

// The handler's result becomes SendMessage's return value: 1 for a stored block, 0 for a refused
// one.
LRESULT CALLBACK CopyDataProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) return HandleCopyDataPut(reinterpret_cast<const COPYDATASTRUCT*>(lp));
  return DefWindowProcA(w, m, wp, lp);
}

TEST_F(FileReplacements, CopyDataPutsWellFormedBlocksOnly) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = CopyDataProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "KestrunHostCopyData";
  RegisterClassA(&wc);
  HWND window = CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);

  // Earlier tests leave entries behind, so the check at the end compares against this count.
  const std::size_t before = ProcessMemoryFiles().Count();
  const std::string good = BuildCopyDataFile("sent.txt", "from=outside");
  COPYDATASTRUCT cds{111, static_cast<DWORD>(good.size()), const_cast<char*>(good.data())};
  EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
  const auto h = FindMemoryFile("SENT.TXT");
  ASSERT_TRUE(h);
  char buf[32];
  // Read fills the buffer while the length argument is evaluated, before the string is built. The
  // length is needed because nothing here terminates the buffer.
  EXPECT_EQ(std::string(buf, *ProcessMemoryFiles().Read(*h, buf, sizeof buf)), "from=outside");

  const std::string lying = BuildCopyDataFile("lie.txt", "0123456789");
  // The block is announced three bytes shorter than it was built, so its contents no longer fit.
  // It must be refused whole, leaving no partial entry.
  COPYDATASTRUCT cut{111, static_cast<DWORD>(lying.size() - 3), const_cast<char*>(lying.data())};
  EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cut)), 0);
  // The block itself is the one accepted above; only the dwData value differs, and that alone gets
  // it refused.
  COPYDATASTRUCT other{112, static_cast<DWORD>(good.size()), const_cast<char*>(good.data())};
  EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), 0);
  COPYDATASTRUCT empty{111, 0, nullptr};
  EXPECT_EQ(SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 0);
  EXPECT_FALSE(FindMemoryFile("lie.txt"));
  EXPECT_EQ(ProcessMemoryFiles().Count(), before + 1);
  DestroyWindow(window);
}

}  // namespace
