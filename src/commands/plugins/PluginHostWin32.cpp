#include "src/commands/plugins/PluginHostWin32.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "src/app/GuardedCall.h"
#include "src/app/MainForm.h"
#include "src/app/ProjectorLog.h"
#include "src/commands/plugins/KestrunPlugin.h"
#include "src/forms/Application.h"
#include "src/settings/SettingsRecord.h"

namespace kestrun::commands::plugins {

namespace {

constexpr char kLoadError[] = "Error loading plug-in ";
constexpr char kInitError[] = "Error initializing plug-in ";
constexpr char kUninitError[] = "Error uninitializing plug-in ";
constexpr char kUnloadError[] = "Error unloading plug-in ";

// The callback a plug-in is given has no context of ours: it reaches the one
// plug-in host of the process through this pointer.
PluginHostWin32* CallbackHost = nullptr;

std::int32_t KESTRUN_PLUGIN_CALL HostCallback(std::int32_t code, void* p, char* data) {
  return CallbackHost ? CallbackHost->Callback(code, p, data) : 0;
}

std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
  return text;
}

// --- guarded calls: the context of each kind of export call --------------------

struct LoadCall {
  const char* path;
  HMODULE module;
};
void RunLoad(void* c) {
  auto* call = static_cast<LoadCall*>(c);
  call->module = LoadLibraryA(call->path);
}

struct InitCall {
  KestrunVeskoInit function;
  const char* argument;
};
void RunInit(void* c) {
  auto* call = static_cast<InitCall*>(c);
  call->function(&HostCallback, call->argument);
}

struct CommandCall {
  KestrunFSCommandFunction function;
  const char* text;
  std::uint8_t handled;
  const char* result;
};
void RunCommand(void* c) {
  auto* call = static_cast<CommandCall*>(c);
  call->result = call->function(call->text, &call->handled);
}

struct TextCopy {
  const char* text;
  std::string copy;
};
void RunTextCopy(void* c) {
  auto* copy = static_cast<TextCopy*>(c);
  copy->copy = copy->text;
}

void RunNotify(void* c) { reinterpret_cast<KestrunNotify>(c)(); }

void RunUninit(void* c) { reinterpret_cast<KestrunVeskoUninit>(c)(0); }

struct FreeCall {
  HMODULE module;
  BOOL freed;
};
void RunFree(void* c) {
  auto* call = static_cast<FreeCall*>(c);
  call->freed = FreeLibrary(call->module);
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// --- satellites on disk ----------------------------------------------------------

class DiskSatelliteFiles final : public SatelliteFiles {
 public:
  std::string FirstLine(const std::string& path) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("Cannot open file \"" + path + "\". " + SystemText());
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // The first line is all that is wanted; a few KiB hold it.
    while (text.find_first_of("\r\n") == std::string::npos && text.size() < 65536 &&
           ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
      text.append(buffer, read);
    CloseHandle(file);
    return text.substr(0, text.find_first_of("\r\n"));
  }
  void Copy(const std::string& from, const std::string& to) override { CopyFileA(from.c_str(), to.c_str(), FALSE); }

 private:
  static std::string SystemText() {
    char* message = nullptr;
    const DWORD error = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = message ? message : "System error " + std::to_string(error) + ".";
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
};

// The slot's command functions, each call guarded; a faulting call counts as
// a null answer, and the Boolean keeps what the plug-in wrote before.
class GuardedCommandFunctions final : public CommandFunctions {
 public:
  explicit GuardedCommandFunctions(const std::vector<FARPROC>& functions) : functions_(functions) {}
  std::optional<std::string> Call(std::size_t slot, const std::string& text, bool& handled) override {
    CommandCall call{reinterpret_cast<KestrunFSCommandFunction>(functions_[slot]), text.c_str(),
                     static_cast<std::uint8_t>(handled ? 1 : 0), nullptr};
    DWORD code = 0;
    const bool returned = app::CallGuarded(&RunCommand, &call, &code);
    handled = call.handled != 0;
    if (!returned || !call.result) return std::nullopt;
    // The plug-in's buffer is read at once; a pointer that cannot be read is
    // taken as no answer.
    TextCopy copy{call.result, {}};
    if (!app::CallGuarded(&RunTextCopy, &copy, &code)) return std::nullopt;
    return copy.copy;
  }

 private:
  const std::vector<FARPROC>& functions_;
};

}  // namespace

PluginHostWin32::PluginHostWin32(PluginServices& services) : services_(services) { CallbackHost = this; }

PluginHostWin32::~PluginHostWin32() {
  if (CallbackHost == this) CallbackHost = nullptr;
}

void PluginHostWin32::ShowError(const std::string& text) const {
  app::LogLine(text);
  MessageBoxA(owner_, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}

void PluginHostWin32::LayOutSatellites(app::TfrmMain& form) {
  DiskSatelliteFiles files;
  plugins::LayOutSatellites(form.RunTime.Folder, form.Lists.Cleanup.satelliteSettingsPaths, form.Lists.Cleanup.satellites,
                            files);
}

void PluginHostWin32::Load(app::TfrmMain& form) {
  owner_ = form.Handle();
  slots_ = SlotsFromEntries(settings::ParsePluginTable(form.Settings.PluginTable));
  modules_.assign(slots_.size(), nullptr);
  commandFunctions_.assign(slots_.size(), nullptr);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    PluginSlot& slot = slots_[i];
    const std::string path = form.RunTime.Folder + "\\" + slot.fileName;
    LoadCall load{path.c_str(), nullptr};
    DWORD code = 0;
    if (!app::CallGuarded(&RunLoad, &load, &code)) {
      ShowError(kLoadError + slot.fileName);
      load.module = nullptr;
    } else if (!load.module && IsFile(path)) {
      // A file that is there but will not load (not a DLL, a missing
      // dependency, a refusing DllMain) is named; a missing one is not.
      ShowError(kLoadError + slot.fileName);
    }
    if (!load.module) {
      slot.prefix.clear();
      continue;
    }
    modules_[i] = load.module;
    slot.loaded = true;
    commandFunctions_[i] = GetProcAddress(load.module, "FSCommandFunction");
    slot.hasCommandFunction = commandFunctions_[i] != nullptr;
    if (auto init = reinterpret_cast<KestrunVeskoInit>(GetProcAddress(load.module, "VeskoInit"))) {
      InitCall call{init, slot.initArgument.c_str()};
      if (!app::CallGuarded(&RunInit, &call, &code)) ShowError(kInitError + slot.fileName);
    }
  }
}

void PluginHostWin32::CallPluginsNamed(const char* name) {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!modules_[i]) continue;
    auto function = reinterpret_cast<KestrunNotify>(GetProcAddress(modules_[i], name));
    if (!function) continue;
    DWORD code = 0;
    if (!app::CallGuarded(&RunNotify, reinterpret_cast<void*>(function), &code))
      forms::HandleApplicationException(
          std::runtime_error("Exception " + Hex(code) + " in " + name + " of plug-in " + slots_[i].fileName));
  }
}

void PluginHostWin32::BeforeShow(app::TfrmMain&) { CallPluginsNamed("BeforeShow"); }

void PluginHostWin32::AfterShow() { CallPluginsNamed("AfterShow"); }

bool PluginHostWin32::OfferCommand(std::string& text) {
  GuardedCommandFunctions functions(commandFunctions_);
  return plugins::OfferCommand(slots_, text, functions);
}

void PluginHostWin32::Unload(app::TfrmMain&) {
  // No command is offered from here on, even from inside an uninit call.
  std::vector<PluginSlot> slots;
  slots.swap(slots_);
  std::vector<HMODULE> modules;
  modules.swap(modules_);
  commandFunctions_.clear();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!modules[i]) continue;
    DWORD code = 0;
    if (auto uninit = reinterpret_cast<KestrunVeskoUninit>(GetProcAddress(modules[i], "VeskoUninit")))
      if (!app::CallGuarded(&RunUninit, reinterpret_cast<void*>(uninit), &code)) ShowError(kUninitError + slots[i].fileName);
    FreeCall call{modules[i], FALSE};
    if (!app::CallGuarded(&RunFree, &call, &code) || !call.freed) ShowError(kUnloadError + slots[i].fileName);
  }
}

std::int32_t PluginHostWin32::Callback(std::int32_t code, void* p, char* data) {
  try {
    switch (code) {
      case KESTRUN_CB_APPLICATION_WINDOW:
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(services_.ApplicationWindow()));
      case KESTRUN_CB_MAIN_WINDOW:
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(services_.MainWindow()));
      case KESTRUN_CB_FULL_SCREEN:
        return services_.FullScreen() ? 1 : 0;
      case KESTRUN_CB_CONTROL:
        return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(services_.Control()));
      case KESTRUN_CB_SET_VARIABLE:
        if (p && data) services_.SetVariable(static_cast<const char*>(p), data);
        return 0;
      case KESTRUN_CB_GET_VARIABLE: {
        if (!p) return 0;
        auto** result = static_cast<char**>(p);
        *result = nullptr;
        if (!data) return 0;
        const std::string value = services_.GetVariable(data).value_or("");
        auto* block = static_cast<char*>(GlobalAlloc(GMEM_FIXED, value.size() + 1));
        if (block) std::memcpy(block, value.c_str(), value.size() + 1);
        *result = block;
        return 0;
      }
      case KESTRUN_CB_PUT_MEMORY_FILE: {
        if (!p || !data) return 0;
        const char* name = *static_cast<char**>(p);
        if (name) services_.PutMemoryFile(name, data);
        return 0;
      }
      default:
        return 0;
    }
  } catch (...) {
    if (code == KESTRUN_CB_GET_VARIABLE && p) *static_cast<char**>(p) = nullptr;
    return 0;
  }
}

}  // namespace kestrun::commands::plugins
