#include "src/app/wiring/ProjectorWiring.h"

#include <windows.h>
#include <objbase.h>
#include <ole2.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/CallbackAdapters.h"
#include "commands/CommandChannel.h"
#include "commands/CommandChannelWin32.h"
#include "commands/RegistryCommandsWin32.h"
#include "commands/WindowCommandsWin32.h"
#include "host/DrawingFixups.h"
#include "host/DrawingRules.h"
#include "host/HostServices.h"
#include "host/ImportRedirection.h"
#include "host/MemoryFiles.h"
#include "host/flash/FlashControlHost.h"
#include "shell/MainWindowAdapters.h"
#include "shell/MainWindowMessages.h"
#include "shell/window/MoviePainter.h"
#include "src/app/MainForm.h"
#include "src/app/ProcessFlags.h"
#include "src/app/StartupSeams.h"
#include "src/forms/Application.h"

namespace kestrun::app::wiring {

namespace {

namespace flash = host::flash;
namespace window = shell::window;

// Start-up errors of the movie host, shown by the application's error report.
constexpr char kNoMovieText[] = "This projector holds no movie to play.";
constexpr char kMovieRefusedText[] = "The Flash control could not load the movie.";
constexpr char kAttachFailedText[] = "The Flash control could not be placed in the main window.";

RECT ClientRectOf(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return client;
}

shell::Rect ToRect(const RECT& r) { return shell::Rect{r.left, r.top, r.right, r.bottom}; }

// The painter's view of the main form.
class FormWindowState final : public window::MainWindowState {
 public:
  FormWindowState(TfrmMain& form, flash::FlashControlHost& control) : form_(form), control_(control) {}
  HWND Window() const override { return form_.Handle(); }
  bool FullScreen() const override { return false; }
  shell::Rect MonitorRect() const override { return ToRect(form_.MonitorRect); }
  shell::Rect InnerRect() const override { return ToRect(ClientRectOf(form_.Handle())); }
  SIZE MovieControlSize() const override {
    const RECT& b = control_.Bounds();
    return SIZE{b.right - b.left, b.bottom - b.top};
  }
  bool SkinActive() const override { return false; }
  void PaintGraphicChildren(HDC) override {}
  bool DrawMovieContent(HDC dc, const RECT& target) override { return control_.Draw(dc, target); }
  std::optional<shell::Rect> SpriteBoundsOnScreen() override { return std::nullopt; }
  void SetReshaping(bool on) override { form_.Reshaping = on; }

 private:
  TfrmMain& form_;
  flash::FlashControlHost& control_;
};

// The message handler's view of the main form.
class FormState final : public shell::MainFormState {
 public:
  explicit FormState(TfrmMain& form) : form_(form) {}
  HWND Window() const override { return form_.Handle(); }
  bool Closing() const override { return form_.Closing; }
  bool Creating() const override { return !form_.StartupDone; }
  void Close() override { form_.Close(); }
  // A cursor file in the payload is the projector's own cursor.
  bool OwnCursor() const override { return !form_.Lists.CursorFilePath.empty(); }
  shell::Rect InnerRect() const override { return ToRect(ClientRectOf(form_.Handle())); }
  LRESULT CopyData(WPARAM, LPARAM lParam) override {
    return host::HandleCopyDataPut(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  }

 private:
  TfrmMain& form_;
};

// The nine user settings as the form holds them.
class FormUserSettings final : public shell::UserSettingsView {
 public:
  explicit FormUserSettings(TfrmMain& form) : form_(form) {}
  bool MouseInteraction() const override { return form_.UserSettings[kMouseInteraction] == 1; }
  bool KeyboardInteraction() const override { return form_.UserSettings[kKeyboardInteraction] == 1; }
  bool DisplayRight() const override { return form_.UserSettings[kDisplayRight] == 1; }
  bool AlwaysOnTop() const override { return form_.UserSettings[kAlwaysOnTop] == 1; }

 private:
  TfrmMain& form_;
};

class ProjectorHost;

// Size notifications to the movie: the subscribed width and height
// variables (twips) and the resize key's key-down before the movie control
// is resized, its key-up after.
class FormNotifications final : public shell::NotificationSeam {
 public:
  explicit FormNotifications(ProjectorHost& host) : host_(host) {}
  void Resizing(std::int32_t width, std::int32_t height) override;
  void Resized() override;

 private:
  ProjectorHost& host_;
};

// The form's popup menu as far as it is built: the movie's custom items with
// their check marks, a click on one reported through the menu notification;
// or, while a menu key is set with no menu variable, that key pressed in the
// movie instead of a menu. The player, MenuLines and window items of the
// full menu are not built yet; with no custom item no menu opens.
class FormPopupMenu final : public shell::PopupMenuSeam {
 public:
  explicit FormPopupMenu(ProjectorHost& host) : host_(host) {}
  void OpenAt(POINT screen) override;

 private:
  void MenuNotification(const std::string& caption);
  ProjectorHost& host_;
};

// What the commands do to the form and the shell.
class FormCommandEffects final : public commands::Win32CommandEffects {
 public:
  explicit FormCommandEffects(ProjectorHost& host) : host_(host) {}
  bool Flash6OrLater() override;
  void CloseMainForm() override;
  void RebuildDrawingBuffer() override;
  void RequestShellUpdate() override;
  void SetScaleMode(const std::string& scale) override;

 private:
  ProjectorHost& host_;
};

// The movie host of the one main form: the control, the painter, the main
// window's message handling and the command channel.
class ProjectorHost {
 public:
  explicit ProjectorHost(TfrmMain& form) : form(form) {}

  TfrmMain& form;
  std::unique_ptr<flash::FlashControlHost> control;
  bool flash6 = false;
  bool perPixelAlpha = false;
  window::UpdateLayeredWindowFn updateLayeredWindow = nullptr;

  std::unique_ptr<FormWindowState> windowState;
  std::unique_ptr<window::MoviePainter> painter;
  std::unique_ptr<shell::MoviePainterPaint> paintView;
  std::unique_ptr<shell::FlashMovieControl> movieView;
  std::unique_ptr<FormState> formState;
  std::unique_ptr<FormUserSettings> userSettings;
  std::unique_ptr<FormNotifications> notifications;
  std::unique_ptr<FormPopupMenu> popupMenu;
  std::unique_ptr<shell::MainWindowMessages> messages;
  forms::WindowProcFn previousWindowProc;

  std::unique_ptr<commands::Win32CommandWindow> commandWindow;
  commands::Win32RegistryStore registry;
  std::unique_ptr<FormCommandEffects> effects;
  std::unique_ptr<commands::CallbackVariables> variables;
  std::unique_ptr<commands::CallbackMemoryFileSink> memoryFiles;
  commands::LiveSettingsValues liveValues;
  std::unique_ptr<commands::CommandChannel> channel;

  window::DisplayMode Mode() const {
    if (form.Settings.OpaqueWindow == 1) return window::DisplayMode::Opaque;
    return perPixelAlpha ? window::DisplayMode::PerPixelAlpha : window::DisplayMode::Region;
  }

  // The painter needs the control's final bounds; made when the movie is
  // loaded, and on demand before that.
  window::MoviePainter& Painter() {
    if (!painter) {
      windowState = std::make_unique<FormWindowState>(form, *control);
      painter = std::make_unique<window::MoviePainter>(*windowState, Mode(), updateLayeredWindow);
      paintView = std::make_unique<shell::MoviePainterPaint>(*painter);
    }
    return *painter;
  }

  void InstallWindowProc() {
    if (messages) return;
    Painter();
    const auto& header = form.MovieHeader;
    movieView = std::make_unique<shell::FlashMovieControl>(
        *control, shell::StageTwips{static_cast<std::int32_t>(header.xMin), static_cast<std::int32_t>(header.yMin),
                                             static_cast<std::int32_t>(header.xMax), static_cast<std::int32_t>(header.yMax)});
    formState = std::make_unique<FormState>(form);
    userSettings = std::make_unique<FormUserSettings>(form);
    shell::MainWindowMessages::Parts parts;
    parts.settings = &form.Settings;
    parts.user = userSettings.get();
    parts.form = formState.get();
    parts.movie = movieView.get();
    parts.paint = paintView.get();
    notifications = std::make_unique<FormNotifications>(*this);
    parts.notifications = notifications.get();
    popupMenu = std::make_unique<FormPopupMenu>(*this);
    parts.popupMenu = popupMenu.get();
    parts.layeredWindowsAvailable = Flags().LayeredWindowsAvailable;
    parts.windowsNT = host::IsNTFamily();
    previousWindowProc = form.WindowProc;
    // The form's context-menu message method, ahead of the rest of the
    // default handling: a right click that does not reach the movie opens
    // the popup menu at the click (at the cursor when opened from the keyboard).
    forms::WindowProcFn defaultHandling = [this](forms::TMessage& m) {
      if (m.msg == WM_CONTEXTMENU && popupMenu) {
        POINT at{static_cast<short>(LOWORD(m.lParam)), static_cast<short>(HIWORD(m.lParam))};
        if (m.lParam == -1) GetCursorPos(&at);
        popupMenu->OpenAt(at);
        m.result = 0;
        return;
      }
      previousWindowProc(m);
    };
    messages = std::make_unique<shell::MainWindowMessages>(parts, defaultHandling);
    messages->SetQueryMessage(RegisterWindowMessageA("OrvaneSRunnerSvrMessage"));
    messages->SetMaximumWindowSize(form.VirtualDesktop.right - form.VirtualDesktop.left,
                                   form.VirtualDesktop.bottom - form.VirtualDesktop.top);
    shell::MainWindowMessages* handler = messages.get();
    form.WindowProc = [handler](forms::TMessage& message) { handler->WindowProc(message); };
  }

  void ConnectChannel() {
    if (channel) return;
    commandWindow = std::make_unique<commands::Win32CommandWindow>(form.Handle());
    effects = std::make_unique<FormCommandEffects>(*this);
    flash::FlashControlHost* host = control.get();
    variables = std::make_unique<commands::CallbackVariables>(
        [host](const std::string& name) -> std::optional<std::string> {
          auto value = host->GetVariable(commands::AnsiToWide(name));
          if (!value) return std::nullopt;
          return commands::WideToAnsi(*value);
        },
        [host](const std::string& name, const std::string& value) {
          host->SetVariable(commands::AnsiToWide(name), commands::AnsiToWide(value));
        });
    memoryFiles = std::make_unique<commands::CallbackMemoryFileSink>(
        [](const std::string& name, const std::string& contents) { host::PutMemoryFile(name, contents); });

    auto& s = form.Settings;
    commands::LiveSettingsBinding binding = liveValues.Bind();
    binding.movementKind = &s.MovementKind;
    binding.movementParamA = &s.MovementParamA;
    binding.movementParamB = &s.MovementParamB;
    binding.movementParamC = &s.MovementParamC;
    binding.dragByMovie = &s.DragByMovie;
    binding.keepZOrder = &s.KeepZOrder;
    binding.permanentFullScreen = &s.PermanentFullScreen;
    binding.fullScreenDisplayMode = &s.FullScreenDisplayMode;
    binding.alwaysOnTop = &form.UserSettings[kAlwaysOnTop];
    channel = std::make_unique<commands::CommandChannel>(
        commands::CommandChannelParts{*effects, *commandWindow, *variables, *variables, registry, *memoryFiles},
        binding);
    commands::CommandChannel* target = channel.get();
    control->SetFSCommandHandler([target](const std::wstring& command, const std::wstring& args) {
      commands::HandleMovieCommandWide(*target, command, args);
    });
  }
};

// One projector per process.
ProjectorHost* g_host = nullptr;

ProjectorHost& HostOf(TfrmMain& form) {
  if (g_host == nullptr) g_host = new ProjectorHost(form);  // lives until the process ends, as the control does
  return *g_host;
}

void FormNotifications::Resizing(std::int32_t width, std::int32_t height) {
  if (!host_.channel) return;
  const auto& subscriptions = host_.channel->State().notifications;
  if (!subscriptions.widthVariable.empty())
    host_.variables->SetVariable(subscriptions.widthVariable, std::to_string(static_cast<std::int64_t>(width) * 20));
  if (!subscriptions.heightVariable.empty())
    host_.variables->SetVariable(subscriptions.heightVariable, std::to_string(static_cast<std::int64_t>(height) * 20));
  if (subscriptions.resizeKey != 0)
    commands::SendMovieKey(host_.form.Handle(), commands::KeyTransition::Down, subscriptions.resizeKey,
                           &host_.form.UserSettings[kKeyboardInteraction]);
}

void FormNotifications::Resized() {
  if (!host_.channel) return;
  const std::int32_t key = host_.channel->State().notifications.resizeKey;
  if (key != 0)
    commands::SendMovieKey(host_.form.Handle(), commands::KeyTransition::Up, key,
                           &host_.form.UserSettings[kKeyboardInteraction]);
}

void FormPopupMenu::OpenAt(POINT screen) {
  if (!host_.channel) return;
  auto& state = host_.channel->State();
  commands::Win32MovieKeySender keys(host_.form.Handle(), &host_.form.UserSettings[kKeyboardInteraction]);
  commands::NotificationSender sender(state.notifications, *host_.variables, keys);
  if (sender.RightClickSendsMenuKey()) {
    sender.MenuClick({});  // no variable to set: the key-down and key-up alone
    return;
  }
  forms::TPopupMenu& menu = host_.form.PopupMenu1;
  menu.Clear();
  for (const auto& item : state.customMenuItems.Items()) {
    const std::string caption = item.caption;
    const UINT id = menu.Add(caption, [this, caption] { MenuNotification(caption); });
    menu.SetChecked(id, item.checked);
  }
  if (state.customMenuItems.Items().empty()) return;
  menu.Popup(host_.form.Handle(), screen.x, screen.y);
}

// The movie may have changed its subscription while the menu was open.
void FormPopupMenu::MenuNotification(const std::string& caption) {
  if (!host_.channel) return;
  commands::Win32MovieKeySender keys(host_.form.Handle(), &host_.form.UserSettings[kKeyboardInteraction]);
  commands::NotificationSender(host_.channel->State().notifications, *host_.variables, keys).MenuClick(caption);
}

bool FormCommandEffects::Flash6OrLater() { return host_.flash6; }

void FormCommandEffects::CloseMainForm() { PostMessageA(host_.form.Handle(), WM_CLOSE, 0, 0); }

void FormCommandEffects::RebuildDrawingBuffer() {
  if (host_.painter) host_.painter->RebuildDrawingBuffer();
}

void FormCommandEffects::RequestShellUpdate() {
  auto& pending = host_.channel->State().pendingMove;
  if (!pending.pending || !host_.painter) return;
  host_.painter->SetPendingTarget(pending.left, pending.top);
  pending.pending = false;
  host_.painter->SetPendingMove(true);
}

void FormCommandEffects::SetScaleMode(const std::string& scale) {
  if (host_.control) host_.control->SetStringProperty(flash::dispid::Scale, commands::AnsiToWide(scale));
}

// Bits per pixel of the screen the player is told about: what full screen
// will use. A requested mode of depth 0 keeps the desktop's depth.
int PlayerScreenBits() {
  const bool windowExists = g_host && g_host->form.Handle() != nullptr;
  int requestedDepth = windowExists && g_host->channel ? g_host->channel->State().requestedDisplayMode.depth : 0;
  if (requestedDepth == 0) {
    HDC screen = GetDC(nullptr);
    requestedDepth = screen ? GetDeviceCaps(screen, BITSPIXEL) : 32;
    if (screen) ReleaseDC(nullptr, screen);
  }
  return host::PlayerScreenBits(windowExists, windowExists ? g_host->form.Settings.FullScreenDisplayMode : 0,
                                requestedDepth);
}

// The player's key-state queries see the keys the main window received.
// Called on whatever thread the player asks from; the key-down set is safe
// to read from any thread.
SHORT WINAPI PlayerKeyState(int virtualKey) {
  ProjectorHost* host = g_host;
  if (host && host->messages && virtualKey >= 0 && virtualKey <= 255 &&
      host->messages->KeysDown().IsDown(static_cast<std::uint32_t>(virtualKey)))
    return static_cast<SHORT>(0x8000);
  const SHORT state = ::GetKeyState(virtualKey);
  // A key held down that the window never saw go down.
  if (state & 0x8000) MessageBeep(MB_OK);
  return state;
}

// The player's cursor changes are dropped while the projector shows its own.
HCURSOR WINAPI PlayerSetCursor(HCURSOR cursor) {
  if (g_host && !g_host->form.Lists.CursorFilePath.empty()) return nullptr;
  return ::SetCursor(cursor);
}

// --- the seams -------------------------------------------------------------------

bool CreateControl(TfrmMain& form) {
  static const bool oleReady = SUCCEEDED(OleInitialize(nullptr));
  (void)oleReady;
  ProjectorHost& host = HostOf(form);
  if (!host.control) {
    host.perPixelAlpha = Flags().LayeredWindowsAvailable && form.Settings.OpaqueWindow != 1;
    if (host.perPixelAlpha) {
      host.updateLayeredWindow = window::LookUpLayeredWindowFunctions().updateLayeredWindow;
      // Without the function there is no per-pixel-alpha paint; the region
      // paint is the shaped mode that works everywhere.
      if (host.updateLayeredWindow == nullptr) {
        host.perPixelAlpha = false;
        Flags().LayeredWindowsAvailable = false;
      }
    }
    flash::FlashControlHost::Options options;
    options.opaqueWindow = form.Settings.OpaqueWindow == 1;
    options.layeredWindowsAvailable = host.perPixelAlpha;
    options.colourOverride = form.Settings.ColourOverride;
    flash::FlashHostCallbacks callbacks;
    callbacks.keyboardInteraction = [&form] { return form.UserSettings[kKeyboardInteraction] == 1; };
    host.control = std::make_unique<flash::FlashControlHost>(options, callbacks);
  }
  if (host.control->CreateFlashControl(form.MovieHeader.version)) return true;
  host.control->DestroyControl();
  return false;
}

void InstallRedirections(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  const bool opaque = form.Settings.OpaqueWindow == 1;
  host::SetPlayerScreenBitsProvider(PlayerScreenBits);
  host::PlayerImportHandlers handlers;
  handlers.getKeyState = PlayerKeyState;
  handlers.setCursor = PlayerSetCursor;
  host::SetPlayerImportHandlers(handlers);
  host::InstallImportRedirections(nullptr, opaque);
  if (host.perPixelAlpha) {
    const LONG exStyle = GetWindowLongA(form.Handle(), GWL_EXSTYLE);
    SetWindowLongA(form.Handle(), GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
  }
}

void PrepareControl(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  if (!host.control || !host.control->HasControl()) return;
  host::SetRunTimeFolder(form.RunTimeFolder);
  if (!host.control->AttachToWindow(form.Handle(), ClientRectOf(form.Handle())))
    throw std::runtime_error(kAttachFailedText);
  // In per-pixel-alpha mode the buffer's alpha is the shape; the key colour
  // starts from black.
  host.control->PrepareKeyColour(host.perPixelAlpha ? 0 : form.MovieHeader.backgroundColour);
  host.control->InstallMessageFilter();
  host.InstallWindowProc();
}

void ConnectChannel(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  if (!host.control || !host.control->HasControl()) return;
  host.ConnectChannel();
  host.commandWindow->SetMonitor(
      commands::WindowRect{form.MonitorRect.left, form.MonitorRect.top, form.MonitorRect.right, form.MonitorRect.bottom},
      commands::WindowRect{form.MonitorWorkArea.left, form.MonitorWorkArea.top, form.MonitorWorkArea.right,
                           form.MonitorWorkArea.bottom});
}

void SetMovieVariable(TfrmMain& form, const std::string& name, const std::string& value) {
  ProjectorHost& host = HostOf(form);
  if (host.control) host.control->SetVariable(commands::AnsiToWide(name), commands::AnsiToWide(value));
}

void LoadMovie(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  if (!host.control || !host.control->HasControl() || !form.MovieStream) return;
  host.control->SetMovieFrameRate(form.FrameRate);
  std::vector<std::uint8_t> buffer = form.MovieStream->Bytes();
  // The movie lives in the control from now on; the stream is not needed.
  form.MovieStream = std::make_unique<TMemoryStream>();
  // After the 8 reserved bytes, a movie needs more than its file header
  // (signature, version, length) to be anything at all.
  if (buffer.size() <= 8 + 8) throw std::runtime_error(kNoMovieText);
  if (!host.control->LoadMovieFromMemory(buffer)) throw std::runtime_error(kMovieRefusedText);
  host.flash6 = host.control->IsFlash6OrLater();
  host::SetFlash6Flag(host.flash6);
  const RECT client = ClientRectOf(form.Handle());
  host.control->SampleMovieBackground(client.right, client.bottom);
  host.control->GoWindowless();
  host.Painter().SetKeyColour(host.control->KeyColour());
}

void ApplyQualityLoopAndPlay(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  if (!host.control || !host.control->HasControl()) return;
  host.control->ApplyQuality(form.Settings.QualityByMode[0], form.Settings.QualityByMode[1]);
  if (form.Settings.OpaqueWindow != 1 && !host.perPixelAlpha) {
    // Region mode: nothing shows until the first paint computes the shape.
    SetWindowRgn(form.Handle(), CreateRectRgn(0, 0, 0, 0), FALSE);
  }
  if (form.Settings.LoopMovie) host.control->SetBoolProperty(flash::dispid::Loop, true);
  if (form.Settings.PlayAtStart) host.control->Play();
}

void SetMovieSize(TfrmMain& form) {
  ProjectorHost& host = HostOf(form);
  if (!host.messages) return;
  host.messages->SetMovieGeometry(form.MovieWidth, form.MovieHeight, form.FrameExtraWidth, form.FrameExtraHeight);
  const RECT client = ClientRectOf(form.Handle());
  host.messages->SetMovieSize(client.right - client.left, client.bottom - client.top, true);
  host.Painter().RebuildDrawingBuffer();
}

void PutMemoryFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  host::PutMemoryFile(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ReleaseMovieHost(TfrmMain& form) {
  if (g_host == nullptr) return;
  ProjectorHost& host = *g_host;
  if (host.messages) form.WindowProc = host.previousWindowProc;
  if (host.control) host.control->SetFSCommandHandler(nullptr);
  if (host.painter) host.painter->LockMovieSize();
  host.messages.reset();
  host.channel.reset();
  host.paintView.reset();
  host.painter.reset();
}

}  // namespace

void InstallProjectorWiring() {
  // Before any window sees them, key presses and releases without a virtual
  // key are dropped for the whole application.
  forms::Application().OnMessage = [](MSG& message, bool& handled) {
    if (shell::MainWindowMessages::ApplicationFilter(message)) handled = true;
  };
  StartupSeams& seams = Seams();
  seams.CreateFlashControl = CreateControl;
  seams.InstallImportRedirections = InstallRedirections;
  seams.PrepareFlashControl = PrepareControl;
  seams.ConnectCommandChannel = ConnectChannel;
  seams.SetMovieVariable = SetMovieVariable;
  seams.LoadMovie = LoadMovie;
  seams.ApplyQualityLoopAndPlay = ApplyQualityLoopAndPlay;
  seams.SetMovieSize = SetMovieSize;
  seams.PutMemoryFile = PutMemoryFile;
  seams.ReleaseMovieHost = ReleaseMovieHost;
  seams.ClearCustomMenuItems = [](TfrmMain&) {
    if (g_host && g_host->channel) g_host->channel->State().customMenuItems.Clear();
  };
  // Painting starts when start-up is done (the last step calls the plug-ins).
  StartupSeams::Step beforeShow = seams.PluginsBeforeShow;
  seams.PluginsBeforeShow = [beforeShow](TfrmMain& form) {
    if (beforeShow) beforeShow(form);
    if (g_host && g_host->painter) g_host->painter->EnablePainting();
  };
}

}  // namespace kestrun::app::wiring
