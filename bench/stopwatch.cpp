// Times installers from inside the Wine prefix with the performance counter, and drives
// their windows the way the end-to-end tests do.
//   stopwatch window RUNS EXE        process start -> first visible window "Install", RUNS
//                                    times; each process is ended once its window shows
//   stopwatch install EXE            our setup: click on Next on the welcome page -> final
//                                    page ("Setup has finished..."), then Finish
//   stopwatch nsis-install EXE       an NSIS wizard: click on its welcome page's button ->
//                                    its finish page (the button reads "&Finish"), Finish
//   stopwatch run EXE [ARGS...]      process start -> process end (an NSIS silent install)
//   stopwatch check                  what the last install left: files and registry values
// The install modes first remove the plugin's files and key. Figures are printed as
// "<mode>_ms <milliseconds>"; the exit code is 0 only when the run went as planned.
// The host's and the plugin's names, keys and file names are the package description's,
// from the environment (bench/run exports package/description.sh); bench/run registers the
// host itself, with tools/demo-host.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock.h"
#include "support/driver.h"

using namespace driver;

namespace {

const char kTitle[] = "Install";
constexpr DWORD kInstallDeadline = 300000;

// A started process; ended on the way out if it still runs.
class Child {
 public:
  Child(const std::string& exe, const std::string& args) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string commandLine = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
      std::fprintf(stderr, "stopwatch: cannot start %s: error %lu\n", exe.c_str(),
                   static_cast<unsigned long>(GetLastError()));
      return;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  ~Child() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return pid_; }
  HANDLE Handle() const { return process_; }
  bool WaitExit(DWORD ms) const { return WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
  bool Running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// The process's visible top-level window with this title. FindWindowEx reads the titles
// the window manager keeps, without sending the target a message it would have to answer.
HWND VisibleWindowOf(DWORD pid, const char* title) {
  HWND w = nullptr;
  while ((w = FindWindowExA(nullptr, w, nullptr, title)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// Polls every millisecond at first, then every 5 ms: the polls are calls to the window
// manager of the same wineserver that carries the installer's own traffic, and a long
// install should not pay for a fine clock. False when the deadline passed or the process
// ended.
template <class P>
bool Poll(const Child& child, DWORD ms, P predicate) {
  static const DWORD slow = [] {
    const char* v = std::getenv("BENCH_POLL_MS");
    return v ? static_cast<DWORD>(std::atoi(v)) : 5u;
  }();
  const double start = Now(), end = start + ms;
  while (!predicate()) {
    const double now = Now();
    if (now > end || !child.Running()) return false;
    Sleep(now - start < 100 ? 1 : slow);
  }
  return true;
}

// The text another process's window keeps (no message is sent to that process).
std::string TitleOf(HWND window) {
  char buffer[4096] = {};
  GetWindowTextA(window, buffer, sizeof buffer);
  return buffer;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One setting of the package description; the run cannot mean anything without it.
std::string Described(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    std::fprintf(stderr, "stopwatch: %s is not set (bench/run sets it from the package description)\n",
                 name);
    std::exit(2);
  }
  return value;
}

std::string HostDir() { return ProgramFilesDir() + "\\" + Described("TESSELIN_HOST_NAME"); }
std::string TargetFile(int index) {
  return Described(index == 1 ? "TESSELIN_TARGET_FILE1" : "TESSELIN_TARGET_FILE2");
}

HWND ChildStartingWith(HWND parent, const char* prefix) {
  for (HWND c : Children(parent))
    if (StartsWith(TitleOf(c), prefix)) return c;
  return nullptr;
}

void Reset() {
  DeleteTree(Described("TESSELIN_PLUGIN_KEY"));
  const std::string dir = HostDir();
  for (int index : {1, 2}) {
    const std::string path = dir + "\\" + TargetFile(index);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
  }
}

// Lets the installer finish painting its first page before the clock starts.
void Settle(const Child& child) {
  WaitForInputIdle(child.Handle(), 5000);
  Sleep(300);
}

int Window(int runs, const std::string& exe) {
  for (int i = 0; i < runs; ++i) {
    {
      const double start = Now();
      Child child(exe, "");
      if (!child.Started()) return 1;
      if (!Poll(child, kWindowDeadline, [&] { return VisibleWindowOf(child.Id(), kTitle); })) {
        std::fprintf(stderr, "stopwatch: no visible \"Install\" window from %s\n", exe.c_str());
        return 1;
      }
      std::printf("window_ms %.3f\n", Now() - start);
      std::fflush(stdout);
    }
    Sleep(300);  // the ended process's leftovers are cleared before the next start
  }
  return 0;
}

int InstallOurs(const std::string& exe) {
  Reset();
  Child child(exe, "");
  if (!child.Started()) return 1;
  HWND window = nullptr;
  if (!Poll(child, kWindowDeadline, [&] { return (window = VisibleWindowOf(child.Id(), kTitle)); }))
    return std::fprintf(stderr, "stopwatch: no \"Install\" window\n"), 1;
  HWND next = FindChild(window, "&Next", "Button");
  HWND page = nullptr;  // the paint box: its window text is the page text
  if (!Poll(child, kWindowDeadline,
            [&] { return (page = ChildStartingWith(window, "Welcome")); }) ||
      !next)
    return std::fprintf(stderr, "stopwatch: no welcome page\n"), 1;
  Settle(child);

  const double start = Now();
  Click(next);
  const bool finished = Poll(child, kInstallDeadline,
                             [&] { return StartsWith(TitleOf(page), "Setup has finished"); });
  const double elapsed = Now() - start;
  if (!finished) return std::fprintf(stderr, "stopwatch: the final page did not show\n"), 1;
  std::printf("install_ms %.3f\n", elapsed);
  std::fflush(stdout);
  if (!Poll(child, kWindowDeadline, [&] { return TitleOf(next) == "Finish"; }))
    return std::fprintf(stderr, "stopwatch: no Finish button\n"), 1;
  Click(next);
  if (!child.WaitExit(kExitDeadline)) return std::fprintf(stderr, "stopwatch: no exit\n"), 1;
  return 0;
}

int InstallNsis(const std::string& exe) {
  Reset();
  Child child(exe, "");
  if (!child.Started()) return 1;
  HWND window = nullptr;
  if (!Poll(child, kWindowDeadline, [&] { return (window = VisibleWindowOf(child.Id(), kTitle)); }))
    return std::fprintf(stderr, "stopwatch: no \"Install\" window\n"), 1;
  // The welcome page's Next button reads "&Install": the next page installs.
  HWND next = GetDlgItem(window, IDOK);
  if (!next || !Poll(child, kWindowDeadline, [&] { return TitleOf(next) == "&Install"; }))
    return std::fprintf(stderr, "stopwatch: no Install button on NSIS's welcome page (%s)\n",
                        next ? TitleOf(next).c_str() : "none"),
           1;
  Settle(child);

  const double start = Now();
  Click(next);
  const bool finished = Poll(child, kInstallDeadline, [&] { return TitleOf(next) == "&Finish"; });
  const double elapsed = Now() - start;
  if (!finished) return std::fprintf(stderr, "stopwatch: NSIS's finish page did not show\n"), 1;
  std::printf("install_ms %.3f\n", elapsed);
  std::fflush(stdout);
  Click(next);
  if (!child.WaitExit(kExitDeadline)) return std::fprintf(stderr, "stopwatch: no exit\n"), 1;
  return 0;
}

int Run(const std::string& exe, const std::string& args) {
  Reset();
  const double start = Now();
  Child child(exe, args);
  if (!child.Started()) return 1;
  if (!child.WaitExit(kInstallDeadline)) return std::fprintf(stderr, "stopwatch: no exit\n"), 1;
  const double elapsed = Now() - start;
  DWORD code = 1;
  GetExitCodeProcess(child.Handle(), &code);
  std::printf("run_ms %.3f\n", elapsed);
  return code == 0 ? 0
                   : (std::fprintf(stderr, "stopwatch: exit code %lu\n",
                                   static_cast<unsigned long>(code)),
                      1);
}

// One line per installed file and registry value, for comparing two installers' work.
int Check() {
  const std::string dir = HostDir(), pluginKey = Described("TESSELIN_PLUGIN_KEY");
  for (int index : {1, 2}) {
    const std::string name = TargetFile(index);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA((dir + "\\" + name).c_str(), GetFileExInfoStandard, &data)) {
      std::printf("file %s missing\n", name.c_str());
      continue;
    }
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    std::printf("file %s %llu bytes\n", name.c_str(), size);
  }
  for (const std::string& name : ValueNames(pluginKey)) {
    const RegValue v = ReadValue(pluginKey, name);
    if (v.type == REG_DWORD && v.data.size() == 4) {
      DWORD d;
      std::memcpy(&d, v.data.data(), 4);
      std::printf("value %s REG_DWORD %lu\n", name.c_str(), static_cast<unsigned long>(d));
    } else {
      std::printf("value %s type %lu %s\n", name.c_str(), static_cast<unsigned long>(v.type),
                  v.data.c_str());
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && argc == 4) return Window(std::atoi(argv[2]), argv[3]);
  if (mode == "install" && argc == 3) return InstallOurs(argv[2]);
  if (mode == "nsis-install" && argc == 3) return InstallNsis(argv[2]);
  if (mode == "run" && argc >= 3) {
    std::string args;
    for (int i = 3; i < argc; ++i) args += (i > 3 ? " " : "") + std::string(argv[i]);
    return Run(argv[2], args);
  }
  if (mode == "check" && argc == 2) return Check();
  std::fprintf(stderr, "usage: see the head of bench/stopwatch.cpp\n");
  return 2;
}
