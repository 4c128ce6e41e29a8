// Entry point of the projector stub.
//
// For now the stub shows a single window painted with the Kestrun colours and
// ends with exit code 0 when the window is closed. The start-up sequence
// (payload, settings, movie host) replaces this body as it lands.
#include <windows.h>

namespace {

constexpr char kWindowClass[] = "V_Kestrun main";
constexpr char kCaption[] = "Kestrun";

void PaintSmokeWindow(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  // A two-tone panel: easy to find again in a screenshot.
  HBRUSH top = CreateSolidBrush(RGB(0x1E, 0x6F, 0xB8));
  HBRUSH bottom = CreateSolidBrush(RGB(0xF2, 0xA9, 0x00));
  RECT upper = client;
  upper.bottom = client.bottom / 2;
  RECT lower = client;
  lower.top = upper.bottom;
  FillRect(dc, &upper, top);
  FillRect(dc, &lower, bottom);
  DeleteObject(top);
  DeleteObject(bottom);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextA(dc, "Kestrun", -1, &upper, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EndPaint(window, &ps);
}

LRESULT CALLBACK SmokeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintSmokeWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = SmokeWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassA(&wc)) return 1;

  HWND window = CreateWindowExA(0, kWindowClass, kCaption, WS_POPUP | WS_VISIBLE, 100, 100, 320, 240,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
