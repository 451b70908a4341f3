// The thread class's system primitives on the standard library (the native build).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/thread_sys.h"

namespace threadsys {
namespace {

const std::thread::id g_mainThreadId = std::this_thread::get_id();

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == g_mainThreadId; }

class Monitor {
 public:
  std::mutex mutex;
  std::condition_variable changed;
};

Monitor* CreateMonitor() { return new Monitor; }

void Lock(Monitor& monitor) { monitor.mutex.lock(); }

void Unlock(Monitor& monitor) { monitor.mutex.unlock(); }

void Wait(Monitor& monitor, int ms) {
  std::unique_lock<std::mutex> lock(monitor.mutex, std::adopt_lock);
  if (ms == kForever) {
    monitor.changed.wait(lock);
  } else {
    monitor.changed.wait_for(lock, std::chrono::milliseconds(ms));
  }
  lock.release();  // the caller holds it again
}

void NotifyAll(Monitor& monitor) { monitor.changed.notify_all(); }

bool SpinningPays() { return std::thread::hardware_concurrency() > 1; }

long long NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SpinPause() { std::this_thread::yield(); }

class Thread {
 public:
  std::thread thread;
};

Thread* StartThread(void (*body)(void* argument), void* argument) {
  return new Thread{std::thread(body, argument)};
}

void JoinThread(Thread* thread) {
  thread->thread.join();
  delete thread;
}

}  // namespace threadsys
