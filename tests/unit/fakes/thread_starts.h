// The thread class's starts of system threads, recorded while a ThreadStarts lives: which
// thread object asked, at what priority level, and whether the system gave it a thread.
// A recorder may refuse every start, as the system does when it has no thread to give.
// Several may live at once (nested or not): each records every start asked meanwhile, and
// a start goes through only when none of them refuses it.
//
//   ThreadStarts starts;
//   ... Resume ...
//   EXPECT_EQ(starts.Started(worker), 0);  // a fact, whatever the worker would have done
#pragma once
#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/thread.h"
#include "runtime/thread_sys.h"

class ThreadStarts {
 public:
  enum Answer { kThreads, kNoneToGive };

  explicit ThreadStarts(Answer answer = kThreads) : answer_(answer) {
    std::lock_guard<std::mutex> lock(Mutex());
    if (Live().empty()) {
      system_ = threadsys::StartThread;
      threadsys::StartThread = &Start;
    }
    Live().push_back(this);
  }
  ~ThreadStarts() {
    std::lock_guard<std::mutex> lock(Mutex());
    Live().erase(std::find(Live().begin(), Live().end(), this));
    if (Live().empty()) threadsys::StartThread = system_;
  }
  ThreadStarts(const ThreadStarts&) = delete;
  ThreadStarts& operator=(const ThreadStarts&) = delete;

  // The level of every start asked, in order, given or refused.
  std::vector<int> Levels() const {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<int> levels;
    for (const Record& r : records_) levels.push_back(r.level);
    return levels;
  }
  // The starts that `thread` asked for, given or refused.
  int Asked(const TThread& thread) const {
    std::lock_guard<std::mutex> lock(Mutex());
    return static_cast<int>(std::count_if(records_.begin(), records_.end(),
                                          [&](const Record& r) { return r.thread == &thread; }));
  }
  // The system threads that `thread` was given.
  int Started(const TThread& thread) const {
    std::lock_guard<std::mutex> lock(Mutex());
    return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const Record& r) {
      return r.thread == &thread && r.started;
    }));
  }

 private:
  struct Record {
    const void* thread;
    int level;
    bool started;
  };

  static threadsys::Thread* Start(void (*body)(void*), void* argument, int priority) {
    std::vector<std::pair<ThreadStarts*, std::size_t>> asked;  // each recorder's record
    bool refused = false;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      for (ThreadStarts* starts : Live()) {
        // The thread class passes itself as the body's argument.
        asked.emplace_back(starts, starts->records_.size());
        starts->records_.push_back({argument, priority, false});
        refused = refused || starts->answer_ == kNoneToGive;
      }
    }
    if (refused)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    threadsys::Thread* thread = system_(body, argument, priority);
    std::lock_guard<std::mutex> lock(Mutex());
    for (const auto& [starts, index] : asked)
      if (std::find(Live().begin(), Live().end(), starts) != Live().end())
        starts->records_[index].started = true;
    return thread;
  }

  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<ThreadStarts*>& Live() {
    static std::vector<ThreadStarts*> live;
    return live;
  }
  static inline threadsys::Thread* (*system_)(void (*)(void*), void*, int) = nullptr;

  const Answer answer_;
  std::vector<Record> records_;
};
