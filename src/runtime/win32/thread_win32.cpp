// The thread class's system primitives on Win32 (the exe): a thread of the system's own,
// a critical section, and auto-reset events. Nothing here needs more than Windows XP.
#include "runtime/win32/win.h"

#include <cstdlib>
#include <exception>

#include "runtime/thread_sys.h"

namespace threadsys {
namespace {

const DWORD g_mainThreadId = GetCurrentThreadId();

// What the standard thread raises when the system has no thread to give, less its error
// category: the same text, and like it no exception of the class library's.
class ThreadStartError : public std::exception {
 public:
  const char* what() const noexcept override { return "Resource temporarily unavailable"; }
};

}  // namespace

bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId; }

class Lock {
 public:
  CRITICAL_SECTION section;
};

Lock* MakeLock() {
  auto* lock = new Lock;
  InitializeCriticalSection(&lock->section);
  return lock;
}

void Enter(Lock& lock) { EnterCriticalSection(&lock.section); }

void Leave(Lock& lock) { LeaveCriticalSection(&lock.section); }

class Event {
 public:
  HANDLE handle;
};

namespace {

Event* MakeSystemEvent() {
  HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!handle) throw ThreadStartError();
  return new Event{handle};
}

}  // namespace

Event* (*MakeEvent)() = MakeSystemEvent;

void FreeEvent(Event* event) {
  CloseHandle(event->handle);
  delete event;
}

void Set(Event& event) { SetEvent(event.handle); }

void Wait(Event& event) {
  if (!IsMainThread()) {
    WaitForSingleObject(event.handle, INFINITE);
    return;
  }
  // A window of the main thread may be sent a message by another thread or process (a
  // screen reader, a test's driver) that waits for the answer.
  if (MsgWaitForMultipleObjects(1, &event.handle, FALSE, INFINITE, QS_SENDMESSAGE) ==
      WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

class Thread {
 public:
  void (*body)(void* argument);
  void* argument;
  HANDLE handle = nullptr;
  DWORD id = 0;  // set before the thread runs: it is made suspended
};

namespace {

DWORD WINAPI ThreadMain(LPVOID parameter) {
  auto* thread = static_cast<Thread*>(parameter);
  thread->body(thread->argument);
  return 0;
}

Thread* StartSystemThread(void (*body)(void* argument), void* argument, int priority) {
  auto* thread = new Thread{body, argument};
  // Suspended until its priority and id are in place, so that its body starts at that
  // priority and can tell itself.
  thread->handle = CreateThread(nullptr, 0, ThreadMain, thread, CREATE_SUSPENDED, &thread->id);
  if (!thread->handle) {
    delete thread;
    throw ThreadStartError();
  }
  // Not judged: a level the system refuses leaves the thread at the normal one.
  if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread->handle, priority);
  if (ResumeThread(thread->handle) == static_cast<DWORD>(-1)) {
    // It never ran a line of ours: ending it leaves nothing half done.
    TerminateThread(thread->handle, 0);
    CloseHandle(thread->handle);
    delete thread;
    throw ThreadStartError();
  }
  return thread;
}

}  // namespace

Thread* (*StartThread)(void (*body)(void* argument), void* argument,
                       int priority) = StartSystemThread;

bool IsCurrent(Thread& thread) { return GetCurrentThreadId() == thread.id; }

void AwaitEnd(Thread& thread) { WaitForSingleObject(thread.handle, INFINITE); }

void JoinThread(Thread* thread) {
  AwaitEnd(*thread);
  CloseHandle(thread->handle);
  delete thread;
}

// A GUI program has no standard error stream: the system's own fatal box says it.
void Abort(const char* why) {
  FatalAppExitA(0, why);
  std::abort();  // not reached: the system ends the process
}

}  // namespace threadsys
