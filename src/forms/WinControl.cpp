/*
 * Ties one window to one object and sends the window's messages through a replaceable chain.
 * HandleNeeded creates the window on demand from initial_, either of a class registered here or as
 * a subclassed system control. From then on StandardWindowProc finds the object, Dispatch calls
 * the head of the chain, WndProc reflects child notifications and DefaultHandler passes the rest
 * to the system. The setters for bounds, caption and visibility write to initial_ and to the live
 * window, so they work before and after creation. WM_NCDESTROY undoes the link.
 */
#include "src/forms/WinControl.h"

#include <stdexcept>

#include "src/forms/Application.h"

namespace kestrun::forms {

namespace {

// Windows of our own classes keep their object in the window's extra bytes,
// read in the process; subclassed system controls, whose classes we do not
// own, keep it in a property, which is a round trip to the system under some
// systems and so is kept off the path every message takes.
constexpr char kObjectProperty[] = "KestrunWinControl";
constexpr int kObjectSlot = 0;

}  // namespace

void RegisterLayerClass(const TCreateParams& params, WNDPROC procedure) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA existing = {};
  existing.cbSize = sizeof existing;
  // A class already registered under this name is kept as it is: the style, icon, cursor and
  // background of later params have no effect on it.
  if (GetClassInfoExA(instance, params.className.c_str(), &existing)) return;
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = params.classStyle;
  wc.lpfnWndProc = procedure;
  // Room for the object pointer; HasObjectSlot takes a class without it for a system control.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = instance;
  wc.hIcon = params.icon;
  wc.hCursor = params.cursor ? params.cursor : LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = params.background;
  wc.lpszClassName = params.className.c_str();
  if (!RegisterClassExA(&wc))
    throw std::runtime_error("Can't register window class " + params.className);
}

RECT WorkArea() {
  // Screen queries are dear under some systems (a display check each): the
  // screen's size is asked for only when the work area is not known.
  RECT area{};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0))
    area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return area;
}

TWinControl::TWinControl() {
  WindowProc = [this](TMessage& message) { WndProc(message); };
}

// Runs before the members are destroyed, so WindowProc can still take the destruction messages.
// Derived parts are gone by then, and a derived WndProc is no longer reached.
TWinControl::~TWinControl() { DestroyHandle(); }

// Asks the class, not the window: subclassing replaces only the window's own procedure, so a
// system control answers no both before and after it, and StoreObject and FromHandle look in the
// same place throughout.
bool TWinControl::HasObjectSlot(HWND window) {
  return static_cast<ULONG_PTR>(GetClassLongPtrA(window, GCLP_WNDPROC)) ==
             reinterpret_cast<ULONG_PTR>(&StandardWindowProc) &&
         static_cast<ULONG_PTR>(GetClassLongPtrA(window, GCL_CBWNDEXTRA)) >= sizeof(LONG_PTR);
}

void TWinControl::StoreObject(HWND window, TWinControl* object) {
  if (HasObjectSlot(window)) SetWindowLongPtrA(window, kObjectSlot, reinterpret_cast<LONG_PTR>(object));
  else if (object) SetPropA(window, kObjectProperty, object);
  else RemovePropA(window, kObjectProperty);
}

TWinControl* TWinControl::FromHandle(HWND window) {
  if (!window) return nullptr;
  if (HasObjectSlot(window)) return reinterpret_cast<TWinControl*>(GetWindowLongPtrA(window, kObjectSlot));
  return static_cast<TWinControl*>(GetPropA(window, kObjectProperty));
}

void TWinControl::CreateParams(TCreateParams& params) {}

void TWinControl::CreatingWindow() {}

void TWinControl::HandleNeeded() {
  if (handle_) return;
  // A copy, so what CreateParams changes isn't carried over into initial_ or the next creation.
  TCreateParams params = initial_;
  CreateParams(params);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND window = nullptr;
  if (params.systemClassName.empty()) {
    RegisterLayerClass(params, &TWinControl::StandardWindowProc);
    CreatingWindow();
    window = CreateWindowExA(params.exStyle, params.className.c_str(), params.caption.c_str(), params.style,
                             params.x, params.y, params.width, params.height, params.parent, params.menuOrId,
                             instance, this);
  } else {
    window = CreateWindowExA(params.exStyle, params.systemClassName.c_str(), params.caption.c_str(),
                             params.style, params.x, params.y, params.width, params.height, params.parent,
                             params.menuOrId, instance, nullptr);
    if (window) {
      // Both are set before the procedure is swapped, because StandardWindowProc needs the object
      // from its first message on. The control's creation messages have gone to its system
      // procedure and never reach WindowProc.
      handle_ = window;
      StoreObject(window, this);
      systemProc_ = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinControl::StandardWindowProc)));
    }
  }
  if (!window) {
    const std::string name = params.systemClassName.empty() ? params.className : params.systemClassName;
    throw std::runtime_error("Can't create window of class " + name);
  }
  handle_ = window;
  CreateWnd();
}

void TWinControl::DestroyHandle() {
  if (handle_ && IsWindow(handle_)) DestroyWindow(handle_);
  handle_ = nullptr;
}

LRESULT CALLBACK TWinControl::StandardWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = FromHandle(window);
  // A new window of our own class has no object in its slot yet. CreateWindowExA passed `this`
  // along, and WM_NCCREATE is where it is picked up; messages that come earlier, such as
  // WM_GETMINMAXINFO, go to DefWindowProcA.
  if (!self && msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    self = static_cast<TWinControl*>(create->lpCreateParams);
    if (self) {
      self->handle_ = window;
      StoreObject(window, self);
    }
  }
  if (!self) return DefWindowProcA(window, msg, wParam, lParam);
  return Dispatch(self, window, msg, wParam, lParam);
}

LRESULT TWinControl::Dispatch(TWinControl* self, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  TMessage message{window, msg, wParam, lParam, 0};
  // Exceptions must not unwind through the system's frames: the application
  // object reports them and the message counts as handled.
  // The report runs outside the handler, so its message box does not run a
  // whole modal loop while the runtime is still handling the exception.
  std::string failure;
  bool failed = false;
  try {
    self->WindowProc(message);
  } catch (const std::exception& error) {
    failure = error.what();
    failed = true;
  }
  if (failed) HandleApplicationException(std::runtime_error(failure));
  // The last message a window gets. The link is cut only after the handlers have run, so they can
  // still use Handle() and FromHandle; they must not delete the object, which is used below.
  if (msg == WM_NCDESTROY) {
    StoreObject(window, nullptr);
    if (self->systemProc_) {
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->systemProc_));
      self->systemProc_ = nullptr;
    }
    self->handle_ = nullptr;
  }
  return message.result;
}

void TWinControl::WndProc(TMessage& message) {
  // A nonzero lParam marks a notification from a control; menu and accelerator commands carry zero
  // and go on to DefaultHandler. A reflected one stops here.
  if (message.msg == WM_COMMAND && message.lParam != 0) {
    if (auto* child = FromHandle(reinterpret_cast<HWND>(message.lParam)); child && child != this) {
      child->CommandNotify(HIWORD(message.wParam));
      message.result = 0;
      return;
    }
  }
  DefaultHandler(message);
}

void TWinControl::DefaultHandler(TMessage& message) {
  if (systemProc_)
    message.result = CallWindowProcA(systemProc_, message.window, message.msg, message.wParam, message.lParam);
  else
    message.result = DefWindowProcA(message.window, message.msg, message.wParam, message.lParam);
}

void TWinControl::SetBounds(int x, int y, int width, int height) {
  initial_.x = x;
  initial_.y = y;
  initial_.width = width;
  initial_.height = height;
  if (handle_) MoveWindow(handle_, x, y, width, height, TRUE);
}

RECT TWinControl::BoundsRect() const {
  if (!handle_) return RECT{initial_.x, initial_.y, initial_.x + initial_.width, initial_.y + initial_.height};
  RECT bounds;
  GetWindowRect(handle_, &bounds);
  // GetParent returns the owner for an owned top-level window, whose bounds must stay in screen
  // coordinates, hence the style test.
  HWND parent = (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD) ? GetParent(handle_) : nullptr;
  if (parent) MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

int TWinControl::Width() const {
  RECT r = BoundsRect();
  return r.right - r.left;
}

int TWinControl::Height() const {
  RECT r = BoundsRect();
  return r.bottom - r.top;
}

void TWinControl::SetVisible(bool visible) {
  if (visible) {
    initial_.style |= WS_VISIBLE;
    HandleNeeded();
    ShowWindow(handle_, SW_SHOW);
  } else {
    initial_.style &= ~WS_VISIBLE;
    if (handle_) ShowWindow(handle_, SW_HIDE);
  }
}

bool TWinControl::Visible() const { return handle_ && IsWindowVisible(handle_); }

void TWinControl::SetCaption(const std::string& caption) {
  initial_.caption = caption;
  if (handle_) SetWindowTextA(handle_, caption.c_str());
}

std::string TWinControl::Caption() const {
  if (!handle_) return initial_.caption;
  // The extra character holds the terminator GetWindowTextA writes; the resize drops it. For
  // "Stage" the length is 5, the buffer 6 and the returned count 5.
  std::string text(static_cast<size_t>(GetWindowTextLengthA(handle_)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(handle_, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TWinControl::Invalidate() {
  if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

}  // namespace kestrun::forms
