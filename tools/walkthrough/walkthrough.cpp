// Walks a newcomer's install through the wizard's pages on a display nobody watches:
// waits for each page, tells the calling script (which takes a screenshot) and waits for
// its go-ahead, then clicks on. Ends with what was installed and registered.
//   walkthrough.exe GO_FILE
// Prints "PAGE <name>" and waits until GO_FILE exists (then deletes it).
#include <cstdio>
#include <string>

#include "support/driver.h"

using namespace driver;

namespace {

std::string g_go;

void Page(const char* name) {
  std::printf("PAGE %s\n", name);
  std::fflush(stdout);
  const bool ok = WaitUntil([] { return FileExists(g_go); }, 30000);
  DeleteFileA(g_go.c_str());
  if (!ok) std::printf("(no go-ahead for %s; going on)\n", name);
}

bool Shows(HWND window, const char* start) {
  for (HWND c : Children(window))
    if (Text(c).rfind(start, 0) == 0 && IsWindowVisible(c)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_go = argv[1];
  Process setup(SetupExePath());
  HWND window = WaitForWindow("Install");
  if (!window) {
    std::printf("The setup's window did not appear.\n");
    return 1;
  }
  HWND next = FindChild(window, "&Next", "Button");
  WaitUntil([&] { return Shows(window, "Welcome"); });
  Page("welcome");
  Click(next);
  WaitUntil([&] { return Shows(window, "Setup has finished") || Shows(window, "  \""); });
  if (Shows(window, "  \"")) {
    Page("warning");
    Click(next);
    setup.WaitExit(kExitDeadline);
    std::printf("The host was not accepted; nothing was installed.\n");
    return 0;
  }
  Page("final");
  Click(next);
  if (!setup.WaitExit(kExitDeadline)) {
    std::printf("The setup did not end after Finish.\n");
    return 1;
  }
  const char* key = "Software\\Torvane\\FenKit\\Plugins\\Tesselin converter";
  std::printf("Registered under HKEY_LOCAL_MACHINE\\%s:\n", key);
  for (const std::string& name : ValueNames(key)) {
    RegValue v = ReadValue(key, name);
    if (v.type == REG_DWORD && v.data.size() == 4)
      std::printf("  %-14s REG_DWORD %lu\n", name.c_str(),
                  static_cast<unsigned long>(*reinterpret_cast<const DWORD*>(v.data.data())));
    else
      std::printf("  %-14s REG_SZ    %s\n", name.c_str(), v.data.c_str());
  }
  const std::string dir = ProgramFilesDir() + "\\Fennick";
  for (const char* file : {"\\Tesselin.plgn", "\\Tesselin.chm"}) {
    std::string bytes;
    if (ReadFileBytes(dir + file, &bytes))
      std::printf("Installed %s%s (%zu bytes)\n", dir.c_str(), file, bytes.size());
  }
  return 0;
}
