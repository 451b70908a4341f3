// The reference of start-up time: the empty window of floor_window.cpp plus what any
// themed first page of a setup pays before it shows. The version 6 common controls
// (activated by this program's manifest), InitCommonControlsEx, the message font, and the
// two push buttons of the setup's first page, placed as the setup places them. Nothing of
// the setup's own work (its host lookup, its Program Files probe, its page texts) is here:
// the difference between it and the setup is what the setup's own start-up costs.
#include "bench_window.h"

#include <commctrl.h>

namespace {

HFONT messageFont = nullptr;

HWND PushButton(HWND parent, const char* text, int left, int id, HINSTANCE instance) {
  HWND button = CreateWindowExA(
      0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, left, 297, 75, 25,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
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

  // Its buttons sit at the bottom right of the setup-sized window.
  HWND window = bench::CreateSetupSizedWindow(instance, "BenchReferenceWindow");
  if (!window) return 1;
  HWND next = PushButton(window, "&Next", 320, 1, instance);
  if (!next || !PushButton(window, "Cancel", 408, 2, instance)) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  SetFocus(next);

  bench::RunMessageLoop(window);
  if (messageFont) DeleteObject(messageFont);
  return 0;
}
