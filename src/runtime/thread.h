// Thread class of our class library: a worker that talks to the main thread only through
// blocking synchronized calls, and whose end is told on the main thread by OnTerminate.
#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "runtime/classes.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

using TThreadMethod = std::function<void()>;

// The main thread is the thread that entered main(): it alone runs synchronized calls.
class TThread : public TObject {
 public:
  // The operating-system thread exists from here on and waits for Resume. The flag must
  // be set: a body may only start once the derived object is complete (Exception else).
  explicit TThread(bool CreateSuspended);
  // A thread never resumed ends without its body and without OnTerminate. A running one
  // is terminated and waited for; a derived class whose body uses its own members does
  // that in its own destructor, before those members go.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a suspended thread; it runs its body once. A thread terminated before it
  // first runs skips the body and still raises OnTerminate.
  void Resume();
  // Sets Terminated; returns at once. Set once, never cleared.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Returns when the thread has ended. On the main thread it keeps running the worker's
  // pending synchronized calls (OnTerminate included) and serving the main thread's
  // sent messages while it waits. A thread never resumed has nothing to wait for, and
  // inside one of the thread's own calls (OnTerminate, say) it returns at once rather
  // than wait for a thread that cannot end before that call returns.
  void WaitFor();
  bool Finished() const;

  TThreadPriority Priority() const { return priority_; }
  void SetPriority(TThreadPriority priority) { priority_ = priority; }

  // Raised on the main thread, through Synchronize, as the last call of a run.
  TNotifyEvent OnTerminate;
  // The exception that ended the body, if any.
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  virtual void Execute() = 0;
  // Runs `method` on the main thread and blocks until it has run; an exception it raises
  // is raised again here.
  void Synchronize(const TThreadMethod& method);

 private:
  struct State;
  void Run();

  std::atomic<bool> terminated_{false};
  TThreadPriority priority_ = tpNormal;
  std::exception_ptr fatal_;
  std::unique_ptr<State> state_;
};

// Main-thread side: runs every pending synchronized call, in the order they were raised.
// Returns true when at least one ran. The message loop calls it on the wake message,
// modal loops included. Elsewhere than on the main thread it does nothing.
bool CheckSynchronize();

// Set by the application object: wakes the main thread so that it calls CheckSynchronize
// (on Windows by posting a message to the application's window). May be empty.
extern std::function<void()> WakeMainThread;
