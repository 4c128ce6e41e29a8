#include <windows.h>
#include <shellapi.h>

#include <string_view>
#include <vector>

#include "host/flash/FlashControlHost.h"
#include "host/install/InstallationRules.h"
#include "host/install/PlayerInstallation.h"
#include "src/app/MainForm.h"
#include "src/app/PayloadRouter.h"
#include "src/app/RunTimeFolderWin32.h"
#include "src/forms/Application.h"
#include "src/forms/MessageDialog.h"

namespace kestrun::host::install {

namespace {

constexpr DWORD kPauseAfterInstallerMs = 1111;
constexpr DWORD kBrowserPollMs = 2000;

class Win32TempFiles final : public TempFileSystem {
 public:
  bool Exists(const std::string& path) override { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
  std::optional<std::string> Read(const std::string& path) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> contents = ReadAll(file);
    CloseHandle(file);
    return contents;
  }
  bool CreateNew(const std::string& path, std::string_view contents) override {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(file);
    if (ok && written == contents.size()) return true;
    DeleteFileA(path.c_str());  // half a file must not be taken for a good one
    return false;
  }
  bool CreateFolder(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  }

  static std::optional<std::string> ReadAll(HANDLE file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
    std::string contents(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!contents.empty() && (!ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &read, nullptr) ||
                              read != contents.size()))
      return std::nullopt;
    return contents;
  }
};

// The window's caption, or the program's name when the author gave none.
std::string DialogCaption(const app::TfrmMain& form) {
  if (!form.Settings.WindowCaption.empty()) return form.Settings.WindowCaption;
  const std::string path = app::ExecutablePath();
  const std::string name = path.substr(path.find_last_of("\\/") + 1);
  return name.substr(0, name.rfind('.'));
}

bool StillRunning(HANDLE process) { return WaitForSingleObject(process, 50) == WAIT_TIMEOUT; }

}  // namespace

void WaitProcessingMessages(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    forms::Application().ProcessMessages();
  }
}

int RunAndWait(const std::string& file, const std::string& parameters, int showCommand) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "Open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = showCommand;
  if (!ShellExecuteExA(&info) || !info.hProcess) return -1;
  while (MsgWaitForMultipleObjects(1, &info.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0)
    forms::Application().ProcessMessages();
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  return known ? static_cast<int>(code) : -1;
}

void PlayerInstallation::OfferRemedy(app::TfrmMain& form) {
  if (LoadPayloadControl(form)) return;
  if (form.Settings.OfferPayloadInstaller) {
    OfferPayloadInstaller(form);
  } else if (form.Settings.OfferDownloadPage) {
    OfferDownloadPage(form);
  } else {
    MessageBoxA(form.Handle(), NoRemedyText(form.Movie.Header.version).c_str(), DialogCaption(form).c_str(),
                MB_OK | MB_ICONERROR);
  }
}

// The copy is compared with the payload's bytes through a handle that keeps
// others from changing it, so the library loaded is the one the author built in.
bool PlayerInstallation::LoadPayloadControl(app::TfrmMain& form) {
  if (library_) return classRegistration_ != 0;
  form.Lists.PlayerControl.reset();
  try {
    form.RunExtraction(app::ExtractionPass::PlayerControl);
  } catch (const std::exception&) {
    return false;
  }
  if (!form.Lists.PlayerControl || form.Lists.PlayerControl->Size() == 0) return false;
  const std::vector<std::uint8_t> bytes = form.Lists.PlayerControl->Bytes();
  form.Lists.PlayerControl.reset();
  const std::string contents(bytes.begin(), bytes.end());

  Win32TempFiles files;
  const std::optional<std::string> path = WriteUniqueTempFile(files, app::TempFolder(), kPlayerControlPattern, contents);
  if (!path) return false;
  HANDLE guard = CreateFileA(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (guard == INVALID_HANDLE_VALUE) return false;
  const std::optional<std::string> check = Win32TempFiles::ReadAll(guard);
  if (check && *check == contents) library_ = LoadLibraryExA(path->c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  CloseHandle(guard);
  if (!library_) return false;

  using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  const auto getClassObject = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(library_, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  if (!getClassObject ||
      FAILED(getClassObject(flash::kFlashClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      !factory)
    return false;
  // Registered for this process only: the control is created by its class id
  // as any installed one would be, and nothing is written to the registry.
  const HRESULT registered = CoRegisterClassObject(flash::kFlashClassId, factory, CLSCTX_INPROC_SERVER,
                                                   REGCLS_MULTIPLEUSE, &classRegistration_);
  factory->Release();
  if (FAILED(registered)) {
    classRegistration_ = 0;
    return false;
  }
  loadedPath_ = *path;
  return true;
}

bool PlayerInstallation::Confirmed(app::TfrmMain& form, const std::string& prompt) {
  auto dialog = forms::CreateMessageDialog(FormatVersionPrompt(prompt, form.Movie.Header.version),
                                           forms::TMsgDlgType::Confirmation, forms::mbYes | forms::mbCancel);
  dialog->SetCaption(DialogCaption(form));
  const int answer = dialog->ShowModal();
  dialog->Destroy();
  return answer == forms::mrYes;
}

void PlayerInstallation::OfferPayloadInstaller(app::TfrmMain& form) {
  if (!Confirmed(form, form.Settings.InstallPrompt)) return;
  form.Lists.InstallerPath.clear();
  try {
    form.RunExtraction(app::ExtractionPass::Installer);
  } catch (const std::exception&) {
    form.Lists.InstallerPath.clear();
  }
  if (form.Lists.InstallerPath.empty()) {
    MessageBoxA(form.Handle(), "This program offers to install the player, but it carries no installer.",
                DialogCaption(form).c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  RunAndWait(form.Lists.InstallerPath, "", SW_SHOW);
  // The installer has done its work; its copy is not left in the temporary folder.
  DeleteFileA(form.Lists.InstallerPath.c_str());
  WaitProcessingMessages(kPauseAfterInstallerMs);
}

bool PlayerInstallation::ControlReady(app::TfrmMain& form) {
  if (movieHost_.CreateControl(form)) return true;
  movieHost_.DiscardControl();
  return false;
}

void PlayerInstallation::OfferDownloadPage(app::TfrmMain& form) {
  if (!Confirmed(form, form.Settings.DownloadPrompt)) return;
  Win32TempFiles files;
  const std::string temp = app::TempFolder();
  const std::vector<std::uint8_t> movie = SuccessMovie();
  const auto moviePath =
      WriteUniqueTempFile(files, temp, kSuccessMoviePattern, std::string_view(reinterpret_cast<const char*>(movie.data()), movie.size()));
  if (!moviePath) return;
  const std::string movieName = moviePath->substr(moviePath->find_last_of('\\') + 1);
  const auto page = WriteUniqueTempFile(files, temp, kDownloadPagePattern, DownloadPageText(movieName));
  if (!page) return;
  const std::string parameter = QuotedWhenSpaced(*page);
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = "Open";
  info.lpFile = "iexplore.exe";
  info.lpParameters = parameter.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExA(&info) || !info.hProcess) return;
  do {
    WaitProcessingMessages(kBrowserPollMs);
  } while (StillRunning(info.hProcess) && !ControlReady(form));
  CloseHandle(info.hProcess);
}

}  // namespace kestrun::host::install
