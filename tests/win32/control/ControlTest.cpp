// Flash.ocx as a container sees it, under Wine: registered per user by the
// test itself, created by class id, loaded from a stream, activated
// windowless (and windowed) in a small container of the test's own, driven
// through OnWindowMessage, drawn into 32-bit DIBs, and its module checked for
// the imports a host redirects.
#include <gtest/gtest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "PeImports.h"
#include "TestContainer.h"
#include "TestMovies.h"
#include "Win32Wait.h"
#include "player/contract/ControlContract.h"
#include "player/control/MovieStream.h"
#include "player/control/RegistrationEntries.h"
#include "player/control/ShockwaveFlashInterfaces.h"
#include "tools/swf/SwfWriter.h"

using namespace std::chrono_literals;
using kestrun::control::IShockwaveFlash;
using kestrun::control::kClassId;
using kestrun::control::kShockwaveFlashEventsIid;
using kestrun::control::kShockwaveFlashIid;
namespace contract = kestrun::control;

namespace {

// The build gives a Unix path; Wine sees the root as drive Z:.
std::string FlashModulePath() {
  // Turns the build's path into one Windows can load: /out/Flash.ocx becomes Z:\out\Flash.ocx. A
  // path that does not start with a slash gets no drive and just has its slashes turned round, and
  // an empty one stays empty. The registration test compares this same text with what the registry
  // holds.
  std::string path = KESTRUN_FLASH_OCX;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Gives the same empty string for a missing key, an empty value and a path too long for the
// buffer, so callers can read empty as "nothing registered here". The size passed is one less than
// the zero-filled buffer, which leaves a terminating zero even when the value fills it.
std::string ReadDefaultValue(HKEY root, const std::string& key) {
  char value[MAX_PATH + 1] = {};
  LONG size = sizeof value - 1;
  if (RegQueryValueA(root, key.c_str(), value, &size) != ERROR_SUCCESS) return {};
  return value;
}

// Relative to a hive, so the same text serves HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE. The
// trailing backslash is needed because entry keys are appended directly.
const std::string kUserClasses = "Software\\Classes\\";

using DllInstallFunction = HRESULT(WINAPI*)(BOOL, LPCWSTR);
using DllRegisterFunction = HRESULT(WINAPI*)();

// The step through void* converts between unrelated function pointer types without a compiler
// warning. A name the module does not export comes back as null, which callers must test before
// the call.
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Per user, as a non-elevated installer does.
HRESULT CallDllInstall(BOOL install) {
  // GetLastError has to be read before any other API call can change it. The load is balanced by
  // FreeLibrary below, so a run of this function leaves the module's load count as it was.
  HMODULE module = LoadLibraryA(FlashModulePath().c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto function = Export<DllInstallFunction>(module, "DllInstall");
  // A missing export is reported as E_NOINTERFACE, so it fails the callers' S_OK checks instead of
  // calling through null. The call must come before FreeLibrary, since the pointer leads into the
  // module.
  const HRESULT hr = function ? function(install, L"user") : E_NOINTERFACE;
  FreeLibrary(module);
  return hr;
}

// DllRegisterServer / DllUnregisterServer: machine-wide when elevated.
HRESULT CallRegisterServer(const char* name) {
  HMODULE module = LoadLibraryA(FlashModulePath().c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto function = Export<DllRegisterFunction>(module, name);
  const HRESULT hr = function ? function() : E_NOINTERFACE;
  FreeLibrary(module);
  return hr;
}

// Just the module path of the earlier registration is saved, so the other values are generated
// again from that path with the same table of entries the contract gives. A key that cannot be
// created is skipped and the rest are still written.
void RestoreRegistration(HKEY hive, const std::string& modulePath) {
  for (const auto& entry : contract::RegistrationEntries(modulePath)) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, (kUserClasses + entry.key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      // A null value name addresses the key's default value, which is how an entry without a name
      // is meant. REG_SZ data counts its terminating zero, hence the size plus one.
      RegSetValueExA(key, entry.valueName.empty() ? nullptr : entry.valueName.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(entry.value.c_str()), static_cast<DWORD>(entry.value.size() + 1));
      RegCloseKey(key);
    }
  }
}

// Registers the built control for the run, per user and through
// DllRegisterServer (Wine's COM looks classes up machine-wide only, and a
// Wine process is elevated), and puts back what was registered before.
class FlashRegistration : public ::testing::Environment {
 public:
  // Runs once before the first test. COM has to be initialised on this thread before a test can
  // create the control, and both earlier paths have to be read before the two registration calls
  // overwrite them.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    previousUser_ = ReadDefaultValue(HKEY_CURRENT_USER, kUserClasses + contract::InprocServerKey());
    previousMachine_ = ReadDefaultValue(HKEY_LOCAL_MACHINE, kUserClasses + contract::InprocServerKey());
    ASSERT_EQ(CallDllInstall(TRUE), S_OK);
    ASSERT_EQ(CallRegisterServer("DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    // Removal comes before restoring: if the earlier registration named this same module, removing
    // afterwards would delete what had just been put back. OleUninitialize goes last to pair with
    // the call in SetUp.
    CallDllInstall(FALSE);
    CallRegisterServer("DllUnregisterServer");
    if (!previousUser_.empty()) RestoreRegistration(HKEY_CURRENT_USER, previousUser_);
    if (!previousMachine_.empty()) RestoreRegistration(HKEY_LOCAL_MACHINE, previousMachine_);
    OleUninitialize();
  }

 private:
  std::string previousUser_, previousMachine_;
};

// Runs during static initialisation, so the environment is in place before the tests are started.
// Google Test takes ownership of the object and deletes it, so nothing here may do so.
const auto* const g_registration = ::testing::AddGlobalTestEnvironment(new FlashRegistration);

// Owns one COM reference. It takes over the reference a creating or querying call hands out and
// adds none itself, and it cannot be copied, so a reference is released once.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // Releases what is held before giving out the address, so the same ComPtr can receive a second
  // interface without leaking the first. Pass p, not Out(), where a call just needs the pointer,
  // because Out() empties it.
  T** Out() {
    Reset();
    return &p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Owns a BSTR and frees it on destruction; SysFreeString accepts null, so an empty Bstr needs no
// special case. Copying is forbidden because two owners would free the same string.
struct Bstr {
  BSTR value;
  explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
  Bstr() : value(nullptr) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Takes the length from the BSTR itself, so embedded zeros survive. A null BSTR, which COM
  // treats as an empty string, gives an empty result.
  std::wstring Text() const { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
  BSTR* Out() {
    SysFreeString(value);
    value = nullptr;
    return &value;
  }
};

// Goes through the class id, as a container does, and therefore depends on FlashRegistration
// having registered the module first. The reference ends up in the caller's ComPtr.
HRESULT CreateFlash(ComPtr<IShockwaveFlash>& flash) {
  return CoCreateInstance(kClassId, nullptr, CLSCTX_INPROC_SERVER, kShockwaveFlashIid, flash.OutVoid());
}

// Copies the bytes into a memory stream and hands that to the control's IPersistStreamInit. The
// result is that of Load itself once the stream exists, so tests can feed damaged bytes and look
// for a failure code.
HRESULT LoadInto(IUnknown* control, const std::vector<std::uint8_t>& streamBytes) {
  ComPtr<IPersistStreamInit> persist;
  HRESULT hr = control->QueryInterface(IID_IPersistStreamInit, persist.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  // With TRUE the memory block belongs to the stream and is freed with its last reference, so
  // there is no handle to release here.
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  stream->Write(streamBytes.data(), static_cast<ULONG>(streamBytes.size()), &written);
  LARGE_INTEGER zero = {};
  // Writing leaves the position at the end of the data. Without going back to the start, Load
  // would find nothing to read.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return persist->Load(stream.p);
}

// Takes the bytes of a movie file and wraps them in the control's stream layout first. Use
// LoadInto directly when the bytes already have that layout, as the damaged-stream test does.
HRESULT LoadMovie(IUnknown* control, const std::vector<std::uint8_t>& movie) {
  return LoadInto(control, contract::BuildMovieStream(movie));
}

// A 32-bit top-down DIB section selected into a memory DC, filled with `fill`.
struct Dib {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;
  int width, height;
  // A negative height makes the first row in memory the top one, which is what lets At use y *
  // width + x. At 32 bits a pixel the rows need no padding, so the fill can treat the bitmap as
  // one run of w * h values.
  Dib(int w, int h, std::uint32_t fill) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<std::uint32_t*>(p);
    previous = SelectObject(dc, bitmap);
    std::fill(bits, bits + static_cast<std::size_t>(w) * h, fill);
  }
  ~Dib() {
    // A bitmap cannot be deleted while it is selected into a DC, so the DC's original one goes
    // back first.
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::uint32_t At(int x, int y) const {
    // GDI may batch drawing calls. Reading the bits directly before a flush could show the pixels
    // as they were before the last call.
    GdiFlush();
    return bits[static_cast<std::size_t>(y) * width + x];
  }
};

// Packs x into the low word and y into the high word, as mouse messages carry them: Point(50, 50)
// is 0x00320032.
LPARAM Point(int x, int y) { return MAKELPARAM(x, y); }

// --- import slot patching (how a host intercepts the control's calls) -----

void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  // Walks the import directory of a module already loaded in memory, finds the slot the loader
  // filled for the named function and replaces the address in it. The old address is returned, and
  // passing it back in a second call undoes the change. Calls made by other modules, this test
  // included, use their own slots and are not affected.
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // The descriptor table has no count; an entry whose Name is zero ends it. A DLL listed more than
  // once is handled too, as the search goes on to later descriptors when the function is not under
  // this one.
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
    // The two arrays run in parallel. The first still holds the names, while the loader has
    // overwritten the second with addresses, so the name has to be looked up in one and the
    // address exchanged in the other at the same index.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An entry imported by ordinal has no name record, and its value must not be followed as if
      // it were an offset to one.
      if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD old = 0;
      // The slot may lie in a page that is read-only after loading, so it is made writable for the
      // exchange and then given its earlier protection back. The 4 bytes are one slot of a 32-bit
      // image; this function and the header types it uses do not fit a 64-bit one.
      VirtualProtect(&slots->u1.Function, 4, PAGE_READWRITE, &old);
      void* original = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<DWORD>(replacement);
      VirtualProtect(&slots->u1.Function, 4, old, &old);
      return original;
    }
  }
  return nullptr;
}

// One menu entry as it stood when the menu was shown. An entry that opens a submenu has id 0 and
// is followed by its children at depth plus one.
struct MenuItem {
  UINT id;
  std::wstring text;
  bool checked;
  int depth;
};

// Filled by FakeTrackPopupMenu and read by the test afterwards. The test resets it and sets choice
// before the right click; a choice of 0 posts nothing.
struct MenuCapture {
  int calls = 0;
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<MenuItem> items;
  UINT choice = 0;  // posted back to the owner as WM_COMMAND
} g_menu;

// Lists the menu depth first, a submenu's own entry before its children, so Quality at depth 0 is
// followed directly by Low, Medium and High at depth 1. Separators are left out and do not count
// in the indexes the test uses.
void CollectMenu(HMENU menu, int depth) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    info.dwTypeData = text;
    // GetMenuItemInfoW overwrites cch with the text's length, so the structure is built anew for
    // each entry. The value 127 leaves one character of the buffer for the terminating zero.
    info.cch = 127;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) continue;
    if (info.hSubMenu) {
      g_menu.items.push_back({0, text, false, depth});
      CollectMenu(info.hSubMenu, depth + 1);
    } else {
      g_menu.items.push_back({info.wID, text, (info.fState & MFS_CHECKED) != 0, depth});
    }
  }
}

BOOL WINAPI FakeTrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) {
  // Copies the whole menu during the call, because its handle need not be valid once the caller
  // goes on. The choice is posted, not sent, so the owner gets it after this function has returned
  // and its queue runs, and TRUE is returned as for a menu shown without TPM_RETURNCMD.
  ++g_menu.calls;
  g_menu.owner = owner;
  g_menu.flags = flags;
  g_menu.items.clear();
  CollectMenu(menu, 0);
  if (g_menu.choice) PostMessageA(owner, WM_COMMAND, g_menu.choice, 0);
  return TRUE;
}

std::vector<int> g_keysAsked;
SHORT WINAPI FakeGetKeyState(int key) {
  // The high bit of the answer means "down", so Shift is reported as held and the other keys as
  // up. The list lets the test see which keys were asked about, whatever was done with the answer.
  g_keysAsked.push_back(key);
  return key == VK_SHIFT ? static_cast<SHORT>(0x8000) : 0;
}

std::vector<HCURSOR> g_cursors;
HCURSOR WINAPI FakeSetCursor(HCURSOR cursor) {
  // Records the handle and leaves the real cursor alone. Null is a valid answer here: it means
  // there was no cursor before.
  g_cursors.push_back(cursor);
  return nullptr;
}

// Counting stand-ins for the GDI calls a host redirects; they pass every
// call on to the real function.
struct GdiCounts {
  // GdiRedirection sets these back to zero when it is constructed, so they count from that point
  // on.
  int extTextOutA = 0, extTextOutW = 0, lineTo = 0, createDibSection = 0, bitsPixel = 0, alphaBlend = 0;
  int screenDepth = 0;  // answered for BITSPIXEL when not 0
} g_gdi;
using ExtTextOutAFunction = BOOL(WINAPI*)(HDC, int, int, UINT, const RECT*, LPCSTR, UINT, const INT*);
using ExtTextOutWFunction = BOOL(WINAPI*)(HDC, int, int, UINT, const RECT*, LPCWSTR, UINT, const INT*);
using LineToFunction = BOOL(WINAPI*)(HDC, int, int);
using CreateDibSectionFunction = HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);
using GetDeviceCapsFunction = int(WINAPI*)(HDC, int);
using AlphaBlendFunction = BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);
ExtTextOutAFunction g_realExtTextOutA;
ExtTextOutWFunction g_realExtTextOutW;
LineToFunction g_realLineTo;
CreateDibSectionFunction g_realCreateDibSection;
GetDeviceCapsFunction g_realGetDeviceCaps;
AlphaBlendFunction g_realAlphaBlend;

BOOL WINAPI CountExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* r, LPCSTR text, UINT n, const INT* dx) {
  ++g_gdi.extTextOutA;
  return g_realExtTextOutA(dc, x, y, options, r, text, n, dx);
}
BOOL WINAPI CountExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* r, LPCWSTR text, UINT n, const INT* dx) {
  ++g_gdi.extTextOutW;
  return g_realExtTextOutW(dc, x, y, options, r, text, n, dx);
}
BOOL WINAPI CountLineTo(HDC dc, int x, int y) {
  ++g_gdi.lineTo;
  return g_realLineTo(dc, x, y);
}
HBITMAP WINAPI CountCreateDibSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                     DWORD offset) {
  ++g_gdi.createDibSection;
  return g_realCreateDibSection(dc, info, usage, bits, section, offset);
}
int WINAPI CountGetDeviceCaps(HDC dc, int index) {
  // Other capabilities go straight to the real function. For BITSPIXEL the question is counted
  // even when the answer is made up, so a test can check both that the depth was asked for and how
  // a given depth is handled.
  if (index == BITSPIXEL) {
    ++g_gdi.bitsPixel;
    if (g_gdi.screenDepth) return g_gdi.screenDepth;
  }
  return g_realGetDeviceCaps(dc, index);
}
BOOL WINAPI CountAlphaBlend(HDC dc, int x, int y, int w, int h, HDC source, int sx, int sy, int sw, int sh,
                            BLENDFUNCTION blend) {
  ++g_gdi.alphaBlend;
  return g_realAlphaBlend(dc, x, y, w, h, source, sx, sy, sw, sh, blend);
}

// Puts the counting stand-ins into the control's import slots for its lifetime.
class GdiRedirection {
 public:
  explicit GdiRedirection(HMODULE module) : module_(module) {
    g_gdi = {};
    g_realExtTextOutA = Swap<ExtTextOutAFunction>("GDI32.dll", "ExtTextOutA", &CountExtTextOutA);
    g_realExtTextOutW = Swap<ExtTextOutWFunction>("GDI32.dll", "ExtTextOutW", &CountExtTextOutW);
    g_realLineTo = Swap<LineToFunction>("GDI32.dll", "LineTo", &CountLineTo);
    g_realCreateDibSection = Swap<CreateDibSectionFunction>("GDI32.dll", "CreateDIBSection", &CountCreateDibSection);
    g_realGetDeviceCaps = Swap<GetDeviceCapsFunction>("GDI32.dll", "GetDeviceCaps", &CountGetDeviceCaps);
    g_realAlphaBlend = Swap<AlphaBlendFunction>("MSIMG32.DLL", "AlphaBlend", &CountAlphaBlend);
  }
  // An import that was not found left its pointer null, but PatchImport will not find it now
  // either, so null is not written into a slot. The module has to be loaded still when this runs.
  ~GdiRedirection() {
    PatchImport(module_, "GDI32.dll", "ExtTextOutA", reinterpret_cast<void*>(g_realExtTextOutA));
    PatchImport(module_, "GDI32.dll", "ExtTextOutW", reinterpret_cast<void*>(g_realExtTextOutW));
    PatchImport(module_, "GDI32.dll", "LineTo", reinterpret_cast<void*>(g_realLineTo));
    PatchImport(module_, "GDI32.dll", "CreateDIBSection", reinterpret_cast<void*>(g_realCreateDibSection));
    PatchImport(module_, "GDI32.dll", "GetDeviceCaps", reinterpret_cast<void*>(g_realGetDeviceCaps));
    PatchImport(module_, "MSIMG32.DLL", "AlphaBlend", reinterpret_cast<void*>(g_realAlphaBlend));
  }
  // To be asserted right after construction. A missing import leaves its counter at 0, which a
  // check such as "no AlphaBlend call" would take for a pass.
  bool Complete() const {
    return g_realExtTextOutA && g_realExtTextOutW && g_realLineTo && g_realCreateDibSection && g_realGetDeviceCaps &&
           g_realAlphaBlend;
  }

 private:
  template <typename Function, typename Replacement>
  Function Swap(const char* dll, const char* name, Replacement replacement) {
    return reinterpret_cast<Function>(PatchImport(module_, dll, name, reinterpret_cast<void*>(replacement)));
  }
  HMODULE module_;
};

// The host program's name as a host's redirection answers it, and a count of
// the files the control opens.
std::string g_hostProgram;
int g_fileOpens = 0;
using GetModuleFileNameAFunction = DWORD(WINAPI*)(HMODULE, LPSTR, DWORD);
using CreateFileAFunction = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
// Both are set by the movie file test from what PatchImport returns, and used there to put the
// slots back.
GetModuleFileNameAFunction g_realGetModuleFileNameA;
CreateFileAFunction g_realCreateFileA;

DWORD WINAPI HostGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // A null module asks for the host program itself, the one question answered differently here.
  // Other modules, and a buffer of no size into which nothing could be written, go to the real
  // function.
  if (module || size == 0) return g_realGetModuleFileNameA(module, buffer, size);
  // lstrcpynA writes at most size minus one characters and a terminating zero, so a long name is
  // cut to fit. The length returned is that of the text now in the buffer, without the zero.
  lstrcpynA(buffer, g_hostProgram.c_str(), static_cast<int>(size));
  return static_cast<DWORD>(lstrlenA(buffer));
}

HANDLE WINAPI CountCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                               DWORD flags, HANDLE model) {
  ++g_fileOpens;
  return g_realCreateFileA(name, access, share, security, creation, flags, model);
}

// Sound output: a wave device that accepts everything and remembers the buffers.
struct WaveCapture {
  // The count covers attempts, including one that is refused for its format. The lengths are in
  // bytes, one for each buffer written, and anySound stays true once a sample other than zero has
  // been seen.
  int opens = 0;
  std::vector<DWORD> lengths;
  bool anySound = false;
} g_wave;
MMRESULT WINAPI FakeWaveOutOpen(LPHWAVEOUT device, UINT, LPCWAVEFORMATEX format, DWORD_PTR, DWORD_PTR, DWORD) {
  ++g_wave.opens;
  // Accepts 16-bit stereo PCM at 44100 Hz and refuses the rest, so a control that asked for
  // another format would write no buffers and the test would fail on the empty list.
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 2 || format->nSamplesPerSec != 44100 ||
      format->wBitsPerSample != 16) {
    return WAVERR_BADFORMAT;
  }
  *device = reinterpret_cast<HWAVEOUT>(0x5A5A);
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveOutPrepareHeader(HWAVEOUT, LPWAVEHDR header, UINT) {
  // The real function sets this flag as well, and a caller may look at it before it writes the
  // buffer.
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveOutUnprepareHeader(HWAVEOUT, LPWAVEHDR header, UINT) {
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveOutWrite(HWAVEOUT, LPWAVEHDR header, UINT) {
  // The length is in bytes and a sample is two of them, so 8192 bytes are 4096 samples, left and
  // right alternating. WHDR_DONE is set before returning, which tells the control that the buffer
  // is free again without a device having played it.
  g_wave.lengths.push_back(header->dwBufferLength);
  const auto* samples = reinterpret_cast<const std::int16_t*>(header->lpData);
  for (DWORD i = 0; i < header->dwBufferLength / 2; ++i) {
    if (samples[i] != 0) g_wave.anySound = true;
  }
  header->dwFlags |= WHDR_DONE;  // played at once
  return MMSYSERR_NOERROR;
}
MMRESULT WINAPI FakeWaveOutReset(HWAVEOUT) { return MMSYSERR_NOERROR; }
MMRESULT WINAPI FakeWaveOutClose(HWAVEOUT) { return MMSYSERR_NOERROR; }

BOOL CALLBACK FindAtlWindow(HWND window, LPARAM out) {
  // The search for the prefix starts and ends at position 0, so a class name that contains it
  // further on does not match. Returning FALSE stops the enumeration at the first match, and the
  // handle is passed back through the LPARAM.
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name).rfind(std::string(contract::kTimerWindowClassPrefix), 0) == 0) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

// As the stub finds it: the first top-level window of this thread whose
// class name starts with "ATL:".
HWND ClockWindowNow() {
  // Looks without running messages, so it can also show that the window does not exist yet. The
  // result is null in that case.
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindAtlWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The control makes its clock window once this thread's messages run.
HWND FindClockWindow() {
  // Runs the thread's messages until the window turns up, for at most five seconds, and returns
  // null if it does not. As messages are handled meanwhile, pending timers and posted commands may
  // take effect during this call.
  HWND found = nullptr;
  kestrun::testing::WaitForPumping([&] { return (found = ClockWindowNow()) != nullptr; }, std::chrono::seconds(5));
  return found;
}

// A missing key or value is no error, so this serves both to clear a leftover before a test and to
// clean up after it.
void DeleteVersionOverride() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, std::string(contract::kSettingsKey).c_str(), 0, KEY_SET_VALUE, &key) ==
      ERROR_SUCCESS) {
    RegDeleteValueA(key, std::string(contract::kVersionOverrideValue).c_str());
    RegCloseKey(key);
  }
}

// --- the hosted control ---------------------------------------------------------

// A control in the test container, events connected before the movie loads.
class HostedControl : public ::testing::Test {
 protected:
  // The offset makes container and movie coordinates differ, so mixing them up shows: the movie's
  // point (130, 40) is the container's point (140, 45). Input tests therefore add left and top to
  // a movie position.
  static constexpr RECT kPosition = {10, 5, 210, 105};  // the movie's 200 x 100 stage, offset

  // Leaves the control with a site and a connected sink, but without a movie and not activated.
  // Tests load first and activate when they need to, some of them after changing what the site
  // allows.
  void SetUp() override {
    window_ = kestrun::testing::CreateContainerWindow(240, 140);
    ASSERT_NE(window_, nullptr);
    site_ = std::make_unique<kestrun::testing::TestSite>(window_, kPosition);
    ASSERT_EQ(CreateFlash(flash_), S_OK);
    ASSERT_EQ(flash_->QueryInterface(IID_IOleObject, object_.OutVoid()), S_OK);
    ASSERT_EQ(object_->SetClientSite(site_.get()), S_OK);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(flash_->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()), S_OK);
    ASSERT_EQ(container->FindConnectionPoint(kShockwaveFlashEventsIid, point_.Out()), S_OK);
    ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
  }

  // The order matters: events are disconnected, the control is closed and loses its site, then the
  // interfaces are released, and the container window goes last. The null checks cover a SetUp
  // that failed half way and the sound test, which has already released everything itself.
  void TearDown() override {
    if (point_) point_->Unadvise(cookie_);
    if (object_) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
    }
    windowless_.Reset();
    object_.Reset();
    point_.Reset();
    flash_.Reset();
    // One reference is the fixture's own. The sink is a member of the fixture, so a reference the
    // control still held would point at a destroyed object after this test.
    EXPECT_EQ(sink_.references, 1u) << "the control must release its event sinks";
    if (window_) DestroyWindow(window_);
  }

  // Whether the control becomes windowless or windowed follows from the site's allowWindowless at
  // this moment, so set that first. A failed ASSERT in here ends this helper but not the test that
  // called it.
  void Activate() {
    ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, window_, &kPosition), S_OK);
    ASSERT_EQ(flash_->QueryInterface(IID_IOleInPlaceObjectWindowless, windowless_.OutVoid()), S_OK);
  }

  // Draws the whole content through IViewObjectEx into the given rectangle of the DC, scaled to
  // its size. It works before Activate too, as several tests draw a control that was just loaded.
  HRESULT Draw(HDC dc, const RECT& r) {
    ComPtr<IViewObjectEx> view;
    HRESULT hr = flash_->QueryInterface(IID_IViewObjectEx, view.OutVoid());
    if (FAILED(hr)) return hr;
    const RECTL bounds = {r.left, r.top, r.right, r.bottom};
    return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  }

  // Mouse messages in container coordinates, as a host forwards them.
  HRESULT Send(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr) {
    // The return value tells whether the control took the message: S_OK if it did, S_FALSE if not.
    // The message's own result comes back separately, for callers such as the cursor test that
    // need it.
    LRESULT ignored = 0;
    return windowless_->OnWindowMessage(message, wParam, lParam, result ? result : &ignored);
  }

  void Click(int x, int y) {
    // The move comes first, as with a real mouse, so the pointer is over the spot before the
    // press. The release carries no MK_LBUTTON because the button is already up when that message
    // is made.
    EXPECT_EQ(Send(WM_MOUSEMOVE, 0, Point(x, y)), S_OK);
    EXPECT_EQ(Send(WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y)), S_OK);
    EXPECT_EQ(Send(WM_LBUTTONUP, 0, Point(x, y)), S_OK);
  }

  // One tick of the frame clock, as the host's timer on the "ATL:" window gives it.
  void Tick() {
    // SendMessage returns after the window procedure has run, so the frame's actions and their
    // events are done when Tick returns and can be checked at once. No timer needs to be set for
    // this.
    HWND clock = FindClockWindow();
    ASSERT_NE(clock, nullptr);
    SendMessageA(clock, WM_TIMER, contract::kFrameTimerId, 0);
  }

  std::wstring Variable(const wchar_t* name) {
    // GetVariable allocates the string and the second Bstr frees it. A variable that was not set
    // also gives S_OK with empty text, so an empty result does not tell the two apart.
    Bstr n(name), value;
    EXPECT_EQ(flash_->GetVariable(n.value, value.Out()), S_OK);
    return value.Text();
  }

  HWND window_ = nullptr;
  std::unique_ptr<kestrun::testing::TestSite> site_;
  kestrun::testing::EventSink sink_;
  ComPtr<IShockwaveFlash> flash_;
  ComPtr<IOleObject> object_;
  ComPtr<IConnectionPoint> point_;
  ComPtr<IOleInPlaceObjectWindowless> windowless_;
  DWORD cookie_ = 0;
};

}  // namespace

// --- registration, creation, version --------------------------------------------------

TEST(ControlRegistration, RegistersPerUserAndMachineWideApartmentThreadedAndCreatesByClassId) {
  const std::string inproc = kUserClasses + contract::InprocServerKey();
  for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Windows paths do not depend on case, so the comparison ignores it.
    EXPECT_EQ(lstrcmpiA(ReadDefaultValue(hive, inproc).c_str(), FlashModulePath().c_str()), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(hive, inproc.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    char model[32] = {};
    DWORD size = sizeof model;
    EXPECT_EQ(RegQueryValueExA(key, "ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(model, "Apartment");
  }

  ComPtr<IShockwaveFlash> flash;
  ASSERT_EQ(CreateFlash(flash), S_OK);
  const IID interfaces[] = {IID_IDispatch,       IID_IOleObject,        IID_IOleInPlaceObject,
                            IID_IOleInPlaceObjectWindowless, IID_IOleInPlaceActiveObject, IID_IOleControl,
                            IID_IViewObject,     IID_IViewObject2,      IID_IViewObjectEx,
                            IID_IPersistStreamInit, IID_IConnectionPointContainer, IID_IProvideClassInfo,
                            IID_IProvideClassInfo2};
  for (const IID& iid : interfaces) {
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(flash->QueryInterface(iid, unknown.OutVoid()), S_OK);
  }
  ComPtr<IUnknown> none;
  // An interface the control does not offer must be refused with this exact code, not with another
  // failure.
  EXPECT_EQ(flash->QueryInterface(IID_IOleLink, none.OutVoid()), E_NOINTERFACE);

  // The module may go once its last object is gone.
  using CanUnloadFunction = HRESULT(WINAPI*)();
  // GetModuleHandle adds no reference to the module. It finds the control because creating the
  // object above has loaded it into the process.
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  auto canUnload = Export<CanUnloadFunction>(module, "DllCanUnloadNow");
  ASSERT_NE(canUnload, nullptr);
  // S_FALSE while the object lives and S_OK after its last reference is gone. This counts objects
  // across the whole module, so a control leaked by an earlier test in the same process would make
  // the second check fail.
  EXPECT_EQ(canUnload(), S_FALSE);
  flash.Reset();
  EXPECT_EQ(canUnload(), S_OK);
}

// Writes a foreign path over the user's registration and uninstalls. The control must notice that
// the path is not its own, answer S_FALSE and leave the value. Just the user's hive is touched, so
// the machine-wide registration still stands throughout.
TEST(ControlRegistration, UnregisteringLeavesAnotherModulesRegistration) {
  const std::string inproc = kUserClasses + contract::InprocServerKey();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, inproc.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char other[] = "C:\\elsewhere\\Flash.ocx";
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
  RegCloseKey(key);
  EXPECT_EQ(CallDllInstall(FALSE), S_FALSE);
  EXPECT_EQ(ReadDefaultValue(HKEY_CURRENT_USER, inproc), other);
  // Ours again, then really removed, then back for the other tests.
  ASSERT_EQ(CallDllInstall(TRUE), S_OK);
  ASSERT_EQ(CallDllInstall(FALSE), S_OK);
  EXPECT_EQ(ReadDefaultValue(HKEY_CURRENT_USER, inproc), "");
  // The tests that follow, and the clean-up at the end of the run, expect the control to be
  // registered for the user again.
  ASSERT_EQ(CallDllInstall(TRUE), S_OK);
}

TEST(ControlVersion, ReportsTenUnlessThePerUserValueOverridesIt) {
  ComPtr<IShockwaveFlash> flash;
  ASSERT_EQ(CreateFlash(flash), S_OK);
  const std::string keyName(contract::kSettingsKey);
  const std::string valueName(contract::kVersionOverrideValue);
  // Clears a value left behind by an interrupted run, which would otherwise spoil the check of the
  // default.
  DeleteVersionOverride();
  long version = 0;
  ASSERT_EQ(flash->FlashVersion(&version), S_OK);
  // The major version is in the high word: 0x000A0000 shifted right by 16 is 10, and 0x00050000
  // below gives 5. The same object answers differently after the registry changes, so the value
  // has to be read at each call and not kept from creation.
  EXPECT_EQ(version, 0x000A0000);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD old = 0x00050000;
  RegSetValueExA(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof old);
  RegCloseKey(key);
  ASSERT_EQ(flash->FlashVersion(&version), S_OK);
  EXPECT_EQ(version, 0x00050000);
  EXPECT_LT(version >> 16, 6) << "a version 6 movie is too new for this player";

  DeleteVersionOverride();
  ASSERT_EQ(flash->FlashVersion(&version), S_OK);
  EXPECT_EQ(version, 0x000A0000);
}

// --- dispatch interface and type information ---------------------------------------------

TEST(ControlDispatch, NamesResolveToTheirIdsAndInvokeReachesTheProperties) {
  ComPtr<IShockwaveFlash> flash;
  ASSERT_EQ(CreateFlash(flash), S_OK);
  struct Name {
    const wchar_t* name;
    DISPID id;
  };
  const Name names[] = {{L"Quality", 105}, {L"loop", 106},     {L"ScaleMode", 120}, {L"BackgroundColor", 123},
                        {L"Playing", 125}, {L"WMode", 133},    {L"Menu", 135},      {L"Scale", 137},
                        {L"Quality2", 141}, {L"SetVariable", contract::dispid::SetVariable},
                        {L"TCallLabel", contract::dispid::TCallLabel}};
  for (const auto& n : names) {
    LPOLESTR name = const_cast<LPOLESTR>(n.name);
    DISPID id = 0;
    EXPECT_EQ(flash->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, n.id);
  }
  LPOLESTR unknown = const_cast<LPOLESTR>(L"NoSuchThing");
  DISPID id = 0;
  EXPECT_EQ(flash->GetIDsOfNames(IID_NULL, &unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

  // Property put and get through Invoke, read back through the vtable.
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(L"Transparent");
  // A property put through Invoke passes its value as an argument named DISPID_PROPERTYPUT. The
  // structure holds the address of value, not a copy, so the later puts that reuse it send
  // whatever value contains by then.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put = {&value, &named, 1, 1};
  EXPECT_EQ(flash->Invoke(133, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  VariantClear(&value);
  Bstr mode;
  ASSERT_EQ(flash->get_WMode(mode.Out()), S_OK);
  EXPECT_EQ(mode.Text(), L"Transparent");

  // Numbers given as text are converted; text that is no number is refused.
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(L"3");
  EXPECT_EQ(flash->Invoke(120, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  // Clearing frees the string and makes the variant empty, which is why the type is set again
  // before the next string goes in.
  VariantClear(&value);
  int scaleMode = -1;
  ASSERT_EQ(flash->get_ScaleMode(&scaleMode), S_OK);
  EXPECT_EQ(scaleMode, 3);
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = SysAllocString(L"many");
  // Starts at 99 so that the 0 expected below must have been written by the control. It is the
  // index of the argument at fault, and there is just the one.
  UINT badArgument = 99;
  EXPECT_EQ(flash->Invoke(120, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, &badArgument),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(badArgument, 0u);
  VariantClear(&value);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ASSERT_EQ(flash->Invoke(137, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  // Id 137 gives as a word what id 120 holds as a number. It reads noScale for the 3 put above,
  // which also shows that the refused text changed nothing.
  EXPECT_STREQ(V_BSTR(&result), L"noScale");
  VariantClear(&result);
  ASSERT_EQ(flash->Invoke(contract::dispid::FlashVersion, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr,
                          nullptr),
            S_OK);
  EXPECT_EQ(V_VT(&result), VT_I4);
  EXPECT_EQ(flash->Invoke(contract::dispid::SetVariable, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(flash->Invoke(123456, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST(ControlTypeInfo, ClassInfoNamesTheEventsAsTheDefaultSource) {
  ComPtr<IShockwaveFlash> flash;
  ASSERT_EQ(CreateFlash(flash), S_OK);
  ComPtr<IProvideClassInfo2> provide;
  ASSERT_EQ(flash->QueryInterface(IID_IProvideClassInfo2, provide.OutVoid()), S_OK);
  GUID guid = {};
  ASSERT_EQ(provide->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
  EXPECT_TRUE(IsEqualGUID(guid, kShockwaveFlashEventsIid));

  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(provide->GetClassInfo(coclass.Out()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, kClassId));
  // The count is copied out first, because ReleaseTypeAttr frees the structure it is in.
  const int implemented = attributes->cImplTypes;
  coclass->ReleaseTypeAttr(attributes);
  bool foundSource = false;
  for (int i = 0; i < implemented; ++i) {
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(static_cast<UINT>(i), &flags), S_OK);
    // Both flags have to be set. An interface that is just the default is the incoming one, and
    // one that is just a source is not where a container would connect by default.
    if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) continue;
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(static_cast<UINT>(i), &ref), S_OK);
    ComPtr<ITypeInfo> events;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, events.Out()), S_OK);
    TYPEATTR* eventAttributes = nullptr;
    ASSERT_EQ(events->GetTypeAttr(&eventAttributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(eventAttributes->guid, kShockwaveFlashEventsIid));
    EXPECT_EQ(eventAttributes->typekind, TKIND_DISPATCH);
    events->ReleaseTypeAttr(eventAttributes);
    LPOLESTR name = const_cast<LPOLESTR>(L"FSCommand");
    MEMBERID member = 0;
    EXPECT_EQ(events->GetIDsOfNames(&name, 1, &member), S_OK);
    EXPECT_EQ(member, contract::event_dispid::FSCommand);
    foundSource = true;
  }
  // Without this the loop could pass over every interface and the test would succeed having
  // checked nothing.
  EXPECT_TRUE(foundSource);

  ComPtr<ITypeInfo> dispatch;
  ASSERT_EQ(flash->GetTypeInfo(0, 0, dispatch.Out()), S_OK);
  LPOLESTR name = const_cast<LPOLESTR>(L"Quality2");
  MEMBERID member = 0;
  EXPECT_EQ(dispatch->GetIDsOfNames(&name, 1, &member), S_OK);
  EXPECT_EQ(member, 141);
}

// --- loading -------------------------------------------------------------------------

TEST_F(HostedControl, LoadsPlainAndCompressedStreamsAndRejectsBadOnesKeepingTheMovie) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie(true)), S_OK);
  long frames = 0, state = 0;
  ASSERT_EQ(flash_->get_TotalFrames(&frames), S_OK);
  EXPECT_EQ(frames, 2);
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ClockMovie(5, 12)), S_OK);
  ASSERT_EQ(flash_->get_TotalFrames(&frames), S_OK);
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(flash_->get_ReadyState(&state), S_OK);
  EXPECT_EQ(state, contract::kReadyStateComplete);

  // Three damaged copies of one good stream, each changed in a single way. Flipping the bits of
  // the first byte makes it differ whatever its value was.
  auto stream = contract::BuildMovieStream(kestrun::testing::ButtonMovie());
  auto badMagic = stream;
  badMagic[0] ^= 0xFF;
  auto truncated = stream;
  truncated.resize(truncated.size() / 2);
  auto notAMovie = stream;
  notAMovie[8] = 'Z';
  for (const auto* bad : {&badMagic, &truncated, &notAMovie}) {
    // The damaged streams are made from a movie of 2 frames while the one loaded has 5, so a count
    // of 5 can only come from the earlier movie having been kept.
    EXPECT_TRUE(FAILED(LoadInto(flash_.p, *bad)));
    ASSERT_EQ(flash_->get_TotalFrames(&frames), S_OK);
    EXPECT_EQ(frames, 5) << "a failed load keeps the movie that was playing";
  }

  // Save writes the same layout, which loads again.
  ComPtr<IPersistStreamInit> persist;
  ASSERT_EQ(flash_->QueryInterface(IID_IPersistStreamInit, persist.OutVoid()), S_OK);
  ComPtr<IStream> saved;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.Out()), S_OK);
  ASSERT_EQ(persist->Save(saved.p, TRUE), S_OK);
  LARGE_INTEGER zero = {};
  // Save leaves the position after the data it wrote, so the stream is rewound before it is loaded
  // again.
  saved->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(persist->Load(saved.p), S_OK);
  ASSERT_EQ(flash_->get_TotalFrames(&frames), S_OK);
  EXPECT_EQ(frames, 5);
}

// --- events, variables, labels ----------------------------------------------------------------

TEST_F(HostedControl, FirstFrameCommandArrivesWithExactStrings) {
  // No activation is needed for the clock: Tick finds the window and runs the first frame, whose
  // action sends the command.
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Tick();
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].strings.size(), 2u);
  EXPECT_EQ(commands[0].strings[0], L"started");
  EXPECT_EQ(commands[0].strings[1], L"a\u00F1b");
  // The value 4 is the "complete" ready state. The event comes while the movie loads, and is seen
  // because the sink was connected in SetUp.
  const bool sawReady = std::any_of(sink_.events.begin(), sink_.events.end(), [](const auto& e) {
    return e.dispid == contract::event_dispid::OnReadyStateChange && e.numbers == std::vector<long>{4};
  });
  EXPECT_TRUE(sawReady);
}

// A loaded movie starts on the clock: right after Load its first frame is
// there to be drawn (a host samples it before any tick) and takes
// variables; the first tick runs its actions, which see what the host set
// before Load and after it; the second tick plays the second frame.
TEST_F(HostedControl, FirstFrameRunsOnTheFirstTickSeeingVariablesSetBeforeAndAfterLoad) {
  Bstr present(L"VeskoKestrunPresent"), one(L"1"), param(L"Param1"), path(L"C:\\some path\\\u00e9t\u00e9.txt");
  ASSERT_EQ(flash_->SetVariable(present.value, one.value), S_OK);  // before any movie, as a host does
  // The path has blanks, backslashes and accented letters, so it also shows that a value is
  // carried over without being escaped or converted.
  ASSERT_EQ(flash_->SetVariable(param.value, path.value), S_OK);
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::StartMovie()), S_OK);
  EXPECT_TRUE(sink_.Commands().empty()) << "the first frame's actions wait for the clock";
  EXPECT_EQ(Variable(L"Param1"), path.Text());
  Bstr opaque(L"Opaque");
  ASSERT_EQ(flash_->put_WMode(opaque.value), S_OK);
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  EXPECT_EQ(dib.At(5, 5), 0xFF336699u) << "the movie's background";
  EXPECT_EQ(dib.At(45, 45), 0xFFFF0000u) << "the first frame's square, before any tick";
  Bstr late(L"late"), afterLoad(L"after Load");
  ASSERT_EQ(flash_->SetVariable(late.value, afterLoad.value), S_OK);
  EXPECT_TRUE(sink_.Commands().empty());

  Tick();
  auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  // The action joins the three variables with bars. The first two were set before the movie
  // existed and the third after it was loaded, so all three parts being there proves both ways of
  // setting them.
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"seen", L"1|" + path.Text() + L"|after Load"}));
  long frame = -1;
  ASSERT_EQ(flash_->CurrentFrame(&frame), S_OK);
  // CurrentFrame counts from 0, so 0 after the first tick is the first frame and 1 after the
  // second tick is the second.
  EXPECT_EQ(frame, 0) << "the first tick plays the first frame";
  Tick();
  commands = sink_.Commands();
  // The sink was not cleared, so the list still has the first command and the new one is at index
  // 1.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].strings, (std::vector<std::wstring>{L"second", L""}));
  ASSERT_EQ(flash_->CurrentFrame(&frame), S_OK);
  EXPECT_EQ(frame, 1);
}

TEST_F(HostedControl, VariablesRoundTripThroughVtableAndDispatch) {
  Bstr early(L"VeskoKestrunPresent"), one(L"1");
  ASSERT_EQ(flash_->SetVariable(early.value, one.value), S_OK);  // before any movie, as a host does
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Tick();
  EXPECT_EQ(Variable(L"greeting"), L"hi");
  EXPECT_EQ(Variable(L"VeskoKestrunPresent"), L"1");

  Bstr name(L"Param1"), value(L"C:\\some path\\\u00e9t\u00e9.txt");
  ASSERT_EQ(flash_->SetVariable(name.value, value.value), S_OK);
  EXPECT_EQ(Variable(L"Param1"), value.Text());
  // The plain name and the one prefixed with _root reach the same variable.
  EXPECT_EQ(Variable(L"_root.Param1"), value.Text());
  EXPECT_EQ(Variable(L"notThere"), L"");

  // The same through IDispatch.
  VARIANT args[2];
  // IDispatch takes arguments last to first: args[1] is the variable's name and args[0] its value.
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  V_VT(&args[1]) = VT_BSTR;
  V_BSTR(&args[1]) = SysAllocString(L"ParamCount");
  V_VT(&args[0]) = VT_I4;  // a number is converted to text
  V_I4(&args[0]) = 3;
  DISPPARAMS params = {args, nullptr, 2, 0};
  ASSERT_EQ(flash_->Invoke(contract::dispid::SetVariable, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr,
                           nullptr),
            S_OK);
  // Just the value is cleared here. The name in args[1] is used again as the single argument of
  // the call that reads the variable back, and is freed at the end.
  VariantClear(&args[0]);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS get = {&args[1], nullptr, 1, 0};
  ASSERT_EQ(flash_->Invoke(contract::dispid::GetVariable, IID_NULL, 0, DISPATCH_METHOD, &get, &result, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(V_VT(&result), VT_BSTR);
  EXPECT_STREQ(V_BSTR(&result), L"3");
  VariantClear(&result);
  VariantClear(&args[1]);
}

TEST_F(HostedControl, HandlersMayCallTheControlBackWhileTheEventIsDelivered) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Activate();
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, kPosition), S_OK);
  // As the stub answers a command: set a variable, read one, run a label
  // (which sends another command) from inside the handler.
  std::vector<std::wstring> seen;
  // Runs inside the control's own event delivery. On exec it calls back into the control three
  // times, and TCallLabel makes the control deliver a second event before the first has returned.
  // That inner call has "report" as its command, so the handler records it and returns, which ends
  // the nesting.
  sink_.onEvent = [&](const kestrun::testing::ReceivedEvent& event) {
    if (event.dispid != contract::event_dispid::FSCommand) return;
    seen.push_back(event.strings[0]);
    if (event.strings[0] != L"exec") return;
    Bstr name(L"greeting"), value(L"from the handler");
    EXPECT_EQ(flash_->SetVariable(name.value, value.value), S_OK);
    EXPECT_EQ(Variable(L"greeting"), L"from the handler");
    Bstr root(L"/"), label(L"report");
    EXPECT_EQ(flash_->TCallLabel(root.value, label.value), S_OK);
  };
  // Drops the events of loading and activation, so the command count below covers the click alone.
  sink_.events.clear();
  Click(kPosition.left + 130, kPosition.top + 40);
  // The handler refers to the local list, and the control may still send events in TearDown, after
  // that list is gone.
  sink_.onEvent = nullptr;
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"exec", L"report"}));
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The second string shows that the labelled frame's action saw the value the handler had set a
  // moment before.
  EXPECT_EQ(commands[1].strings, (std::vector<std::wstring>{L"report", L"from the handler"}));
}

TEST_F(HostedControl, CallLabelRunsTheLabelledFrameWithoutMovingThePlayhead) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Bstr name(L"greeting"), value(L"changed by host");
  ASSERT_EQ(flash_->SetVariable(name.value, value.value), S_OK);
  sink_.events.clear();
  Bstr root(L"/"), label(L"report");
  // The labelled frame's actions run inside this call, without a tick, so the command is already
  // there when it returns.
  ASSERT_EQ(flash_->TCallLabel(root.value, label.value), S_OK);
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"report", L"changed by host"}));
  long frame = -1;
  ASSERT_EQ(flash_->CurrentFrame(&frame), S_OK);
  EXPECT_EQ(frame, 0);
  Bstr missing(L"/noSuchClip");
  // A clip that does not exist makes the call fail, although the label itself is a good one.
  EXPECT_TRUE(FAILED(flash_->TCallLabel(missing.value, label.value)));
}

// --- drawing ----------------------------------------------------------------------------------

TEST_F(HostedControl, TransparentDrawLeavesUntouchedPixelsAndPaintsPremultiplied) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Bstr transparent(L"Transparent");
  ASSERT_EQ(flash_->put_WMode(transparent.value), S_OK);
  // Its channels 0x10, 0x20 and 0x30 do not exceed its alpha 0x40, so pixels left alone also pass
  // the check below.
  constexpr std::uint32_t kMarker = 0x40102030;  // a valid premultiplied pixel
  Dib dib(200, 100, kMarker);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  EXPECT_EQ(dib.At(45, 45), 0xFFFF0000u) << "inside the red square";
  EXPECT_EQ(dib.At(130, 40), 0xFF00C800u) << "inside the button";
  EXPECT_EQ(dib.At(5, 5), kMarker) << "no movie pixel there: the DC keeps what it held";
  EXPECT_EQ(dib.At(199, 99), kMarker);
  int painted = 0;
  for (int y = 0; y < dib.height; ++y) {
    for (int x = 0; x < dib.width; ++x) {
      const std::uint32_t p = dib.At(x, y);
      const std::uint32_t a = p >> 24;
      // In a premultiplied pixel no channel can be larger than the alpha. Straight colours written
      // by mistake would break this along the translucent edges.
      ASSERT_LE((p >> 16) & 0xFF, a) << x << "," << y;
      ASSERT_LE((p >> 8) & 0xFF, a) << x << "," << y;
      ASSERT_LE(p & 0xFF, a) << x << "," << y;
      if (p != kMarker) ++painted;
    }
  }
  // At least a 50 x 50 and a 60 x 40 rectangle, 4900 pixels, must have been painted, and at most
  // half of the 20000. The upper limit catches a draw that covers the stage although it is
  // transparent.
  EXPECT_GE(painted, 50 * 50 + 60 * 40);
  EXPECT_LE(painted, 200 * 100 / 2);
}

TEST_F(HostedControl, OpaqueDrawPaintsEveryPixel) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Bstr opaque(L"Opaque");
  ASSERT_EQ(flash_->put_WMode(opaque.value), S_OK);
  // Starts with alpha 0 throughout, so a pixel the control did not write fails the alpha check
  // below.
  Dib dib(200, 100, 0x00000000);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  EXPECT_EQ(dib.At(5, 5), 0xFF336699u) << "the movie's background";
  EXPECT_EQ(dib.At(45, 45), 0xFFFF0000u);
  for (int y = 0; y < dib.height; ++y) {
    for (int x = 0; x < dib.width; ++x) ASSERT_EQ(dib.At(x, y) >> 24, 0xFFu) << x << "," << y;
  }
  // A background colour from the host replaces the movie's.
  ASSERT_EQ(flash_->put_BackgroundColor(0x00112233), S_OK);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  // The colour number is read as red, green, blue from the high byte down, so 0x112233 appears
  // unchanged in the pixel. It is not in the order of a COLORREF.
  EXPECT_EQ(dib.At(5, 5), 0xFF112233u);
}

// --- input ------------------------------------------------------------------------------------

TEST_F(HostedControl, MouseClickOnTheButtonThroughOnWindowMessageRaisesItsCommand) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Activate();
  EXPECT_EQ(site_->windowlessActivations, 1);
  HWND own = nullptr;
  EXPECT_EQ(windowless_->GetWindow(&own), E_FAIL) << "windowless: no window of its own";
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, kPosition), S_OK);
  sink_.events.clear();

  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  void* realGetKeyState = PatchImport(module, "USER32.dll", "GetKeyState", reinterpret_cast<void*>(&FakeGetKeyState));
  ASSERT_NE(realGetKeyState, nullptr);
  g_keysAsked.clear();
  // This click has to take the focus without pressing a button, so that the reading of the
  // modifier keys can be seen apart from a command.
  Click(kPosition.left + 40, kPosition.top + 40);  // the red square: no button
  // The slot is put back before the checks, so the second click and later tests use the real
  // function.
  PatchImport(module, "USER32.dll", "GetKeyState", realGetKeyState);
  EXPECT_TRUE(sink_.Commands().empty());
  EXPECT_NE(std::find(g_keysAsked.begin(), g_keysAsked.end(), VK_SHIFT), g_keysAsked.end())
      << "modifier keys are read through GetKeyState when the movie takes the focus";
  Click(kPosition.left + 130, kPosition.top + 40);  // the button
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"exec", L"vcommand:quit"}));
  EXPECT_GE(site_->captureOn, 1);
  EXPECT_GE(site_->captureOff, 1);
  // The capture taken when the mouse button goes down must have been given back when it comes up,
  // however often the control asked for it.
  EXPECT_FALSE(site_->hasCapture);
  EXPECT_GE(site_->focusRequests, 1);
  EXPECT_GT(site_->invalidations, 0);
}

TEST_F(HostedControl, KeyThroughOnWindowMessageReachesTheButtonsKeyCondition) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Activate();
  sink_.events.clear();
  // The low word is the repeat count, 1, and the byte above it the scan code, 0x10 for Q. The
  // release adds bits 30 and 31, "was down" and "going up", which turns 0x00100001 into
  // 0xC0100001. The three messages together must give one command.
  EXPECT_EQ(Send(WM_KEYDOWN, 'Q', 0x00100001), S_OK);
  EXPECT_EQ(Send(WM_CHAR, 'q', 0x00100001), S_OK);
  EXPECT_EQ(Send(WM_KEYUP, 'Q', 0xC0100001), S_OK);
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"key", L"q"}));
}

TEST_F(HostedControl, CursorIsTheHandOverButtonsAndTheArrowElsewhere) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Activate();
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, kPosition), S_OK);
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  void* original = PatchImport(module, "USER32.dll", "SetCursor", reinterpret_cast<void*>(&FakeSetCursor));
  ASSERT_NE(original, nullptr);
  g_cursors.clear();
  Send(WM_MOUSEMOVE, 0, Point(kPosition.left + 130, kPosition.top + 40));
  LRESULT answer = 0;
  // WM_SETCURSOR has the hit-test code in its low word and the mouse message that caused it in the
  // high one. An answer of TRUE tells the host that the cursor is set and that it should not set
  // its own.
  EXPECT_EQ(Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), &answer), S_OK);
  EXPECT_EQ(answer, TRUE);
  // Copied before the list is cleared for the second position.
  const std::vector<HCURSOR> overButton = g_cursors;
  g_cursors.clear();
  Send(WM_MOUSEMOVE, 0, Point(kPosition.left + 5, kPosition.top + 5));
  const std::vector<HCURSOR> elsewhere = g_cursors;
  PatchImport(module, "USER32.dll", "SetCursor", original);
  ASSERT_FALSE(overButton.empty());
  ASSERT_FALSE(elsewhere.empty());
  // The last cursor set is the one that stays on the screen, so earlier ones do not matter.
  // LoadCursor returns the same shared handle for a system cursor each time, which makes comparing
  // handles valid.
  EXPECT_EQ(overButton.back(), LoadCursor(nullptr, IDC_HAND));
  EXPECT_EQ(elsewhere.back(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(HostedControl, DrawsDeviceTextAndHairlinesWithGdiIntoItsOwnDibSection) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::TextAndLineMovie()), S_OK);
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  GdiRedirection redirection(module);
  ASSERT_TRUE(redirection.Complete());
  Bstr opaque(L"Opaque");
  ASSERT_EQ(flash_->put_WMode(opaque.value), S_OK);
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  // The bitmap made for dib is not in this count, since the test calls GDI through its own imports
  // and just the control's slots are redirected.
  EXPECT_EQ(g_gdi.createDibSection, 1) << "the frame is rendered into a DIB section of the control's own";
  EXPECT_GE(g_gdi.bitsPixel, 1) << "the screen depth is asked for";
  EXPECT_GE(g_gdi.extTextOutA, 1) << "ASCII text through the ANSI call";
  EXPECT_GE(g_gdi.extTextOutW, 1) << "text beyond ASCII through the wide call";
  EXPECT_GE(g_gdi.lineTo, 1);
  // Counts pixels whose blue channel is under half in the area of the text. The background is
  // white, so these come from the letters; a count is used because the exact shapes depend on the
  // font.
  int dark = 0;
  for (int y = 10; y < 40; ++y) {
    for (int x = 10; x < 130; ++x) {
      if ((dib.At(x, y) & 0xFF) < 0x80) ++dark;
    }
  }
  EXPECT_GT(dark, 10) << "the text reached the bitmap";
  EXPECT_EQ(dib.At(100, 80) & 0xFFFFFF, 0u) << "the hairline reached the bitmap";
  EXPECT_EQ(dib.At(100, 60), 0xFFFFFFFFu);

  Bstr transparent(L"Transparent");
  ASSERT_EQ(flash_->put_WMode(transparent.value), S_OK);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  // The count is still the 1 from the first draw, although the window mode changed in between.
  EXPECT_EQ(g_gdi.createDibSection, 1) << "the bitmap is kept while the size stays";
}

namespace {

// 200 x 100 px on a transparent stage: an opaque blue ellipse, a half-clear
// red circle over it and a quarter-clear green square (anti-aliased edges of
// every alpha), and orange device text across them, which GDI leaves with
// alpha 0 (not premultiplied) where no host fixes it up.
std::vector<std::uint8_t> TranslucentMovie() {
  using namespace kestrun::swf;
  // Movie coordinates are in twips, 20 to a pixel, so the 200 pixel stage is 4000 wide.
  constexpr int kTwips = 20;
  MovieWriter movie(6, {0, 200 * kTwips, 0, 100 * kTwips}, 12.0);
  movie.SetBackground({255, 255, 255, 255});
  // Makes a shape with one solid fill: the fill is added first, and its number goes to the
  // function that draws the outline with it. The result is the character's id for PlaceNew.
  auto shape = [&](kestrun::player::Rgba colour, auto add) {
    ShapeBuilder builder;
    add(builder, builder.AddSolidFill(colour));
    return movie.DefineShape(builder);
  };
  const auto ellipse = shape({0, 0, 255, 255}, [](ShapeBuilder& b, std::uint32_t fill) {
    b.AddEllipse(70 * kTwips, 50 * kTwips, 60 * kTwips, 35 * kTwips, fill, 0);
  });
  const auto circle = shape({255, 0, 0, 128}, [](ShapeBuilder& b, std::uint32_t fill) {
    // The odd twips shift the edge off the pixel grid; 7 twips are 0.35 of a pixel. This gives the
    // edges many different alpha values to compare.
    b.AddCircle(110 * kTwips + 7, 45 * kTwips + 3, 40 * kTwips + 11, fill, 0);
  });
  const auto square = shape({0, 160, 0, 64}, [](ShapeBuilder& b, std::uint32_t fill) {
    b.AddRect(120 * kTwips + 9, 30 * kTwips + 13, 70 * kTwips, 60 * kTwips, fill, 0);
  });
  kestrun::player::EditTextDefinition text;
  text.bounds = {0, 180 * kTwips, 0, 30 * kTwips};
  text.fontId = movie.DefineDeviceFont("_sans");
  text.fontHeight = 20 * kTwips;
  text.hasTextColor = true;
  text.textColor = {255, 140, 0, 255};
  text.readOnly = true;
  text.initialText = "Orange over glass";
  const auto label = movie.DefineEditText(text);
  // Higher depths are painted over lower ones, so the translucent circle and square blend with the
  // ellipse and the text lies on top of them.
  movie.PlaceNew(ellipse, 1);
  movie.PlaceNew(circle, 2);
  movie.PlaceNew(square, 3);
  movie.PlaceNew(label, 4, kestrun::player::Matrix::Translate(10 * kTwips, 35 * kTwips));
  // The movie stays on its one frame, so the repeated draws of the comparison show the same
  // picture.
  movie.Action(ActionBuilder().Stop().Bytes());
  movie.ShowFrame();
  return movie.Finish(false);
}

// A 32-bit DIB section in a memory DC, in either row order, BI_RGB or
// BI_BITFIELDS, every pixel a different premultiplied value to blend over;
// the values are those of the frame's pixel that lands there when the frame's
// top left corner is drawn at `origin`.
struct DrawTarget {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  std::uint32_t* bits = nullptr;
  int width, height;
  bool bottomUp;
  POINT origin;
  DrawTarget(int w, int h, bool rowsBottomUp, bool bitfields, POINT frameOrigin = {0, 0})
      : width(w), height(h), bottomUp(rowsBottomUp), origin(frameOrigin) {
    dc = CreateCompatibleDC(nullptr);
    // BITMAPINFO itself has room for one colour entry, while BI_BITFIELDS needs three masks after
    // the header. With BI_RGB the masks are not used.
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = w;
    info.header.biHeight = bottomUp ? h : -h;
    info.header.biPlanes = 1;
    info.header.biBitCount = 32;
    info.header.biCompression = bitfields ? BI_BITFIELDS : BI_RGB;
    // Red, green and blue sit where BI_RGB has them too, so the same pixel value means the same
    // colour in both formats and the results can be compared directly.
    info.masks[0] = 0xFF0000;
    info.masks[1] = 0xFF00;
    info.masks[2] = 0xFF;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<std::uint32_t*>(p);
    // If the bitmap could not be made, bits and previous stay null, the fill is skipped, and the
    // tests stop at their check of bits.
    if (bits) previous = SelectObject(dc, bitmap);
    for (int y = 0; bits && y < h; ++y) {
      for (int x = 0; x < w; ++x) Pixel(x, y) = Background(x, y);
    }
  }
  ~DrawTarget() {
    if (previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
  }
  std::uint32_t& Pixel(int x, int y) {
    GdiFlush();
    // Callers count y from the top in either row order. In a bottom-up bitmap of height 100, y = 0
    // is the last row in memory, row 99.
    return bits[static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * width + x];
  }
  // Depends on the position within the frame, not within the bitmap. The same frame pixel
  // therefore lies over the same background in each case, and a result can be compared with the
  // reference wherever the frame was drawn.
  std::uint32_t Background(int x, int y) const {
    const int fx = x - origin.x, fy = y - origin.y;  // in the frame
    const std::uint32_t a = static_cast<std::uint32_t>(fx * 5 + fy * 11) & 0xFF;
    // Adding the modulus keeps the remainders positive left of and above the frame: for fx = -1
    // the result is 6. With r at most 6 and g at most 4, no channel exceeds the alpha. For frame
    // pixel (1, 2), a is 27, r is 1 and g is 2, which gives 0x1B040D0D.
    const auto r = static_cast<std::uint32_t>((fx % 7 + 7) % 7), g = static_cast<std::uint32_t>((fy % 5 + 5) % 5);
    return a << 24 | (a * r / 6) << 16 | (a * g / 4) << 8 | a / 2;
  }
};

// How a host's DC meets the control's frame in one case; the frame's 200 x
// 100 reference pixels are what AlphaBlend gave through a transformed DC.
struct CompositeCase {
  // Shown by SCOPED_TRACE when a check in this case fails.
  const char* name;
  int width, height;  // of the target bitmap
  bool bottomUp, bitfields;
  RECT bounds;          // where the frame is drawn, in device pixels
  RECT clip;            // drawable part (the whole bitmap when empty)
  RECT hole;            // a rectangle cut out of the clip (none when empty)
  bool throughAlphaBlend;
};
// Rectangular clips and frames reaching past the bitmap are expected to be blended without the
// system call; the two clips with a hole go through AlphaBlend. In HangingOverTheTopLeft, frame
// pixel (20, 10) lands on bitmap pixel (0, 0).
const CompositeCase kCompositeCases[] = {
    {"TopDown", 200, 100, false, false, {0, 0, 200, 100}, {}, {}, false},
    {"BottomUp", 200, 100, true, false, {0, 0, 200, 100}, {}, {}, false},
    {"Bitfields", 200, 100, false, true, {0, 0, 200, 100}, {}, {}, false},
    {"OffsetInALargerBitmap", 240, 140, true, false, {10, 5, 210, 105}, {}, {}, false},
    {"HangingOverTheTopLeft", 200, 100, false, false, {-20, -10, 180, 90}, {}, {}, false},
    {"HangingOverTheBottomRight", 200, 100, true, false, {30, 40, 230, 140}, {}, {}, false},
    {"ClippedToARectangle", 200, 100, true, false, {0, 0, 200, 100}, {30, 20, 150, 70}, {}, false},
    {"ClipBesideTheFrame", 240, 140, false, false, {0, 0, 200, 100}, {205, 0, 240, 140}, {}, false},
    {"ComplexClip", 200, 100, false, false, {0, 0, 200, 100}, {0, 0, 200, 100}, {100, 40, 111, 52}, true},
    {"ComplexClipBottomUp", 240, 140, true, false, {10, 5, 210, 105}, {0, 0, 240, 140}, {90, 30, 95, 90}, true},
};

// Right and bottom edges are outside, as for GDI rectangles and regions.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TEST_F(HostedControl, TransparentFrameGoesIntoA32BitDibSectionWithAlphaBlendsPixels) {
  ASSERT_EQ(LoadMovie(flash_.p, TranslucentMovie()), S_OK);
  Bstr transparent(L"Transparent");
  ASSERT_EQ(flash_->put_WMode(transparent.value), S_OK);
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  GdiRedirection redirection(module);
  ASSERT_TRUE(redirection.Complete());

  // The reference: a viewport origin takes the control to AlphaBlend.
  DrawTarget reference(200, 100, false, false);
  ASSERT_NE(reference.bits, nullptr);
  // The origin (7, 3) and the bounds starting at (-7, -3) cancel out, so the frame covers the
  // reference bitmap exactly from its pixel (0, 0). The DC is no longer untransformed, though,
  // which is what sends the control to AlphaBlend.
  SetViewportOrgEx(reference.dc, 7, 3, nullptr);
  ASSERT_EQ(Draw(reference.dc, {-7, -3, 193, 97}), S_OK);
  ASSERT_EQ(g_gdi.alphaBlend, 1) << "a transformed DC is blended by the system";
  // Guards the comparison itself: if the reference were nearly empty or had just opaque pixels,
  // the cases below could agree with it without testing any blending.
  int changed = 0, blended = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) {
      const std::uint32_t p = reference.Pixel(x, y);
      if (p == reference.Background(x, y)) continue;
      ++changed;
      if (p >> 24 != 0xFF) ++blended;
    }
  }
  ASSERT_GT(changed, 200 * 100 / 3) << "the movie covers a good part of the frame";
  ASSERT_GT(blended, 2000) << "with translucent pixels over the background";

  for (const CompositeCase& c : kCompositeCases) {
    SCOPED_TRACE(c.name);
    // Passing the frame's corner as the origin lines up this target's background with that of the
    // reference.
    DrawTarget target(c.width, c.height, c.bottomUp, c.bitfields, {c.bounds.left, c.bounds.top});
    ASSERT_NE(target.bits, nullptr);
    HRGN clip = nullptr;
    // An empty rectangle in the table stands for no clipping, and then no region is selected at
    // all.
    if (c.clip.right > c.clip.left) {
      clip = CreateRectRgnIndirect(&c.clip);
      if (c.hole.right > c.hole.left) {
        HRGN hole = CreateRectRgnIndirect(&c.hole);
        CombineRgn(clip, clip, hole, RGN_DIFF);
        DeleteObject(hole);
      }
      // The DC takes a copy of the region, so the handle still belongs to the test and is deleted
      // after the draw.
      SelectClipRgn(target.dc, clip);
    }
    g_gdi.alphaBlend = 0;
    ASSERT_EQ(Draw(target.dc, c.bounds), S_OK);
    EXPECT_EQ(g_gdi.alphaBlend, c.throughAlphaBlend ? 1 : 0);
    const bool clipped = clip != nullptr;
    if (clip) DeleteObject(clip);
    int mismatches = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // A pixel may change if it lies in the frame, in the clip and not in the hole. Elsewhere
        // the background must be untouched, so drawing outside the clip is caught as well as wrong
        // blending.
        const bool drawn = Inside(c.bounds, x, y) && (!clipped || (Inside(c.clip, x, y) && !Inside(c.hole, x, y)));
        const std::uint32_t expected =
            drawn ? reference.Pixel(x - c.bounds.left, y - c.bounds.top) : target.Background(x, y);
        const std::uint32_t actual = target.Pixel(x, y);
        // Writes out the first three differences and counts the rest, so a case that is wrong
        // throughout does not print thousands of lines. The values must match exactly, alpha
        // included.
        if (actual != expected && ++mismatches <= 3) {
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": 0x" << actual << ", expected 0x" << expected;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(HostedControl, ASixteenBitScreenGetsColoursReducedToItsLevels) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  GdiRedirection redirection(module);
  ASSERT_TRUE(redirection.Complete());
  // Has to follow the construction of the redirection, which resets the depth to 0.
  g_gdi.screenDepth = 16;
  Bstr opaque(L"Opaque");
  ASSERT_EQ(flash_->put_WMode(opaque.value), S_OK);
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  // Red and blue keep 5 bits and green 6, with the lower bits zero: 0x33 becomes 0x30, 0x66
  // becomes 0x64 and 0x99 becomes 0x98. The alpha is not reduced.
  EXPECT_EQ(dib.At(5, 5), 0xFF306498u) << "0x336699 on a 5-6-5 screen";
  g_gdi.screenDepth = 32;
  // The same control draws full colours again, so the depth must be taken into account anew for a
  // later draw.
  ASSERT_EQ(Draw(dib.dc, {0, 0, 200, 100}), S_OK);
  EXPECT_EQ(dib.At(5, 5), 0xFF336699u);
}

TEST_F(HostedControl, MovieFilesOpenThroughTheFileImportsRelativeToTheHostProgram) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // GetTempPathA returns a path that ends in a backslash, so the folder name can follow directly.
  const std::string folder = std::string(temp) + "KestrunControlTest";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string moviePath = folder + "\\clip.swf";
  {
    const auto movie = kestrun::testing::ClockMovie(7, 12);
    // This open is not counted, both because the slots are not patched yet and because the test
    // uses its own import.
    HANDLE file = CreateFileA(moviePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, movie.data(), static_cast<DWORD>(movie.size()), &written, nullptr);
    CloseHandle(file);
  }
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  // This file does not exist and need not: what counts is its folder, where clip.swf lies, and
  // against which the relative name is resolved.
  g_hostProgram = folder + "\\slujeben.swf";
  g_fileOpens = 0;
  g_realGetModuleFileNameA = reinterpret_cast<GetModuleFileNameAFunction>(
      PatchImport(module, "KERNEL32.dll", "GetModuleFileNameA", reinterpret_cast<void*>(&HostGetModuleFileNameA)));
  g_realCreateFileA = reinterpret_cast<CreateFileAFunction>(
      PatchImport(module, "KERNEL32.dll", "CreateFileA", reinterpret_cast<void*>(&CountCreateFileA)));
  ASSERT_NE(g_realGetModuleFileNameA, nullptr);
  ASSERT_NE(g_realCreateFileA, nullptr);

  long frames = 0;
  Bstr relative(L"clip.swf");
  EXPECT_EQ(flash_->put_Movie(relative.value), S_OK);
  flash_->get_TotalFrames(&frames);
  EXPECT_EQ(frames, 7);
  EXPECT_GE(g_fileOpens, 1) << "opened through the CreateFileA import";
  Bstr url;
  ASSERT_EQ(flash_->get_Movie(url.Out()), S_OK);
  // The property gives back the name as it was set, not the full path it was resolved to.
  EXPECT_EQ(url.Text(), L"clip.swf");

  Bstr missing(L"missing.swf"), web(L"http://example.invalid/movie.swf");
  EXPECT_TRUE(FAILED(flash_->put_Movie(missing.value)));
  EXPECT_TRUE(FAILED(flash_->LoadMovie(0, web.value)));
  flash_->get_TotalFrames(&frames);
  EXPECT_EQ(frames, 7) << "a movie that cannot be read leaves the current one";

  std::wstring fileUrl = L"file:///";
  for (char c : moviePath) fileUrl += static_cast<wchar_t>(c == '\\' ? '/' : c);
  Bstr absolute(fileUrl.c_str());
  // Puts a movie with another frame count in place first. Otherwise the 7 below could still be
  // left from the earlier load.
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  EXPECT_EQ(flash_->LoadMovie(0, absolute.value), S_OK);
  flash_->get_TotalFrames(&frames);
  EXPECT_EQ(frames, 7);

  // The slots are put back while the module is loaded, so controls in later tests do not call the
  // counting functions.
  PatchImport(module, "KERNEL32.dll", "GetModuleFileNameA", reinterpret_cast<void*>(g_realGetModuleFileNameA));
  PatchImport(module, "KERNEL32.dll", "CreateFileA", reinterpret_cast<void*>(g_realCreateFileA));
  DeleteFileA(moviePath.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(HostedControl, MovieSoundGoesOutThroughWaveOutWrite) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::SoundMovie()), S_OK);
  Activate();
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  struct Slot {
    const char* name;
    void* fake;
    void* real;
  } slots[] = {{"waveOutOpen", reinterpret_cast<void*>(&FakeWaveOutOpen), nullptr},
               {"waveOutPrepareHeader", reinterpret_cast<void*>(&FakeWaveOutPrepareHeader), nullptr},
               {"waveOutUnprepareHeader", reinterpret_cast<void*>(&FakeWaveOutUnprepareHeader), nullptr},
               {"waveOutWrite", reinterpret_cast<void*>(&FakeWaveOutWrite), nullptr},
               {"waveOutReset", reinterpret_cast<void*>(&FakeWaveOutReset), nullptr},
               {"waveOutClose", reinterpret_cast<void*>(&FakeWaveOutClose), nullptr}};
  // The whole set is replaced before the first tick is sent. A made-up device handle must not
  // reach the real functions, nor a real one the fakes.
  for (auto& slot : slots) {
    slot.real = PatchImport(module, "WINMM.DLL", slot.name, slot.fake);
    ASSERT_NE(slot.real, nullptr) << slot.name;
  }
  g_wave = {};
  HWND clock = FindClockWindow();
  ASSERT_NE(clock, nullptr);
  // Twelve frames are played by hand, so the test does not depend on the speed of a timer.
  for (int i = 0; i < 12; ++i) SendMessageA(clock, WM_TIMER, contract::kFrameTimerId, 0);
  // The device is closed with the control, still through the fakes.
  object_->Close(OLECLOSE_NOSAVE);
  // Does the work of TearDown early, since the control has to let go of the device before the real
  // functions return to the slots. TearDown then finds the pointers null and skips them.
  object_->SetClientSite(nullptr);
  point_->Unadvise(cookie_);
  point_.Reset();
  windowless_.Reset();
  object_.Reset();
  flash_.Reset();
  for (auto& slot : slots) PatchImport(module, "WINMM.DLL", slot.name, slot.real);

  EXPECT_EQ(g_wave.opens, 1);
  ASSERT_FALSE(g_wave.lengths.empty());
  // Each buffer holds 2048 sample pairs of two channels at two bytes, 8192 bytes in all.
  for (DWORD length : g_wave.lengths) EXPECT_EQ(length, 2048u * 2 * 2);
  EXPECT_TRUE(g_wave.anySound);
}

// --- context menu ---------------------------------------------------------------------------------

TEST_F(HostedControl, RightClickOpensTheMenuThroughTrackPopupMenuAndItsCommandsWork) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  Activate();
  HMODULE module = GetModuleHandleA(std::string(contract::kModuleFileName).c_str());
  ASSERT_NE(module, nullptr);
  void* original = PatchImport(module, "USER32.dll", "TrackPopupMenu", reinterpret_cast<void*>(&FakeTrackPopupMenu));
  ASSERT_NE(original, nullptr);
  g_menu = {};
  // Picks Loop as the entry the pretended user chooses; the fake posts it to the menu's owner.
  g_menu.choice = contract::menu_id::Loop;
  EXPECT_EQ(Send(WM_RBUTTONDOWN, MK_RBUTTON, Point(50, 50)), S_OK);
  EXPECT_EQ(Send(WM_RBUTTONUP, 0, Point(50, 50)), S_OK);
  PatchImport(module, "USER32.dll", "TrackPopupMenu", original);

  ASSERT_EQ(g_menu.calls, 1);
  // With TPM_RETURNCMD the choice would be the function's return value, and the posted WM_COMMAND
  // would not match what the control waits for.
  EXPECT_EQ(g_menu.flags & TPM_RETURNCMD, 0u) << "the owner receives the choice as WM_COMMAND";
  EXPECT_EQ(g_menu.owner, FindClockWindow()) << "windowless: the hidden clock window owns the menu";
  struct Expected {
    UINT id;
    const wchar_t* text;
    int depth;
  };
  const Expected expected[] = {
      {contract::menu_id::ZoomIn, L"Zoom In", 0},     {contract::menu_id::ZoomOut, L"Zoom Out", 0},
      {contract::menu_id::ShowAll, L"100%", 0},       {0, L"Quality", 0},
      {contract::menu_id::QualityLow, L"Low", 1},     {contract::menu_id::QualityMedium, L"Medium", 1},
      {contract::menu_id::QualityHigh, L"High", 1},   {contract::menu_id::Play, L"Play", 0},
      {contract::menu_id::Loop, L"Loop", 0},          {contract::menu_id::Rewind, L"Rewind", 0},
      {contract::menu_id::Forward, L"Forward", 0},    {contract::menu_id::Back, L"Back", 0},
  };
  // The twelve entries of the table are followed at least by Print and, as the last one, About;
  // entries in between are allowed.
  ASSERT_GE(g_menu.items.size(), std::size(expected) + 2);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(g_menu.items[i].id, expected[i].id) << i;
    EXPECT_EQ(g_menu.items[i].text, expected[i].text) << i;
    EXPECT_EQ(g_menu.items[i].depth, expected[i].depth) << i;
  }
  EXPECT_EQ(g_menu.items[std::size(expected)].id, contract::menu_id::Print);
  EXPECT_EQ(g_menu.items.back().id, contract::menu_id::About);
  // Index 8 is Loop when counted from 0 without separators but with the three entries of the
  // Quality submenu. It shows the state before the posted choice is handled.
  EXPECT_TRUE(g_menu.items[8].checked) << "Loop is on";

  // The posted choice toggles Loop off once the queue runs.
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        // Starts as true, so a call that fails and leaves it alone cannot end the wait.
        VARIANT_BOOL loop = VARIANT_TRUE;
        flash_->get_Loop(&loop);
        return loop == VARIANT_FALSE;
      },
      5s));
}

// --- the module's imports -----------------------------------------------------------------------

TEST(ControlImports, ImportDirectoryListsEveryRedirectableFunctionWithinTheHostsScan) {
  // Reads the file on disk, so the result does not depend on slots other tests have patched in the
  // loaded module.
  const auto imports = kestrun::testing::ReadPeImports(FlashModulePath());
  ASSERT_FALSE(imports.empty());
  for (const auto& wanted : contract::kRedirectableImports) {
    const auto it = std::find_if(imports.begin(), imports.end(), [&](const kestrun::testing::PeImport& i) {
      return lstrcmpiA(i.module.c_str(), std::string(wanted.module).c_str()) == 0 && i.function == wanted.name;
    });
    // Adding 4 gives the end of the 32-bit slot, so the whole slot and not just its start has to
    // lie in the range.
    ASSERT_NE(it, imports.end()) << wanted.module << "!" << wanted.name;
    // A host finds the slots by scanning the first 1,300,000 bytes of the image.
    EXPECT_LE(it->slotRva + 4, 1300000u) << wanted.name;
  }
}

// --- frame clock ------------------------------------------------------------------------------------

TEST_F(HostedControl, HiddenAtlWindowAdvancesOneFramePerTimerOne) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ClockMovie(5, 12)), S_OK);
  Activate();
  HWND clock = FindClockWindow();
  ASSERT_NE(clock, nullptr);
  EXPECT_FALSE(IsWindowVisible(clock));
  // No parent means it is a top-level window, which enumerating a thread's windows requires in
  // order to find it.
  EXPECT_EQ(GetParent(clock), nullptr);
  long before = -1, after = -1;
  SendMessageA(clock, WM_TIMER, contract::kFrameTimerId, 0);  // the first tick plays the first frame
  ASSERT_EQ(flash_->CurrentFrame(&before), S_OK);
  EXPECT_EQ(before, 0);
  SendMessageA(clock, WM_TIMER, contract::kFrameTimerId, 0);
  ASSERT_EQ(flash_->CurrentFrame(&after), S_OK);
  EXPECT_EQ(after, before + 1);
  // A tick with id 7 must leave the playhead where it was, so timers of others on this window do
  // not speed up the movie.
  SendMessageA(clock, WM_TIMER, 7, 0);  // another timer id is not a frame
  ASSERT_EQ(flash_->CurrentFrame(&after), S_OK);
  EXPECT_EQ(after, before + 1);
}

TEST_F(HostedControl, TheClockWindowIsMadeWhenTheThreadIdlesAndTheSiteIsToldOfItOnceMore) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ClockMovie(5, 12)), S_OK);
  Activate();
  // Activate runs no messages, so this is the state a host sees straight after activation. Any
  // pumping put before this line would make the check fail.
  EXPECT_EQ(ClockWindowNow(), nullptr) << "not made before the thread's messages run";
  const int invalidationsBefore = site_->invalidations;
  HWND clock = FindClockWindow();
  ASSERT_NE(clock, nullptr);
  EXPECT_GT(site_->invalidations, invalidationsBefore) << "a host looks for the window when told of a change";
  // Runs the queue once more, so that a second request to make the window would have had its
  // chance.
  kestrun::testing::PumpMessages();
  EXPECT_EQ(ClockWindowNow(), clock) << "made once";
}

TEST_F(HostedControl, StartsItsOwnClockWhenTheHostDoesNot) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ClockMovie(50, 30)), S_OK);
  Activate();
  // Nobody sends a tick or sets a timer here, so reaching frame 3 takes a timer of the control's
  // own. The limit is generous at 10 seconds, while three frames at the movie's 30 a second need
  // about a tenth of one.
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        long frame = 0;
        flash_->CurrentFrame(&frame);
        return frame >= 3;
      },
      10s));
}

// --- windowed, then windowless -----------------------------------------------------------------------

TEST_F(HostedControl, WindowedUntilTheContainerDestroysItsWindowThenWindowless) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ButtonMovie()), S_OK);
  // Has to be set before Activate, as the control asks the site during activation.
  site_->allowWindowless = false;
  Activate();
  HWND own = nullptr;
  ASSERT_EQ(windowless_->GetWindow(&own), S_OK);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetParent(own), window_);
  RECT rect = {};
  GetWindowRect(own, &rect);
  // Converts the screen position to coordinates of the container's client area. The 2 treats the
  // rectangle as two points, its top left and bottom right corners.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(rect.left, kPosition.left);
  EXPECT_EQ(rect.right, kPosition.right);
  EXPECT_EQ(site_->windowlessActivations, 0);
  LRESULT ignored = 0;
  // A windowed control gets its messages through its own window, so a forwarded one is declined.
  EXPECT_EQ(windowless_->OnWindowMessage(WM_MOUSEMOVE, 0, 0, &ignored), S_FALSE);

  DestroyWindow(own);
  site_->allowWindowless = true;
  // The same control with the same movie is activated a second time. After its window was
  // destroyed from outside it must have left the active state, or it would not ask the site again.
  ASSERT_EQ(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site_.get(), 0, window_, &kPosition), S_OK);
  EXPECT_EQ(windowless_->GetWindow(&own), E_FAIL);
  EXPECT_EQ(site_->windowlessActivations, 1);
  EXPECT_GE(site_->deactivations, 1);
  Dib dib(200, 100, 0);
  ASSERT_EQ(Draw(dib.dc, kPosition), S_OK);
  sink_.events.clear();
  // The click shows that the movie is still alive and takes input by the new way after the change.
  Click(kPosition.left + 130, kPosition.top + 40);
  EXPECT_EQ(sink_.Commands().size(), 1u);
}

TEST_F(HostedControl, WindowedControlPaintsItsWindowAndRunsItsOwnClock) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::ClockMovie(50, 30)), S_OK);
  site_->allowWindowless = false;
  Activate();
  HWND own = nullptr;
  ASSERT_EQ(windowless_->GetWindow(&own), S_OK);
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        long frame = 0;
        flash_->CurrentFrame(&frame);
        return frame >= 3;
      },
      10s));
  // Its own window paints through WM_PAINT.
  ShowWindow(window_, SW_SHOWNA);
  // UpdateWindow sends WM_PAINT directly if part of the window needs painting, so the control's
  // paint code has run when it returns.
  UpdateWindow(own);
  EXPECT_TRUE(ValidateRect(own, nullptr));
}

// --- acceptance ---------------------------------------------------------------------------------------

TEST_F(HostedControl, SampleMoviePlaysWindowlessAtItsFrameRateAndItsButtonQuits) {
  ASSERT_EQ(LoadMovie(flash_.p, kestrun::testing::SampleMovie()), S_OK);
  Activate();
  // As the stub does: on the first invalidation, a timer with id 1 on the
  // "ATL:" window at 1000 / frame rate.
  HWND clock = FindClockWindow();
  ASSERT_NE(clock, nullptr);
  // The movie's 24 frames a second make 41.7 ms a frame, rounded to 42. A timer with the same id
  // on the same window replaces one that is already running, so the host's clock takes the place
  // of the control's and does not add to it.
  ASSERT_NE(SetTimer(clock, contract::kFrameTimerId, 42, nullptr), 0u);
  Dib dib(320, 240, 0);
  const RECT stage = {0, 0, 320, 240};
  long first = 0;
  flash_->CurrentFrame(&first);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        long frame = 0;
        flash_->CurrentFrame(&frame);
        return frame >= first + 24;
      },
      20s));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The rate is printed and not checked, since it depends on the machine; the test itself just
  // requires the 24 frames to come within 20 seconds.
  std::printf("sample movie: 24 frames in %.2f s (%.1f fps, movie rate 24)\n", seconds, 24 / seconds);

  // Draw as a windowless host does, then click the button with real messages.
  const RECT position = {0, 0, 320, 240};
  // Activation placed the control at kPosition. From here on it fills 320 x 240 from the corner,
  // so container and movie coordinates are the same and the click needs no offset.
  ASSERT_EQ(windowless_->SetObjectRects(&position, &position), S_OK);
  const auto drawStart = std::chrono::steady_clock::now();
  constexpr int kDraws = 50;
  for (int i = 0; i < kDraws; ++i) ASSERT_EQ(Draw(dib.dc, stage), S_OK);
  const double drawMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - drawStart).count() / kDraws;
  std::printf("sample movie: one 320 x 240 windowless draw takes %.2f ms\n", drawMs);
  EXPECT_NE(dib.At(100, 80), 0u) << "the movie painted";
  sink_.events.clear();
  Click(270, 200);
  // Stops the host's clock before the commands are checked and before the window goes away with
  // the control.
  KillTimer(clock, contract::kFrameTimerId);
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"exec", L"vcommand:quit"}));
}

#ifdef KESTRUN_DEMO_MOVIE
// The demo projector's own movie (tools/demo), as the projector hands it to
// the control: windowless, clocked by the host at the movie's rate; its red
// button asks the projector to quit.
TEST_F(HostedControl, DemoMoviePlaysWindowlessAtItsFrameRateAndItsButtonQuits) {
  std::vector<std::uint8_t> movie;
  if (FILE* file = std::fopen(KESTRUN_DEMO_MOVIE, "rb")) {
    std::uint8_t buffer[65536];
    // Reads in blocks until fread returns 0, at the end of the file or on an error. If the file
    // cannot be opened the vector stays empty and the size check below reports it.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) movie.insert(movie.end(), buffer, buffer + n);
    std::fclose(file);
  }
  ASSERT_GT(movie.size(), 8u) << "cannot read " << KESTRUN_DEMO_MOVIE;
  ASSERT_EQ(LoadMovie(flash_.p, movie), S_OK);
  Bstr transparent(L"Transparent");  // as the projector sets it for a shaped window
  ASSERT_EQ(flash_->put_WMode(transparent.value), S_OK);
  Activate();
  HWND clock = FindClockWindow();
  ASSERT_NE(clock, nullptr);
  constexpr int kRate = 20;  // the demo movie's frame rate
  // At 20 frames a second the interval is 1000 / 20 = 50 ms.
  ASSERT_NE(SetTimer(clock, contract::kFrameTimerId, 1000 / kRate, nullptr), 0u);
  long first = 0;
  flash_->CurrentFrame(&first);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] {
        long frame = 0;
        flash_->CurrentFrame(&frame);
        // Waits until the playhead has moved from where it stood and is past the first frame, so
        // the second measured next starts with a movie that is running.
        return frame != first && frame >= 1;
      },
      10s));
  // Keeps the messages running for a full second counted from start, not from here, so the timer
  // goes on advancing the movie. The frame reached is just printed.
  EXPECT_TRUE(kestrun::testing::WaitForPumping(
      [&] { return std::chrono::steady_clock::now() - start >= 1s; }, 5s));
  long played = 0;
  flash_->CurrentFrame(&played);
  std::printf("demo movie: frame %ld one second after frame %ld (movie rate %d)\n", played, first, kRate);

  const RECT stage = {0, 0, 240, 240};
  // The stage is 240 x 240 at the corner, so the points used below are the movie's own
  // coordinates.
  ASSERT_EQ(windowless_->SetObjectRects(&stage, &stage), S_OK);
  constexpr std::uint32_t kMarker = 0x40102030;  // a valid premultiplied pixel
  Dib dib(240, 240, kMarker);
  ASSERT_EQ(Draw(dib.dc, stage), S_OK);
  EXPECT_EQ(dib.At(120, 200) >> 24, 0xFFu) << "the character is painted, opaque";
  EXPECT_EQ(dib.At(2, 2), kMarker) << "the transparent stage corner keeps what the DC held";
  sink_.events.clear();
  Click(200, 40);  // the red button
  KillTimer(clock, contract::kFrameTimerId);
  const auto commands = sink_.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].strings, (std::vector<std::wstring>{L"exec", L"vcommand:quit"}));
}
#endif
