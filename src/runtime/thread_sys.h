// What the thread class needs of the system: a thread that runs a routine, the main
// thread's identity, and one lock with a condition that threads sleep on. The native build
// binds it to the standard library (runtime/std), the exe to Win32 (runtime/win32), which
// keeps the C++ run-time's pthread emulation out of the exe.
#pragma once

namespace threadsys {

// The thread that ran the static initialisation, i.e. the one that entered main().
bool IsMainThread();

// A lock and its condition.
class Monitor;
Monitor* CreateMonitor();  // never destroyed: threads may sleep on it while the process ends
void Lock(Monitor& monitor);
void Unlock(Monitor& monitor);
// With the lock held: lets it go, sleeps until NotifyAll or until `ms` milliseconds have
// passed (kForever: no limit), and takes it again. May return early; callers re-check.
constexpr int kForever = -1;
void Wait(Monitor& monitor, int ms);
// Wakes every thread in Wait; with or without the lock held.
void NotifyAll(Monitor& monitor);

// Brief spinning instead of sleeping, where it pays: only with a second processor, since
// on one processor the spinner keeps away the very thread it waits for.
bool SpinningPays();
// Microseconds of a monotonic clock.
long long NowMicros();
// One turn of a spin loop: lets a thread that is ready to run have this processor first,
// so that spinning on a busy machine does not keep away the thread it waits for.
void SpinPause();

// A running thread of the system. StartThread raises when the system cannot start one.
class Thread;
Thread* StartThread(void (*body)(void* argument), void* argument);
// Returns when the thread has ended, and frees it.
void JoinThread(Thread* thread);

}  // namespace threadsys
