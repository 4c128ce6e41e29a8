// The base of every window of the forms layer: one HWND, one message
// procedure that can be replaced (and chained) at run time, and the default
// handling behind it. Nothing hides the HWND.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace kestrun::forms {

// One message as it travels through the chain of window procedures.
struct TMessage {
  HWND window = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
};

// A window procedure in the chain. Replacing `WindowProc` with a filter that
// keeps and calls the previous value is how handlers are put in front.
using WindowProcFn = std::function<void(TMessage&)>;

// What a window is created with; a subclass adjusts it in CreateParams.
struct TCreateParams {
  std::string className;       // our window class (registered on first use)
  std::string systemClassName; // when set: create this system class and subclass it
  std::string caption;
  DWORD style = WS_OVERLAPPEDWINDOW;
  DWORD exStyle = 0;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  HWND parent = nullptr;        // parent (child windows) or owner (top-level windows)
  HMENU menuOrId = nullptr;
  UINT classStyle = CS_DBLCLKS;
  HBRUSH background = nullptr;  // nullptr: the window paints its own background
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;     // nullptr: the arrow
};

class TWinControl {
 public:
  TWinControl();
  TWinControl(const TWinControl&) = delete;
  TWinControl& operator=(const TWinControl&) = delete;
  virtual ~TWinControl();

  HWND Handle() const { return handle_; }
  bool HandleAllocated() const { return handle_ != nullptr; }
  // Creates the window when it does not exist yet; throws std::runtime_error
  // when the system refuses.
  void HandleNeeded();
  void DestroyHandle();

  // The head of the message chain; starts as a call of WndProc.
  WindowProcFn WindowProc;

  void SetBounds(int x, int y, int width, int height);
  RECT BoundsRect() const;  // in the parent's client coordinates (screen for top-level)
  int Width() const;
  int Height() const;
  void SetVisible(bool visible);
  bool Visible() const;
  void SetCaption(const std::string& caption);
  std::string Caption() const;
  void Invalidate();

  // The object behind a window of this layer, or nullptr.
  static TWinControl* FromHandle(HWND window);

 protected:
  virtual void CreateParams(TCreateParams& params);
  // Runs in HandleNeeded once the window's own class is registered, right
  // before the window is made.
  virtual void CreatingWindow();
  // The object's own handling; ends in DefaultHandler for what it leaves.
  virtual void WndProc(TMessage& message);
  // The class's (or subclassed control's) default procedure.
  void DefaultHandler(TMessage& message);
  // Called after the window exists (once per creation).
  virtual void CreateWnd() {}
  // Notifications of a child control (WM_COMMAND / WM_NOTIFY), reflected to it.
  virtual void CommandNotify(WORD code) {}

  TCreateParams initial_;  // bounds and caption to create with

 private:
  static LRESULT CALLBACK StandardWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT Dispatch(TWinControl* self, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
  // Where a window's object is kept: the extra bytes of our own classes, a
  // property on subclassed system controls.
  static bool HasObjectSlot(HWND window);
  static void StoreObject(HWND window, TWinControl* object);

  HWND handle_ = nullptr;
  WNDPROC systemProc_ = nullptr;  // for subclassed system controls
};

// Registers (once) a window class of this layer with the given shape.
void RegisterLayerClass(const TCreateParams& params, WNDPROC procedure);

// The screen's work area and the whole primary screen.
RECT WorkArea();

}  // namespace kestrun::forms
