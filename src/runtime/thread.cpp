// The thread class. One hub, shared by every thread object, holds the queue of synchronized
// calls waiting for the main thread; a worker parks its request on its own stack and sleeps
// until the main thread has run it, so a call needs no allocation and at most one call per
// worker is ever pending.
//
// The main thread is the one that ran this file's static initialisation, i.e. the thread
// that entered main(). Only it runs synchronized calls; a Synchronize made on it runs the
// call at once.
#include "runtime/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

std::function<void()> WakeMainThread;
std::function<void()> ServeSentMessages;

namespace {

const std::thread::id g_mainThreadId = std::this_thread::get_id();

bool OnMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

// How long WaitFor sleeps at most before it serves sent messages again.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

struct SyncRequest {
  const TThreadMethod* method;
  int* running;  // the raising thread's count of its calls now running on the main thread
  std::exception_ptr error;
  bool done = false;
  SyncRequest* next = nullptr;
};

// Everything that crosses threads, under one lock (two threads at most take part).
struct Hub {
  std::mutex mutex;
  // Signalled on every change: a call queued or run, a thread resumed or finished.
  std::condition_variable changed;
  SyncRequest* head = nullptr;
  SyncRequest* tail = nullptr;
  std::size_t pending = 0;
};

// Never destroyed: a worker that the program never frees may still sleep on it while
// the process ends.
Hub& hub() {
  static Hub* const instance = new Hub;
  return *instance;
}

}  // namespace

struct TThread::State {
  std::thread thread;
  bool resumed = false;
  bool abandoned = false;  // destroyed before it ever ran: skip the body and OnTerminate
  bool finished = false;
  int callsRunning = 0;  // main thread only
};

TThread::TThread(bool CreateSuspended) : state_(std::make_unique<State>()) {
  // A base constructor cannot start a body whose derived object is still being built;
  // the owner resumes the thread once it is complete.
  if (!CreateSuspended) throw Exception("A thread must be created suspended and resumed");
  state_->thread = std::thread([this] { Run(); });
}

TThread::~TThread() {
  Hub& h = hub();
  bool ran;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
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
    h.changed.notify_all();
  }
  if (state_->thread.joinable()) state_->thread.join();
}

void TThread::Resume() {
  Hub& h = hub();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (state_->resumed) return;
    state_->resumed = true;
  }
  h.changed.notify_all();
}

void TThread::Terminate() { terminated_.store(true, std::memory_order_release); }

bool TThread::Finished() const {
  std::lock_guard<std::mutex> lock(hub().mutex);
  return state_->finished;
}

void TThread::WaitFor() {
  Hub& h = hub();
  const bool serve = OnMainThread();
  std::unique_lock<std::mutex> lock(h.mutex);
  // A thread never resumed will not end by itself: there is nothing to wait for. Inside
  // one of its own calls the thread cannot end before that call returns, and then it does.
  if (!state_->resumed || (serve && state_->callsRunning != 0)) return;
  while (!state_->finished) {
    if (serve) {
      lock.unlock();
      CheckSynchronize();
      if (ServeSentMessages) ServeSentMessages();
      lock.lock();
      // Bounded, so that messages sent meanwhile wait one slice at most.
      h.changed.wait_for(lock, kWaitSlice,
                         [&] { return state_->finished || h.pending != 0; });
    } else {
      h.changed.wait(lock, [&] { return state_->finished; });
    }
  }
}

void TThread::Synchronize(const TThreadMethod& method) {
  if (OnMainThread()) {
    method();
    return;
  }
  Hub& h = hub();
  SyncRequest request{&method, &state_->callsRunning, nullptr};
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.tail) {
      h.tail->next = &request;
    } else {
      h.head = &request;
    }
    h.tail = &request;
    ++h.pending;
  }
  h.changed.notify_all();
  if (WakeMainThread) WakeMainThread();
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    h.changed.wait(lock, [&] { return request.done; });
  }
  if (request.error) std::rethrow_exception(request.error);
}

void TThread::Run() {
  Hub& h = hub();
  {
    std::unique_lock<std::mutex> lock(h.mutex);
    h.changed.wait(lock, [&] { return state_->resumed; });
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
    std::lock_guard<std::mutex> lock(h.mutex);
    state_->finished = true;
  }
  h.changed.notify_all();
}

bool CheckSynchronize() {
  if (!OnMainThread()) return false;
  Hub& h = hub();
  // Only the calls queued by now: a worker that queues its next call at once must not
  // keep the message loop from its messages. A call that opens a modal loop re-enters
  // here and takes the next one in order.
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    budget = h.pending;
  }
  bool ran = false;
  for (; budget != 0; --budget) {
    SyncRequest* request;
    {
      std::lock_guard<std::mutex> lock(h.mutex);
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
      std::lock_guard<std::mutex> lock(h.mutex);
      request->error = std::move(error);  // the worker alone holds it from here
      request->done = true;
    }
    h.changed.notify_all();
    ran = true;
  }
  return ran;
}
