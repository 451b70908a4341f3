// Walks the real setup through the wizard's pages on a display nobody watches, for the
// scripts that take their pictures (tools/run, tools/screenshots). At each page it prints
//   PAGE <name> <left> <top> <width> <height>
// (the window's place on the screen), then waits until GO_FILE exists, deletes it and
// clicks on.
//   walkthrough.exe GO_FILE [--copy-page]
// The pages: welcome; with --copy-page, the copy page while the gauge is part-way (the
// calling script starts a setup whose copy has more than a few pieces; the copy is held
// there while the picture is taken); then final, or warning where the host is not accepted. Finish
// ends the setup; after an install it prints what was installed and registered. A page that does
// not come, or a go-ahead that does not, prints "FAIL <what>" and ends with status 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "package/description.h"
#include "support/driver.h"

using namespace driver;

namespace {

constexpr DWORD kGoAheadDeadline = 30000;
constexpr int kCopyPagePercent = 30;
const char kFinalStart[] = "Setup has finished";
const char kWarningStart[] = "  \"" TESSELIN_PLUGIN_NAME;

std::string g_go;
HWND g_window = nullptr;

bool Page(const char* name) {
  // Let the last paint reach the screen.
  Sleep(300);
  RECT r;
  GetWindowRect(g_window, &r);
  std::printf("PAGE %s %ld %ld %ld %ld\n", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::fflush(stdout);
  const bool ok = WaitUntil([] { return FileExists(g_go); }, kGoAheadDeadline);
  DeleteFileA(g_go.c_str());
  return ok;
}

// A visible control whose text starts so (and of this class, when given).
HWND Showing(const std::string& start, const std::string& cls = "") {
  for (HWND c : Children(g_window, cls))
    if (Text(c).rfind(start, 0) == 0 && IsWindowVisible(c)) return c;
  return nullptr;
}

// The gauge's percentage; -1 while it shows none.
int GaugePercentShown() {
  HWND gauge = Showing("", "TGauge");
  int percent = -1;
  if (gauge) std::sscanf(Text(gauge).c_str(), "%d%%", &percent);
  return percent;
}

int Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  std::fflush(stdout);
  return 1;
}

void PrintInstalled() {
  // The build's own names, not the tests' fixed ones: a maker's release of other names is
  // walked through too (tools/release).
  const char* key = TESSELIN_PLUGIN_KEY;
  std::printf("Registered under HKEY_LOCAL_MACHINE\\%s:\n", key);
  for (const std::string& name : ValueNames(key)) {
    RegValue v = ReadValue(key, name);
    if (v.type == REG_DWORD && v.data.size() == 4)
      std::printf("  %-14s REG_DWORD %lu\n", name.c_str(),
                  static_cast<unsigned long>(*reinterpret_cast<const DWORD*>(v.data.data())));
    else
      std::printf("  %-14s REG_SZ    %s\n", name.c_str(), v.data.c_str());
  }
  // In the host's folder as registered.
  std::string dir = ReadValue(TESSELIN_HOST_UNINSTALL_KEY, "SourceDirectory").data;
  dir = dir.substr(0, dir.find('\0'));
  for (const char* file : {"\\" TESSELIN_TARGET_FILE1, "\\" TESSELIN_TARGET_FILE2}) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA((dir + file).c_str(), GetFileExInfoStandard, &data))
      std::printf("Installed %s%s (%lu bytes)\n", dir.c_str(), file,
                  static_cast<unsigned long>(data.nFileSizeLow));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_go = argv[1];
  const bool copyPage = argc > 2 && std::strcmp(argv[2], "--copy-page") == 0;
  Process setup(SetupExePath());
  g_window = WaitForWindow("Install");
  if (!g_window) return Fail("the setup's window did not appear");
  HWND next = FindChild(g_window, "&Next", "Button");
  if (!next) return Fail("no Next button");
  if (!WaitUntil([] { return Showing("Welcome") != nullptr; })) return Fail("no welcome page");
  if (!Page("welcome")) return Fail("no go-ahead for the welcome page");

  auto lastPage = [] { return Showing(kFinalStart) || Showing(kWarningStart); };
  if (copyPage) {
    // The copy is held from its start and let on a piece at a time until the gauge reads
    // 30% or more (a piece moves it by a third of a point), then held there while the
    // picture is taken: the same page however fast the disk.
    HeldCopy copy(g_window, next);
    if (!copy.Holds()) return Fail("the copy could not be held: " + copy.Failure());
    if (!copy.StepUntil([] { return GaugePercentShown() >= kCopyPagePercent; }) ||
        GaugePercentShown() >= 100)
      return Fail("the copy page was not caught part-way");
    if (!Page("copy")) return Fail("no go-ahead for the copy page");
  } else {
    Click(next);
  }
  if (!WaitUntil(lastPage)) return Fail("neither the final nor the warning page");
  const bool installed = Showing(kFinalStart) != nullptr;
  if (!Page(installed ? "final" : "warning")) return Fail("no go-ahead for the last page");
  Click(next);  // Finish
  if (!setup.WaitExit(kExitDeadline)) return Fail("the setup did not end after Finish");
  if (installed)
    PrintInstalled();
  else
    std::printf("The host was not accepted; nothing was installed.\n");
  return 0;
}
