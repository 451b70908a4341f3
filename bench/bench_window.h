// The top-level window both start-up floors open, built the same way in both so that they
// differ only by what the reference adds: titled "Install", of the setup's size, ending
// the program when it is closed.
#pragma once
#include "runtime/win32/win.h"

namespace bench {

inline LRESULT CALLBACK QuitOnDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Not shown yet; nullptr when it could not be made.
inline HWND CreateSetupSizedWindow(HINSTANCE instance, const char* className) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = QuitOnDestroy;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) return nullptr;
  // The setup's client area is 492 x 325 pixels.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT bounds{0, 0, 492, 325};
  AdjustWindowRect(&bounds, style, FALSE);
  return CreateWindowExA(0, className, "Install", style, CW_USEDEFAULT, CW_USEDEFAULT,
                         bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                         instance, nullptr);
}

// Until the window is closed; `dialog`, when given, takes its keyboard messages first.
inline void RunMessageLoop(HWND dialog = nullptr) {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (dialog && IsDialogMessageA(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace bench
