// What the thread class needs of the system: threads, one lock, events that threads sleep
// on, and the main thread's identity. The native build binds it to the standard library
// (runtime/std), the exe to Win32 (runtime/win32), whose threads the exe makes itself.
#pragma once

namespace threadsys {

// The thread that ran the static initialisation, i.e. the one that entered main().
bool IsMainThread();

class Lock;
Lock* MakeLock();  // never freed: threads may still use it while the process ends
void Enter(Lock& lock);
void Leave(Lock& lock);

// Set, it stays set until a wait takes it; one thread at a time waits on it.
class Event;
// Raises when the system has none to give. A variable, so that a test can fail it.
extern Event* (*MakeEvent)();
void FreeEvent(Event* event);
void Set(Event& event);
// Sleeps until the event is set. On the main thread it also serves the messages sent to
// the main thread's windows meanwhile, and may return after that with the event not set.
void Wait(Event& event);

// A running thread of the system.
class Thread;
// Starts body(argument) on a new thread at `priority`, a level relative to normal in the
// system's numbers (THREAD_PRIORITY_*: -15 idle, -2 .. 2, 15 time critical); raises when
// the system cannot start one. A variable, so that a test can see or fail the start.
extern Thread* (*StartThread)(void (*body)(void* argument), void* argument, int priority);
// Whether the calling thread is `thread`.
bool IsCurrent(Thread& thread);
// Returns when the thread has ended.
void AwaitEnd(Thread& thread);
// The same, and frees it.
void JoinThread(Thread* thread);

// Ends the program at once, saying why: for a defect that would otherwise hang it.
[[noreturn]] void Abort(const char* why);

}  // namespace threadsys
