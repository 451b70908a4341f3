// Thread class of our class library: a worker that talks to the main thread only through
// blocking synchronized calls, and whose end is told on the main thread by OnTerminate.
#pragma once
#include <atomic>
#include <exception>
#include <functional>

#include "runtime/classes.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;

namespace threadsys {
class Thread;
class Event;
}  // namespace threadsys

// The main thread is the thread that entered main(): it alone runs synchronized calls.
class TThread : public TObject {
 public:
  // The flag must be set: a body may only start once the derived object is complete
  // (Exception else). The system's thread is made by Resume.
  explicit TThread(bool CreateSuspended);
  // A thread never resumed just goes. A running one is terminated and waited for; a
  // derived class whose body uses its own members does that in its own destructor, before
  // those members go. Destroyed inside one of its own synchronized calls (OnTerminate,
  // say) or by its own body, it would wait for itself: the program ends with a message.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts the system's thread, at Priority; it runs its body once. Raises when the system
  // has no thread to give; the thread is then still suspended. A thread terminated before
  // it runs skips the body and still raises OnTerminate.
  void Resume();
  // Sets Terminated; returns at once. Set once, never cleared.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Returns when the thread has ended. On the main thread it keeps running the worker's
  // pending synchronized calls (OnTerminate included) and serving the main thread's
  // sent messages while it waits. A thread never resumed has nothing to wait for, and
  // inside one of the thread's own calls (OnTerminate, say) it returns at once rather
  // than wait for a thread that cannot end before that call returns. Its own body waiting
  // for it would wait for itself: the program ends with a message.
  void WaitFor();
  bool Finished() const;

  // The priority the system's thread starts with. Set before Resume: Exception after.
  TThreadPriority Priority() const { return priority_; }
  void SetPriority(TThreadPriority priority);

  // Raised on the main thread, through Synchronize, as the last call of a run.
  TNotifyEvent OnTerminate;
  // The exception that ended the body, if any. Read it on the main thread from
  // OnTerminate on, or on any thread once WaitFor has returned.
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  // Ends the program with a message where destroying this thread would wait for itself. A
  // derived destructor that waits calls it first, before any of its members go.
  void MustNotWaitForItself() const;
  // Runs `method` on the main thread and blocks until it has run; an exception it raises
  // is raised again here.
  void Synchronize(const TThreadMethod& method);

 private:
  void Run();

  std::atomic<bool> terminated_{false};
  TThreadPriority priority_ = tpNormal;
  std::exception_ptr fatal_;
  threadsys::Event* event_;              // the thread sleeps on it while its calls run
  threadsys::Thread* thread_ = nullptr;  // from Resume on; under the hub's lock
  bool finished_ = false;                // under the hub's lock
  int callsRunning_ = 0;                 // main thread only
};

// Main-thread side: runs every pending synchronized call, in the order they were raised.
// Returns true when at least one ran. The message loop calls it on the wake message,
// modal loops included. Elsewhere than on the main thread it does nothing.
bool CheckSynchronize();

// How a synchronized call wakes the main thread, so that it calls CheckSynchronize (the
// application object posts a message to its window). Empty: nobody is woken. The hook
// runs under the thread class's lock, so that once it has been replaced no worker calls
// the old one; it must not call back into the thread class, wait for anything or raise.
void SetWakeMainThread(std::function<void()> wake);
