// The floor of start-up time: a top-level window titled "Install", of the setup's size,
// that shows and then only waits for its close box. No installer can open its first
// window faster than this program opens its only one.
#include "bench_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  HWND window = bench::CreateSetupSizedWindow(instance, "BenchFloorWindow");
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  bench::RunMessageLoop();
  return 0;
}
