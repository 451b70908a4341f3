// The thread class's system primitives on the standard library (the native build).
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "runtime/thread_sys.h"

namespace threadsys {
namespace {

const std::thread::id g_mainThreadId = std::this_thread::get_id();

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

class Lock {
 public:
  std::mutex mutex;
};

Lock* MakeLock() { return new Lock; }

void Enter(Lock& lock) { lock.mutex.lock(); }

void Leave(Lock& lock) { lock.mutex.unlock(); }

class Event {
 public:
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

namespace {

Event* MakeSystemEvent() { return new Event; }

}  // namespace

Event* (*MakeEvent)() = MakeSystemEvent;

void FreeEvent(Event* event) { delete event; }

void Set(Event& event) {
  std::lock_guard<std::mutex> lock(event.mutex);
  event.set = true;
  event.changed.notify_one();
}

void Wait(Event& event) {
  std::unique_lock<std::mutex> lock(event.mutex);
  event.changed.wait(lock, [&event] { return event.set; });
  event.set = false;
}

class Thread {
 public:
  std::promise<void> ended;
  std::shared_future<void> end = ended.get_future().share();
  // Stored by the thread itself first thing, so that it can tell itself without waiting for
  // `thread`, which its maker sets after it has started.
  std::atomic<std::thread::id> id;
  std::thread thread;
};

namespace {

// The standard library sets no priority: native threads all run at the normal one.
Thread* StartSystemThread(void (*body)(void* argument), void* argument, int /*priority*/) {
  auto* thread = new Thread;
  try {
    thread->thread = std::thread([thread, body, argument] {
      thread->id = std::this_thread::get_id();
      body(argument);
      thread->ended.set_value();
    });
  } catch (...) {
    delete thread;
    throw;
  }
  return thread;
}

}  // namespace

Thread* (*StartThread)(void (*body)(void* argument), void* argument,
                       int priority) = StartSystemThread;

bool IsCurrent(Thread& thread) { return thread.id.load() == std::this_thread::get_id(); }

void AwaitEnd(Thread& thread) { thread.end.wait(); }

void JoinThread(Thread* thread) {
  thread->thread.join();
  delete thread;
}

void Abort(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::abort();
}

}  // namespace threadsys
