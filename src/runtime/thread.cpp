// The thread class. One hub, shared by every thread object, holds the queue of synchronized
// calls waiting for the main thread; a worker parks its request on its own stack and sleeps
// until the main thread has run it, so a call needs no allocation and at most one call per
// worker is ever pending.
//
// The main thread is the one that ran the static initialisation, i.e. the thread that
// entered main(). Only it runs synchronized calls; a Synchronize made on it runs the call
// at once.
#include "runtime/thread.h"

#include <cstddef>
#include <utility>

#include "runtime/thread_sys.h"

std::function<void()> WakeMainThread;
std::function<void()> ServeSentMessages;

namespace {

using threadsys::IsMainThread;

// How long WaitFor sleeps at most before it serves sent messages again.
constexpr int kWaitSliceMs = 10;

// A synchronized call whose two threads both sleep costs each of them a trip through the
// system to sleep and another to be woken (under Wine each is a call to its server), and
// the copy makes one per 200,000-byte piece. So while calls keep coming, both sides spin
// for a while first: the worker until its call has run, the main thread, after each call
// it served, for the next one. Bounded both, so that a pause of the worker, or a main
// thread busy in a modal box, falls back to sleeping.
constexpr long long kWorkerSpinMicros = 1000;
constexpr long long kMainSpinMicros = 2000;

struct SyncRequest {
  const TThreadMethod* method;
  int* running;  // the raising thread's count of its calls now running on the main thread
  std::exception_ptr error;
  std::atomic<bool> done{false};  // set under the lock, after `error`
  SyncRequest* next = nullptr;
};

// Everything that crosses threads, under one lock (two threads at most take part).
struct Hub {
  // Its condition is signalled on every change: a call queued or run, a thread resumed
  // or finished.
  threadsys::Monitor* const monitor = threadsys::CreateMonitor();
  SyncRequest* head = nullptr;
  SyncRequest* tail = nullptr;
  // Changed under the lock; read without it by the spinning main thread.
  std::atomic<std::size_t> pending{0};
  // The main thread is spinning for the next call: a worker need not wake it. The two
  // sides store, then read, the other's flag, so at least one of them sees the other.
  std::atomic<bool> mainSpinning{false};
  long long lastServed = 0;  // main thread only: when it last ran a call
};

// Made during the static initialisation, before any thread of ours exists, and never
// destroyed: a worker that the program never frees may still sleep on it while the
// process ends.
Hub* const g_hub = new Hub;

void NotifyAll() { threadsys::NotifyAll(*g_hub->monitor); }

// The hub's lock for a scope; it may be let go and taken again inside it.
class HubLock {
 public:
  HubLock() { threadsys::Lock(*g_hub->monitor); }
  ~HubLock() {
    if (held_) threadsys::Unlock(*g_hub->monitor);
  }
  HubLock(const HubLock&) = delete;
  HubLock& operator=(const HubLock&) = delete;

  void Release() {
    threadsys::Unlock(*g_hub->monitor);
    held_ = false;
  }
  void Acquire() {
    threadsys::Lock(*g_hub->monitor);
    held_ = true;
  }
  // Sleeps until the hub changes or `ms` have passed; may return early.
  void Wait(int ms = threadsys::kForever) { threadsys::Wait(*g_hub->monitor, ms); }

 private:
  bool held_ = true;
};

}  // namespace

struct TThread::State {
  threadsys::Thread* thread = nullptr;
  bool resumed = false;
  bool abandoned = false;  // destroyed before it ever ran: skip the body and OnTerminate
  bool finished = false;
  int callsRunning = 0;  // main thread only
};

TThread::TThread(bool CreateSuspended) : state_(std::make_unique<State>()) {
  // A base constructor cannot start a body whose derived object is still being built;
  // the owner resumes the thread once it is complete.
  if (!CreateSuspended) throw Exception("A thread must be created suspended and resumed");
  state_->thread =
      threadsys::StartThread([](void* self) { static_cast<TThread*>(self)->Run(); }, this);
}

TThread::~TThread() {
  bool ran;
  {
    HubLock lock;
    ran = state_->resumed;
    if (!ran) {
      // Never started: let the thread run to its end without the body and without telling
      // anyone, since nobody asked it to run.
      state_->abandoned = true;
      state_->resumed = true;
    }
  }
  if (ran) {
    Terminate();
    WaitFor();
  } else {
    NotifyAll();
  }
  if (state_->thread) threadsys::JoinThread(state_->thread);
}

void TThread::Resume() {
  {
    HubLock lock;
    if (state_->resumed) return;
    state_->resumed = true;
  }
  NotifyAll();
}

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Finished() const {
  HubLock lock;
  return state_->finished;
}

void TThread::WaitFor() {
  const bool serve = IsMainThread();
  HubLock lock;
  // A thread never resumed will not end by itself: there is nothing to wait for. Inside
  // one of its own calls the thread cannot end before that call returns, and then it does.
  if (!state_->resumed || (serve && state_->callsRunning != 0)) return;
  while (!state_->finished) {
    if (serve) {
      lock.Release();
      CheckSynchronize();
      if (ServeSentMessages) ServeSentMessages();
      lock.Acquire();
      // Bounded, so that messages sent meanwhile wait one slice at most.
      if (!state_->finished && g_hub->pending.load() == 0) lock.Wait(kWaitSliceMs);
    } else {
      lock.Wait();
    }
  }
}

void TThread::Synchronize(const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  Hub& h = *g_hub;
  SyncRequest request{&method, &state_->callsRunning, nullptr};
  {
    HubLock lock;
    if (h.tail) {
      h.tail->next = &request;
    } else {
      h.head = &request;
    }
    h.tail = &request;
    h.pending.fetch_add(1);
  }
  if (!h.mainSpinning.load()) {
    NotifyAll();
    if (WakeMainThread) WakeMainThread();
  }
  if (threadsys::SpinningPays()) {
    const long long until = threadsys::NowMicros() + kWorkerSpinMicros;
    while (!request.done.load(std::memory_order_acquire) && threadsys::NowMicros() < until) {
      threadsys::SpinPause();
    }
  }
  {
    HubLock lock;
    while (!request.done.load(std::memory_order_relaxed)) lock.Wait();
  }
  if (request.error) std::rethrow_exception(request.error);
}

void TThread::Run() {
  {
    HubLock lock;
    while (!state_->resumed) lock.Wait();
    if (state_->abandoned) {
      state_->finished = true;
      return;
    }
  }
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      fatal_ = std::current_exception();
    }
  }
  if (OnTerminate) {
    try {
      Synchronize([this] { OnTerminate(this); });
    } catch (...) {
      if (!fatal_) fatal_ = std::current_exception();
    }
  }
  {
    HubLock lock;
    state_->finished = true;
  }
  NotifyAll();
}

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  Hub& h = *g_hub;
  // Only the calls queued by now: a worker that queues its next call at once must not
  // keep the message loop from its messages. A call that opens a modal loop re-enters
  // here and takes the next one in order.
  std::size_t budget;
  {
    HubLock lock;
    budget = h.pending;
  }
  bool ran = false;
  for (; budget != 0; --budget) {
    SyncRequest* request;
    {
      HubLock lock;
      request = h.head;
      if (!request) break;
      h.head = request->next;
      if (!h.head) h.tail = nullptr;
      h.pending.fetch_sub(1);
    }
    std::exception_ptr error;
    // A call may open a modal loop, which serves only calls that woke it: while it runs,
    // the main thread does not count as waiting awake.
    const bool awake = h.mainSpinning.exchange(false);
    ++*request->running;
    try {
      (*request->method)();
    } catch (...) {
      error = std::current_exception();
    }
    --*request->running;
    if (awake) h.mainSpinning.store(true);
    {
      HubLock lock;
      request->error = std::move(error);  // the worker alone holds it from here
      request->done.store(true, std::memory_order_release);
    }
    NotifyAll();
    ran = true;
  }
  if (ran) h.lastServed = threadsys::NowMicros();
  return ran;
}

bool AwaitSynchronize(long long budgetMicros) {
  if (!IsMainThread() || !threadsys::SpinningPays()) return false;
  Hub& h = *g_hub;
  const long long start = threadsys::NowMicros();
  bool served = false;
  h.mainSpinning.store(true);
  for (;;) {
    const long long until = h.lastServed + kMainSpinMicros;
    while (h.pending.load(std::memory_order_relaxed) == 0 && h.lastServed != 0 &&
           threadsys::NowMicros() < until) {
      threadsys::SpinPause();
    }
    if (h.pending.load() == 0) {
      h.mainSpinning.store(false);
      // A call queued just before the flag went down has not woken anyone: serve it.
      if (h.pending.load() == 0) return served;
      h.mainSpinning.store(true);
    }
    CheckSynchronize();
    served = true;
    if (threadsys::NowMicros() - start >= budgetMicros) {
      // Calls queued meanwhile woke nobody either; the loop serves them before it sleeps.
      h.mainSpinning.store(false);
      return true;
    }
  }
}
