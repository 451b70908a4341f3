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
#include <utility>

#include "runtime/thread_sys.h"

std::function<void()> WakeMainThread;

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
    threadsys::Leave(*g_hub->lock);
    threadsys::Wait(event);
    threadsys::Enter(*g_hub->lock);
  }
};

}  // namespace

struct TThread::State {
  threadsys::Thread* thread = nullptr;
  threadsys::Event* event = nullptr;  // the thread sleeps on it: for Resume, for its calls
  bool resumed = false;
  bool abandoned = false;  // destroyed before it ever ran: skip the body and OnTerminate
  bool finished = false;
  int callsRunning = 0;  // main thread only
};

TThread::TThread(bool CreateSuspended) : state_(std::make_unique<State>()) {
  // A base constructor cannot start a body whose derived object is still being built;
  // the owner resumes the thread once it is complete.
  if (!CreateSuspended) throw Exception("A thread must be created suspended and resumed");
  {
    HubLock lock;
    if (!g_hub->mainThread) g_hub->mainThread = threadsys::MakeEvent();
  }
  state_->event = threadsys::MakeEvent();
  try {
    state_->thread =
        threadsys::StartThread([](void* self) { static_cast<TThread*>(self)->Run(); }, this);
  } catch (...) {
    threadsys::FreeEvent(state_->event);
    throw;
  }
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
      threadsys::Set(*state_->event);
    }
  }
  if (ran) {
    Terminate();
    WaitFor();
  }
  threadsys::JoinThread(state_->thread);
  threadsys::FreeEvent(state_->event);
}

void TThread::Resume() {
  HubLock lock;
  if (state_->resumed) return;
  state_->resumed = true;
  threadsys::Set(*state_->event);
}

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Finished() const {
  HubLock lock;
  return state_->finished;
}

void TThread::WaitFor() {
  if (!IsMainThread()) {
    {
      HubLock lock;
      if (!state_->resumed) return;
    }
    threadsys::AwaitEnd(*state_->thread);
    return;
  }
  // A thread never resumed will not end by itself: there is nothing to wait for. Inside
  // one of its own calls the thread cannot end before that call returns, and then it does.
  {
    HubLock lock;
    if (!state_->resumed || state_->callsRunning != 0) return;
  }
  for (;;) {
    CheckSynchronize();
    HubLock lock;
    if (state_->finished) return;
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
  SyncRequest request{&method, &state_->callsRunning, state_->event, nullptr};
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
  }
  if (WakeMainThread) WakeMainThread();
  {
    HubLock lock;
    while (!request.done) lock.Wait(*state_->event);
  }
  if (request.error) std::rethrow_exception(request.error);
}

void TThread::Run() {
  {
    HubLock lock;
    while (!state_->resumed) lock.Wait(*state_->event);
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
  HubLock lock;
  state_->finished = true;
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
