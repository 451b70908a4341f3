// Drives the real setup exe from a test program inside the same Wine prefix, as a user's
// tools would: launch it, find its windows and controls, click, answer message boxes,
// then look at files and registry values. Every wait has a deadline.
#pragma once
#include "runtime/win32/win.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/temporary_names.h"

namespace driver {

// Deadlines in milliseconds.
constexpr DWORD kWindowDeadline = 20000;
constexpr DWORD kExitDeadline = 20000;

std::string SetupExePath();  // from TESSELIN_SETUP_EXE, set by the harness
std::string SetupExeName();  // its file name, as the process list shows it

class Process {
 public:
  Process() = default;
  explicit Process(const std::string& exe, const std::string& workingDir = "");
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  DWORD Id() const { return pid_; }
  bool WaitExit(DWORD ms);  // true when it ended within ms
  void Kill();

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// Top-level windows with this title (and class, when given), of any process.
std::vector<HWND> TopLevelWindows(const std::string& title, const std::string& cls = "");
// Waits for a visible top-level window; nullptr when the deadline passed.
HWND WaitForWindow(const std::string& title, const std::string& cls = "",
                   DWORD ms = kWindowDeadline);
// Waits for a message box (class #32770) with this caption.
HWND WaitForMessageBox(const std::string& caption, DWORD ms = kWindowDeadline);
bool WaitGone(HWND window, DWORD ms = kWindowDeadline);

std::string Text(HWND window);  // WM_GETTEXT, with a timeout
std::string ClassName(HWND window);
// First descendant whose text is `text` (and class, when given).
HWND FindChild(HWND parent, const std::string& text, const std::string& cls = "");
// First descendant of this window class (exact, case-insensitive), in creation order.
std::vector<HWND> Children(HWND parent, const std::string& cls = "");
HWND FocusOf(HWND topLevel);  // the focused control of the window's thread
// The percentage the wizard's gauge prints; -1 when it shows none.
int GaugePercent(HWND wizard);

// Posted, so that a handler that opens a modal box does not block the test.
void Click(HWND button);
void Close(HWND topLevel);  // the close box (WM_CLOSE)

struct MessageBoxInfo {
  std::string caption;
  std::string text;  // the message text (longest static text of the box)
  bool hasYes = false, hasNo = false, hasOk = false;
};
MessageBoxInfo ReadMessageBox(HWND box);
// Clicks the button with this id (IDYES, IDNO, IDOK).
void Answer(HWND box, int id);

// A function run on a Win32 thread of its own (the Windows builds' compilers have no
// std::thread). The thread is waited for when the object goes; one that is not over by
// then within kExitDeadline ends the test program, rather than hang it.
class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  bool Join(DWORD ms);  // true when it has ended within ms

 private:
  static DWORD WINAPI Run(LPVOID self);
  std::function<void()> body_;
  HANDLE handle_ = nullptr;
};

// Waits until `predicate` is true; false when the deadline passed.
template <class P>
bool WaitUntil(P predicate, DWORD ms = kWindowDeadline) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!predicate()) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

// Registry below HKEY_LOCAL_MACHINE.
struct RegValue {
  bool exists = false;
  DWORD type = 0;
  std::string data;  // raw bytes
};
RegValue ReadValue(const std::string& key, const std::string& name);
std::vector<std::string> ValueNames(const std::string& key);
bool KeyExists(const std::string& key);
void SetString(const std::string& key, const std::string& name, const std::string& value,
               DWORD type = REG_SZ);
void SetDword(const std::string& key, const std::string& name, DWORD value);
void DeleteTree(const std::string& key);
// Fennick as installed: its uninstall entry and version key.
void RegisterHost(const std::string& dir, int versionHi, int versionLo);

// Files.
bool ReadFileBytes(const std::string& path, std::string* bytes);
// Creates or replaces the file with these bytes; false when that failed.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool DirExists(const std::string& path);
// The bytes of an RT_RCDATA resource of this test program (it carries the setup's).
std::string OwnResource(const char* name);
// The bytes of an RT_RCDATA resource of another exe (a setup's payload); "" when absent.
std::string ResourceOf(const std::string& exe, const char* name);
std::string ProgramFilesDir();
// The plugin's two files in `dir`, and the names each is written under until it is whole:
// every name that a setup may leave there.
std::vector<std::string> PluginFilesIn(const std::string& dir);
// The host's folder in Program Files, made if need be, with none of the plugin's files (nor
// their temporary copies, nor anything in their place) in it, and neither the host nor the
// plugin registered: where every install test starts.
std::string FreshHostDir();

// The name the setup writes a target under before the target takes it.
using expected::TempOf;

// What FormatMessageA says for `code` in this prefix (Wine's texts differ from Windows').
std::string SystemText(DWORD code);

// Running processes with that image name; an ANSI name is read in the ANSI code page.
int CountProcesses(const std::wstring& exeName);
int CountProcesses(const std::string& exeName);

// The setup's own traces.
std::string ProbeDir();  // the directory its write probe makes in Program Files
// One of its markers (a named mutex) exists; one closed to this account counts.
bool MarkerExists(const char* name);
// Its wizard windows that a user can see (not message boxes titled the same).
std::vector<HWND> VisibleWizards();

// A breakpoint's exception code, as a debugger is told of it.
bool IsBreakpoint(DWORD exceptionCode);

// Stops a thread of another process and returns once it has stopped (Wine stops a thread
// asynchronously: SuspendThread returns before it has; reading its context waits until it
// has). False when it could not be stopped within ms (it had ended, say); then it is as it
// was.
bool StopThread(HANDLE thread, DWORD ms = kWindowDeadline);

// A wizard's copy, held from before its first instruction, so that a test sees it at any
// point it chooses however fast the disk: Next is clicked with the test attached to the
// setup as a debugger, and the thread that the click starts in the setup's own code (the
// copy worker) is stopped as it is born, then the test detaches. The main thread runs on:
// the window shows the copy page, nothing written, and answers clicks and boxes.
//
// Step lets the copy go on by at most one piece (one progress event: the start of a file,
// or up to 200,000 bytes of it): it stops the main thread, lets the worker run a moment (it
// gets no further than its next progress call, which waits for the main thread), stops the
// worker again, and lets the main thread serve that call. A slow disk makes a step do
// less, never more: what the copy does between two looks is at most one piece, so no test
// races the disk or the clock.
class HeldCopy {
 public:
  HeldCopy(HWND window, HWND next);
  ~HeldCopy() { Release(); }
  HeldCopy(const HeldCopy&) = delete;
  HeldCopy& operator=(const HeldCopy&) = delete;
  // False when the worker was not caught (Failure says why) or has been released.
  bool Holds() const { return worker_ != nullptr; }
  const std::string& Failure() const { return failure_; }
  // One step; false when the worker has ended or the step failed (Failure says why).
  bool Step();
  // Steps until `done` is true (looked at between steps, with the main thread running);
  // false when the worker ended first, a step failed or ms passed.
  bool StepUntil(const std::function<bool()>& done, DWORD ms = 120000);
  bool WorkerEnded() const;
  // The stopped worker's last-error value, as its next GetLastError would read it; 0 when
  // it cannot be read.
  DWORD WorkerLastError() const;
  // The copy runs free from here.
  void Release();

 private:
  bool Fail(const std::string& why);
  HWND window_ = nullptr;
  HANDLE main_ = nullptr;
  HANDLE worker_ = nullptr;
  std::string failure_;
};

// Counts the threads that a setup starts in its own code from now on. Its copy worker is
// the only one, and it starts as the copy page shows: no thread, no copy page. Attached to
// the setup as a debugger, as HeldCopy is: the system tells it of each new thread before
// the thread's first instruction and holds the thread until told, so a worker that lived a
// moment counts too, where a look at the window now and then could miss a page that showed
// between two looks.
class ThreadsStarted {
 public:
  explicit ThreadsStarted(HWND window);  // a window of the setup
  ~ThreadsStarted();                     // detaches, if still attached
  ThreadsStarted(const ThreadsStarted&) = delete;
  ThreadsStarted& operator=(const ThreadsStarted&) = delete;
  // False when it could not attach (Failure says why).
  bool Watching() const { return failure_.empty(); }
  const std::string& Failure() const { return failure_; }
  // Waits up to ms for the setup to end, detaches and gives the count: final when the
  // setup ended (every thread it started came before its end).
  int Count(DWORD ms = kExitDeadline);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
  std::unique_ptr<Thread> debugger_;
  std::string failure_;
};

// A process that we did not start ourselves (a relaunched copy), found by its window;
// ended, if it still runs, when this goes away.
class WindowOwner {
 public:
  explicit WindowOwner(HWND window);
  ~WindowOwner();
  WindowOwner(const WindowOwner&) = delete;
  WindowOwner& operator=(const WindowOwner&) = delete;
  DWORD Id() const { return pid_; }
  bool Ended(DWORD ms) const;  // true when it ended within ms

 private:
  DWORD pid_ = 0;
  HANDLE process_ = nullptr;
};

}  // namespace driver
