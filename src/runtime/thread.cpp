// The thread class. One hub, shared by every thread object, holds the queue of synchronized
// calls waiting for the main thread. A worker parks its request on its own stack, posts a
// wake message and sleeps on its own event until the main thread has run the call, so a
// call needs no allocation and at most one call per worker is ever pending.
//
// The main thread is the one that ran the static initialisation, i.e. the thread that
// entered main(). Only it runs synchronized calls; a Synchronize made on it runs the call
// at once.
#include "runtime/thread.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "runtime/thread_sys.h"

namespace {

using threadsys::IsMainThread;

struct SyncRequest {
  const TThreadMethod* method;
  int* running;              // the raising thread's count of its calls now running
  threadsys::Event* caller;  // the raising thread sleeps on it
  std::exception_ptr error;
  bool done = false;
  SyncRequest* next = nullptr;
};

// Everything that crosses threads, under one lock.
struct Hub {
  threadsys::Lock* const lock = threadsys::MakeLock();
  SyncRequest* head = nullptr;
  SyncRequest* tail = nullptr;
  std::size_t pending = 0;
  // The main thread sleeps on it in WaitFor, with mainWaits set; a call queued or a thread
  // ended then sets it. Only then: a set that nobody waits for would cost every call one
  // more trip through the system. Made with the first thread object, so that a failure to
  // make it fails that one.
  threadsys::Event* mainThread = nullptr;
  bool mainWaits = false;
  // Replaced by the application object while workers may be calling it: only under the
  // lock.
  std::function<void()> wake;
};

// Made during the static initialisation, before any thread of ours exists, and never
// destroyed: a worker that the program never frees may still use it while the process
// ends.
Hub* const g_hub = new Hub;

// The hub's lock for a scope.
class HubLock {
 public:
  HubLock() { threadsys::Enter(*g_hub->lock); }
  ~HubLock() { threadsys::Leave(*g_hub->lock); }
  HubLock(const HubLock&) = delete;
  HubLock& operator=(const HubLock&) = delete;

  // Sleeps on `event` without the lock.
  void Wait(threadsys::Event& event) {
    Unlocked([&event] { threadsys::Wait(event); });
  }
  template <class F>
  void Unlocked(F f) {
    threadsys::Leave(*g_hub->lock);
    f();
    threadsys::Enter(*g_hub->lock);
  }
};

// The system's levels for TThreadPriority, in its order.
constexpr int kPriorityLevels[] = {-15, -2, -1, 0, 1, 2, 15};
static_assert(std::size(kPriorityLevels) == tpTimeCritical + 1);

}  // namespace

void SetWakeMainThread(std::function<void()> wake) {
  HubLock lock;
  g_hub->wake.swap(wake);
  // The old hook goes here, outside the lock: its captures are the caller's business.
  lock.Unlocked([&wake] { wake = nullptr; });
}

TThread::TThread(bool CreateSuspended) {
  // A base constructor cannot start a body whose derived object is still being built;
  // the owner resumes the thread once it is complete.
  if (!CreateSuspended) throw Exception("A thread must be created suspended and resumed");
  {
    HubLock lock;
    if (!g_hub->mainThread) g_hub->mainThread = threadsys::MakeEvent();
  }
  event_ = threadsys::MakeEvent();
}

TThread::~TThread() {
  MustNotWaitForItself();
  threadsys::Thread* thread;
  {
    HubLock lock;
    thread = thread_;
  }
  if (thread) {
    Terminate();
    WaitFor();
    threadsys::JoinThread(thread);
  }
  threadsys::FreeEvent(event_);
}

void TThread::MustNotWaitForItself() const {
  HubLock lock;
  if (thread_ && threadsys::IsCurrent(*thread_)) {
    threadsys::Abort("A thread was destroyed by its own body, and would wait for itself.");
  }
  if (IsMainThread() && callsRunning_ != 0) {
    threadsys::Abort(
        "A thread was destroyed inside one of its own synchronized calls (OnTerminate, say), "
        "and would wait for itself.");
  }
}

void TThread::Resume() {
  HubLock lock;
  if (thread_) return;
  thread_ = threadsys::StartThread([](void* self) { static_cast<TThread*>(self)->Run(); }, this,
                                   kPriorityLevels[priority_]);
}

void TThread::SetPriority(TThreadPriority priority) {
  {
    HubLock lock;
    // The system's thread would go on at the old one: say so rather than keep a value
    // that is not true.
    if (thread_) throw Exception("A thread's priority is set before it is resumed");
  }
  priority_ = priority;
}

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Finished() const {
  HubLock lock;
  return finished_;
}

void TThread::WaitFor() {
  threadsys::Thread* thread;
  {
    HubLock lock;
    thread = thread_;
    // A thread never resumed will not end by itself: there is nothing to wait for. Inside
    // one of its own calls the thread cannot end before that call returns, and then it
    // does.
    if (!thread || (IsMainThread() && callsRunning_ != 0)) return;
  }
  if (!IsMainThread()) {
    if (threadsys::IsCurrent(*thread)) {
      threadsys::Abort("A thread's body waited for its own end, and would wait for itself.");
    }
    threadsys::AwaitEnd(*thread);
    return;
  }
  for (;;) {
    CheckSynchronize();
    HubLock lock;
    if (finished_) return;
    // A call queued since the calls above were taken woke nobody: serve it first.
    if (g_hub->pending != 0) continue;
    g_hub->mainWaits = true;
    lock.Wait(*g_hub->mainThread);
    g_hub->mainWaits = false;
  }
}

void TThread::Synchronize(const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  Hub& h = *g_hub;
  SyncRequest request{&method, &callsRunning_, event_, nullptr};
  {
    HubLock lock;
    if (h.tail) {
      h.tail->next = &request;
    } else {
      h.head = &request;
    }
    h.tail = &request;
    ++h.pending;
    if (h.mainWaits) threadsys::Set(*h.mainThread);
    if (h.wake) h.wake();
    while (!request.done) lock.Wait(*event_);
  }
  if (request.error) std::rethrow_exception(request.error);
}

void TThread::Run() {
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
  HubLock lock;
  finished_ = true;
  if (g_hub->mainWaits) threadsys::Set(*g_hub->mainThread);
}

bool CheckSynchronize() {
  if (!IsMainThread()) return false;
  Hub& h = *g_hub;
  // Only the calls queued by now: a worker that queues its next call at once must not
  // keep the message loop from its messages (its wake message brings the loop back). A
  // call that opens a modal loop re-enters here and takes the next one in order.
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
      // Set under the lock: once the request is done the worker may go on and end, and
      // its event must not go before it is set.
      HubLock lock;
      request->error = std::move(error);  // the worker alone holds it from here
      request->done = true;
      threadsys::Set(*request->caller);
    }
    ran = true;
  }
  return ran;
}
