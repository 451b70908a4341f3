// Steps the real setup through its pages for tools/screenshots: at each page it prints
//   PAGE <name> <left> <top> <width> <height>
// (the window's place on the screen) and waits until GO_FILE exists, deletes it, goes on.
//   shoot.exe install GO_FILE   welcome, copy (the gauge part-way), final; then Finish
//   shoot.exe nohost GO_FILE    the warning page; then Finish
// The copy page stays part-way because the calling script lets the first target file's
// reader stall; this program only watches the gauge.
#include <cstdio>
#include <string>

#include "support/driver.h"

using namespace driver;

namespace {

std::string g_go;
HWND g_window = nullptr;

bool Page(const char* name) {
  // Let the last paint reach the screen.
  Sleep(300);
  RECT r;
  GetWindowRect(g_window, &r);
  std::printf("PAGE %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fflush(stdout);
  const bool ok = WaitUntil([] { return FileExists(g_go); }, 30000);
  DeleteFileA(g_go.c_str());
  return ok;
}

HWND Showing(const std::string& start, const std::string& cls = "") {
  for (HWND c : Children(g_window, cls))
    if (Text(c).rfind(start, 0) == 0 && IsWindowVisible(c)) return c;
  return nullptr;
}

bool WaitShowing(const std::string& start, const std::string& cls = "") {
  return WaitUntil([&] { return Showing(start, cls) != nullptr; });
}

int Fail(const char* what) {
  std::printf("FAIL %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  g_go = argv[2];
  Process setup(SetupExePath());
  g_window = WaitForWindow("Install");
  if (!g_window) return Fail("no window");
  HWND next = FindChild(g_window, "&Next", "Button");
  if (!next) return Fail("no Next button");
  if (!WaitShowing("Welcome")) return Fail("no welcome page");

  if (mode == "install") {
    if (!Page("welcome")) return Fail("no go-ahead");
    Click(next);
    // Part-way: the gauge has moved off 0 but the copy has not finished.
    if (!WaitUntil([] {
          HWND gauge = Showing("", "TGauge");
          const std::string t = gauge ? Text(gauge) : "";
          return !t.empty() && t != "0%" && t != "100%";
        }))
      return Fail("the gauge did not move");
    if (!Page("copy")) return Fail("no go-ahead");
    if (!WaitShowing("Setup has finished")) return Fail("no final page");
    if (!Page("final")) return Fail("no go-ahead");
  } else {
    Click(next);
    if (!WaitShowing("  \"Tesselin")) return Fail("no warning page");
    if (!Page("warning")) return Fail("no go-ahead");
  }
  Click(next);  // Finish
  if (!setup.WaitExit(kExitDeadline)) return Fail("the setup did not end");
  std::printf("DONE\n");
  return 0;
}
