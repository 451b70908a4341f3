// The thread class's system primitives on the standard library (the native build).
#include <condition_variable>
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

Event* MakeEvent() { return new Event; }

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
  std::thread thread;
};

namespace {

Thread* StartSystemThread(void (*body)(void* argument), void* argument) {
  auto* thread = new Thread;
  try {
    thread->thread = std::thread([thread, body, argument] {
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

Thread* (*StartThread)(void (*body)(void* argument), void* argument) = StartSystemThread;

void AwaitEnd(Thread& thread) { thread.end.wait(); }

void JoinThread(Thread* thread) {
  thread->thread.join();
  delete thread;
}

}  // namespace threadsys
