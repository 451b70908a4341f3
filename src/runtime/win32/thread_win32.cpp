// The thread class's system primitives on Win32 (the exe): a thread of the system's own,
// a critical section, and an event per sleeper. Nothing here needs more than Windows XP.
#include "runtime/win32/win.h"

#include <exception>

#include "runtime/thread_sys.h"

namespace threadsys {
namespace {

const DWORD g_mainThreadId = GetCurrentThreadId();

const DWORD g_processors = [] {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}();

const long long g_frequency = [] {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}();

// What the standard thread raises when the system has no thread to give, less its error
// category: the same text, and like it no exception of the class library's.
class ThreadStartError : public std::exception {
 public:
  const char* what() const noexcept override { return "Resource temporarily unavailable"; }
};

struct Sleeper {
  HANDLE event;
  Sleeper* next;
};

}  // namespace

bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId; }

class Monitor {
 public:
  CRITICAL_SECTION lock;
  Sleeper* sleepers = nullptr;  // under the lock
  // Events of sleepers gone, kept for the next: making and closing one per sleep were two
  // more trips through the system for every synchronized call. Two threads at most sleep
  // here at once (the main thread and the worker), so two are enough.
  HANDLE spare[2] = {};  // under the lock
  int spareCount = 0;
};

Monitor* CreateMonitor() {
  auto* monitor = new Monitor;
  InitializeCriticalSection(&monitor->lock);
  return monitor;
}

void Lock(Monitor& monitor) { EnterCriticalSection(&monitor.lock); }

void Unlock(Monitor& monitor) { LeaveCriticalSection(&monitor.lock); }

void Wait(Monitor& monitor, int ms) {
  // Each sleeper waits on an event of its own, so no wake-up is ever taken by another.
  // The events reset themselves; one set after its sleeper had timed out is still set
  // when it is next taken, which only makes that sleep end early (callers check again).
  HANDLE event = monitor.spareCount != 0 ? monitor.spare[--monitor.spareCount]
                                         : CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!event) {
    // Without one, a short nap stands in for the wait; the caller checks again.
    LeaveCriticalSection(&monitor.lock);
    Sleep(1);
    EnterCriticalSection(&monitor.lock);
    return;
  }
  Sleeper self{event, monitor.sleepers};
  monitor.sleepers = &self;
  LeaveCriticalSection(&monitor.lock);
  WaitForSingleObject(event, ms == kForever ? INFINITE : static_cast<DWORD>(ms));
  EnterCriticalSection(&monitor.lock);
  // Still listed when the time ran out before anyone woke it.
  for (Sleeper** link = &monitor.sleepers; *link; link = &(*link)->next) {
    if (*link == &self) {
      *link = self.next;
      break;
    }
  }
  if (monitor.spareCount < 2) {
    monitor.spare[monitor.spareCount++] = event;
  } else {
    CloseHandle(event);
  }
}

void NotifyAll(Monitor& monitor) {
  EnterCriticalSection(&monitor.lock);
  for (Sleeper* sleeper = monitor.sleepers; sleeper; sleeper = sleeper->next) {
    SetEvent(sleeper->event);
  }
  monitor.sleepers = nullptr;
  LeaveCriticalSection(&monitor.lock);
}

bool SpinningPays() { return g_processors > 1; }

long long NowMicros() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart / g_frequency * 1000000 + now.QuadPart % g_frequency * 1000000 / g_frequency;
}

void SpinPause() { SwitchToThread(); }

class Thread {
 public:
  void (*body)(void* argument);
  void* argument;
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI ThreadMain(LPVOID parameter) {
  auto* thread = static_cast<Thread*>(parameter);
  thread->body(thread->argument);
  return 0;
}

}  // namespace

Thread* StartThread(void (*body)(void* argument), void* argument) {
  auto* thread = new Thread{body, argument};
  thread->handle = CreateThread(nullptr, 0, ThreadMain, thread, 0, nullptr);
  if (!thread->handle) {
    delete thread;
    throw ThreadStartError();
  }
  return thread;
}

void JoinThread(Thread* thread) {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

}  // namespace threadsys
