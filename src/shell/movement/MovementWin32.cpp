/*
 * Answers the movement behaviours' questions about the desktop with Win32 calls and carries out
 * their moves on the main window. A timer tick enters through TimerStep and runs in the Movement
 * object, which reads the desktop through System and moves the window through Window. Window keeps
 * no state of its own: it reaches back into its WindowMovement for the hooks, the drag cursor
 * setting and the timer flag. Bind has to come before the first TimerStep, because Movement takes
 * the bouncing step from the settings on that tick alone.
 */
#include "shell/movement/MovementWin32.h"

#include <memory>
#include <optional>
#include <vector>

#include "shell/MainWindowContract.h"

namespace kestrun::shell {

namespace {

Rect ToRect(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

struct Enumeration {
  std::vector<movement::StackEntry>* stack;
  // Only windows across this column are kept, when set.
  std::optional<std::int32_t> column;
};

// Returns TRUE on every path, since FALSE would end EnumWindows and cut the stack short. Windows
// arrive from the top of the Z order down, and appending keeps that order, which the landing
// search relies on.
BOOL CALLBACK AddWindow(HWND window, LPARAM context) {
  const auto& enumeration = *reinterpret_cast<Enumeration*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  RECT bounds{};
  if (!GetWindowRect(window, &bounds)) return TRUE;
  // The right edge is exclusive: a window from 100 to 300 is kept for column 299 but not for 300.
  // Testing here spares the passed-over windows the class and style queries below.
  if (enumeration.column && !(*enumeration.column >= bounds.left && *enumeration.column < bounds.right)) return TRUE;
  // "#32768" and its terminator take 7 of the 8 bytes. A longer name is cut to 7 characters, so it
  // can't be mistaken for a menu's.
  char className[8] = {};
  GetClassNameA(window, className, sizeof className);
  const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
  // What WindowFromPoint passes over: disabled windows, click-through
  // layered windows and menus.
  const bool clickThrough = (exStyle & WS_EX_TRANSPARENT) && (exStyle & WS_EX_LAYERED);
  const bool target = IsWindowEnabled(window) && !clickThrough && lstrcmpA(className, "#32768") != 0;
  enumeration.stack->push_back({reinterpret_cast<movement::WindowId>(window), ToRect(bounds), target});
  return TRUE;
}

}  // namespace

class WindowMovement::System final : public movement::WindowSystem {
 public:
  Rect WorkArea() override {
    RECT area{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
      area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return ToRect(area);
  }
  // The origin can be negative when a monitor stands left of or above the primary one, so right
  // and bottom are sums: left -1920 and width 3840 give right 1920.
  Rect VirtualDesktop() override {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int width = GetSystemMetrics(SM_CXVIRTUALSCREEN), height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width <= 0 || height <= 0) {
      width = GetSystemMetrics(SM_CXSCREEN);
      height = GetSystemMetrics(SM_CYSCREEN);
    }
    return Rect{left, top, left + width, top + height};
  }
  movement::Point Cursor() override {
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
  }
  void TopLevelWindows(std::vector<movement::StackEntry>& stack) override {
    // The pointer to this local stays valid because EnumWindows makes all its callbacks before it
    // returns.
    Enumeration e{&stack, std::nullopt};
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&e));
  }
  void TopLevelWindowsAcross(std::int32_t x, std::vector<movement::StackEntry>& stack) override {
    Enumeration e{&stack, x};
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&e));
  }
  bool PrimaryButtonDown() override {
    // GetAsyncKeyState reports the physical buttons, so with swapped buttons the primary one is
    // the right. A negative result is the high bit, meaning down now.
    return GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) < 0;
  }
  std::optional<std::uint32_t> Counter() override {
    LARGE_INTEGER counter{};
    if (!QueryPerformanceCounter(&counter)) return std::nullopt;
    return static_cast<std::uint32_t>(counter.LowPart);
  }
};

class WindowMovement::Window final : public movement::MovedWindow {
 public:
  explicit Window(WindowMovement& owner) : owner_(owner) {}
  HWND Handle() const { return owner_.hooks_.window ? owner_.hooks_.window() : nullptr; }
  movement::WindowId Id() const override { return reinterpret_cast<movement::WindowId>(Handle()); }
  Rect Bounds() const override {
    RECT r{};
    if (HWND w = Handle()) GetWindowRect(w, &r);
    return ToRect(r);
  }
  // MoveWindow sets position and size together, so the current size is read first and passed back
  // unchanged.
  void MoveTo(std::int32_t left, std::int32_t top) override {
    HWND w = Handle();
    if (!w) return;
    RECT r{};
    GetWindowRect(w, &r);
    MoveWindow(w, left, top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  bool DragCursorShowing() const override {
    if (owner_.dragAnyCursor_ && *owner_.dragAnyCursor_ == 1) return true;
    // Comparing handles works because the system's standard cursors are shared: each load gives
    // the same handle.
    if (GetCursor() == LoadCursorA(nullptr, IDC_ARROW)) return true;
    return owner_.hooks_.ownCursor && owner_.hooks_.ownCursor();
  }
  void CaptureMouse() override {
    if (HWND w = Handle()) SetCapture(w);
  }
  // SetWindowDragging stores this result as the dragging flag, so without a window or a timer no
  // drag begins.
  bool StartWindowTimer() override {
    HWND w = Handle();
    if (!w) return false;
    // SetTimer with the same identifier replaces the running timer.
    if (!owner_.timerStarted_) owner_.timerStarted_ = SetTimer(w, kWindowTimerId, kWindowTimerMs, nullptr) != 0;
    return owner_.timerStarted_;
  }
  bool DockedAsBar() const override { return owner_.hooks_.dockedAsBar && owner_.hooks_.dockedAsBar(); }
  void PopOutUnder(movement::Point p) override {
    if (owner_.hooks_.popOut) owner_.hooks_.popOut(POINT{p.x, p.y});
  }

 private:
  WindowMovement& owner_;
};

// Movement keeps references to the generator, System and Window, so movement_ must stay declared
// after them: it is built last and destroyed first.
WindowMovement::WindowMovement(Hooks hooks, movement::MovementReports& reports)
    : hooks_(std::move(hooks)),
      system_(std::make_unique<System>()),
      windowView_(std::make_unique<Window>(*this)),
      movement_(std::make_unique<movement::Movement>(movement::MovementSettings{}, *system_, *windowView_, reports,
                                                     random_)) {
  LARGE_INTEGER counter{};
  if (QueryPerformanceCounter(&counter)) random_.Reseed(counter.LowPart);
}

// Defaulted here because unique_ptr can delete System and Window only where their definitions are
// complete.
WindowMovement::~WindowMovement() = default;

// Only pointers are kept, so changed settings count from the next read, and the values must
// outlive their use here.
void WindowMovement::Bind(const movement::MovementSettings& settings, const std::uint8_t* dragAnyCursor) {
  movement_->Bind(settings);
  dragAnyCursor_ = dragAnyCursor;
}

movement::MovementState& WindowMovement::State() { return movement_->State(); }

void WindowMovement::TimerStep() {
  // The show sequence starts the timer; a tick proves it runs.
  timerStarted_ = true;
  movement_->TimerStep();
}

bool WindowMovement::Dragging() const { return movement_->State().dragging; }
void WindowMovement::StartDrag() { movement_->StartWindowDrag(); }
// Does nothing unless a drag is in progress; for the throwing kind, ending one turns the last drag
// step into the throw's speed.
void WindowMovement::EndDrag() { movement_->SetWindowDragging(false); }

}  // namespace kestrun::shell
