// The reference of start-up time: the empty window of floor_window.cpp plus what any
// themed first page of a setup pays before it shows. The version 6 common controls
// (activated by this program's manifest), InitCommonControlsEx, the message font, and the
// two push buttons of the setup's first page, placed as the setup places them. Nothing of
// the setup's own work (its host lookup, its Program Files probe, its page texts) is here:
// the difference between it and the setup is what the setup's own start-up costs.
#include "runtime/win32/win.h"

#include <commctrl.h>

namespace {

const char kClass[] = "BenchReferenceWindow";
HFONT messageFont = nullptr;

LRESULT CALLBACK ReferenceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND PushButton(HWND parent, const char* text, int left, int id, HINSTANCE instance) {
  HWND button = CreateWindowExA(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                left, 297, 75, 25, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (button) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
  return button;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // The same classes the setup asks for.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    messageFont = CreateFontIndirectA(&metrics.lfMessageFont);

  WNDCLASSA wc{};
  wc.lpfnWndProc = ReferenceProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClass;
  if (!RegisterClassA(&wc)) return 1;

  // The setup's client area is 492 x 325 pixels; its buttons sit at its bottom right.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT bounds{0, 0, 492, 325};
  AdjustWindowRect(&bounds, style, FALSE);
  HWND window = CreateWindowExA(0, kClass, "Install", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 1;
  HWND next = PushButton(window, "&Next", 320, 1, instance);
  if (!next || !PushButton(window, "Cancel", 408, 2, instance)) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  SetFocus(next);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (messageFont) DeleteObject(messageFont);
  return 0;
}
