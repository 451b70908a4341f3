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

struct SyncRequest {
  const TThreadMethod* method;
  int* running;  // the raising thread's count of its calls now running on the main thread
  std::exception_ptr error;
  bool done = false;
  SyncRequest* next = nullptr;
};

// Everything that crosses threads, under one lock (two threads at most take part).
struct Hub {
  // Its condition is signalled on every change: a call queued or run, a thread resumed
  // or finished.
  threadsys::Monitor* const monitor = threadsys::CreateMonitor();
  SyncRequest* head = nullptr;
  SyncRequest* tail = nullptr;
  std::size_t pending = 0;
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
      if (!state_->finished && g_hub->pending == 0) lock.Wait(kWaitSliceMs);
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
    ++h.pending;
  }
  NotifyAll();
  if (WakeMainThread) WakeMainThread();
  {
    HubLock lock;
    while (!request.done) lock.Wait();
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
      --h.pending;
    }
    std::exception_ptr error;
    ++*request->running;
    try {
      (*request->method)();
    } catch (...) {
      error = std::current_exception();
    }
    --*request->running;
    {
      HubLock lock;
      request->error = std::move(error);  // the worker alone holds it from here
      request->done = true;
    }
    NotifyAll();
    ran = true;
  }
  return ran;
}
