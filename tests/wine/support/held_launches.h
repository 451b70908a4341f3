// Copies of the setup that a test starts as their debugger, so that a launcher's wait is held
// instead of raced. A launcher looks for its relaunched copy's wizard and pauses between
// looks, 51 times at most; how long its copy takes to start depends on the machine (a
// process under emulation on a busy machine takes longer than all the pauses together). So
// each pause stops the launcher where it begins, and it stays stopped until the test lets it
// go (Release): by then the test has seen what it waited for, the copy's wizard, and the
// launcher's next look must find it. A launcher held so pauses at most once; one that
// pauses again did not find the wizard that was there. How many looks a launcher makes and
// how far apart is the native tests' business, with a fake clock.
//
// A pause is the exe's own call to Sleep on its main thread. Before the exe's first
// instruction, while the loader stops at the debugger's breakpoint, the exe's import of
// Sleep is pointed at the system's breakpoint (ntdll's DbgBreakPoint); each call then stops
// there, and when it is let go it enters the real Sleep with the caller's arguments and
// return address as they were. A call on another thread (the copy worker's retries) goes
// on into Sleep at once.
#pragma once
#include "runtime/win32/win.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/driver.h"

namespace driver {

// A relaunched copy's wizard shows after two processes have started, the launcher and its
// copy, each of them seconds under emulation on a busy machine: a deadline that tells a
// hang, not a speed.
constexpr DWORD kRelaunchedWizardDeadline = 3 * kWindowDeadline;

class HeldLaunches {
 public:
  HeldLaunches();
  // Lets every pause go and ends the copies still running, as Process does.
  ~HeldLaunches();
  HeldLaunches(const HeldLaunches&) = delete;
  HeldLaunches& operator=(const HeldLaunches&) = delete;

  // Starts a copy as Explorer does (CreateProcessW, with `dir` as its current directory,
  // or this program's when empty); a suspended one runs from Resume. Its number, or -1
  // when it did not start (GetLastError says why).
  int Start(const std::wstring& exe, const std::wstring& dir = L"", bool suspended = false);
  int Start(const std::string& exe);  // a name in the ANSI code page
  bool Resume(int copy);

  DWORD Id(int copy) const;
  HANDLE ProcessHandle(int copy) const;  // stays ours: do not close it
  bool Ended(int copy, DWORD ms = 0) const;

  // Lets each held pause go on into Sleep, and every later pause pass at once.
  void Release();
  // The pauses the copy has begun (the one it is held in counts).
  int Pauses(int copy) const;

  // Why a hold failed, for every copy; empty while none did. A copy whose hold could not be
  // set runs free.
  std::string Failure() const;

 private:
  struct Copy;
  struct Request;
  void Run();
  void Serve(Request& request);
  void OnEvent(const DEBUG_EVENT& event);
  void OnBreakpoint(Copy& copy, const DEBUG_EVENT& event);
  void Hold(Copy& copy);
  void ContinueHeld();
  void EndAll();
  Copy* Find(DWORD pid);
  const Copy* At(int copy) const;
  void Fail(Copy& copy, const std::string& why);

  mutable CRITICAL_SECTION lock_;
  std::vector<std::unique_ptr<Copy>> copies_;
  // A start, which the debugger's own thread must make: the system reports a process's
  // events to the thread that started it.
  Request* request_ = nullptr;
  HANDLE requested_ = nullptr, served_ = nullptr;
  std::atomic<bool> released_{false};
  std::atomic<bool> ending_{false};
  ULONG_PTR breakpoint_ = 0;  // ntdll's DbgBreakPoint, where every process has it
  std::unique_ptr<Thread> debugger_;
};

}  // namespace driver
