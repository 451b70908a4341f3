// The thread class: synchronized calls run on the main thread one at a time and in order,
// OnTerminate comes last, exceptions travel back to the worker, and WaitFor keeps serving.
// The test itself plays the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <system_error>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/main_thread.h"
#include "fakes/thread_starts.h"
#include "runtime/thread.h"

namespace {

using namespace std::chrono_literals;
using fakes::PumpUntil;
using fakes::WaitUntil;

class BodyThread : public TThread {
 public:
  using Body = std::function<void(BodyThread&)>;
  explicit BodyThread(Body body, bool suspended = true)
      : TThread(suspended), body_(std::move(body)) {}
  // The body uses body_: stop it before body_ goes.
  ~BodyThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  Body body_;
};

// Installs counting hooks for the thread class; the threads of a test are gone before
// TearDown takes the hooks away again.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWakeMainThread([this] { ++wakes; });
  }
  void TearDown() override { SetWakeMainThread(nullptr); }

  fakes::Watchdog watchdog_;
  std::atomic<int> wakes{0};
  const std::thread::id mainId = std::this_thread::get_id();
};

TEST_F(ThreadTest, CallsRunOnTheMainThreadInOrderAndOnTerminateLast) {
  std::vector<int> log;  // touched on the main thread only
  int offMain = 0;
  int bodies = 0;
  BodyThread t([&](BodyThread& self) {
    ++bodies;
    for (int i = 1; i <= 50; ++i)
      self.Synchronize([&, i] {
        if (std::this_thread::get_id() != mainId) ++offMain;
        log.push_back(i);
      });
  });
  t.OnTerminate = [&](TObject* sender) {
    EXPECT_EQ(sender, &t);
    EXPECT_FALSE(t.Finished()) << "OnTerminate runs before the thread counts as finished";
    if (std::this_thread::get_id() != mainId) ++offMain;
    log.push_back(-1);
  };
  t.Resume();
  t.Resume();  // a second Resume does not run the body again
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));

  std::vector<int> expected;
  for (int i = 1; i <= 50; ++i) expected.push_back(i);
  expected.push_back(-1);
  EXPECT_EQ(log, expected);
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(bodies, 1);
  EXPECT_EQ(wakes.load(), 51) << "one wake per synchronized call, OnTerminate included";
  EXPECT_FALSE(t.FatalException());
}

TEST_F(ThreadTest, SynchronizeBlocksTheWorkerUntilTheCallHasRun) {
  int handedOver = 0;  // plain data: the hand-over inside Synchronize orders the accesses
  int seenByWorker = -1;
  std::atomic<bool> returned{false};
  BodyThread t([&](BodyThread& self) {
    self.Synchronize([&] { handedOver = 42; });
    seenByWorker = handedOver;
    returned = true;
  });
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned.load()) << "the worker went on before its call ran";
  EXPECT_EQ(handedOver, 0);
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(seenByWorker, 42);
}

TEST_F(ThreadTest, AnExceptionInACallIsRaisedAgainInTheWorker) {
  std::vector<std::string> log;
  std::string caught;
  BodyThread t([&](BodyThread& self) {
    try {
      self.Synchronize([] { throw Exception("boom"); });
    } catch (const Exception& e) {
      caught = e.Message();
    }
    self.Synchronize([&] { log.push_back("after"); });
  });
  t.OnTerminate = [&](TObject*) { log.push_back("terminate"); };
  t.Resume();
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));  // the pump itself saw nothing
  EXPECT_EQ(caught, "boom");
  EXPECT_EQ(log, (std::vector<std::string>{"after", "terminate"}));
  EXPECT_FALSE(t.FatalException());
}

TEST_F(ThreadTest, AnExceptionThatEndsTheBodyIsKeptAndOnTerminateStillComes) {
  struct Case {
    const char* name;
    BodyThread::Body body;
  };
  const Case cases[] = {
      {"thrown by the body", [](BodyThread&) { throw std::runtime_error("body failed"); }},
      {"thrown by a call",
       [](BodyThread& self) { self.Synchronize([] { throw std::runtime_error("call failed"); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool reachedEnd = false;
    int terminates = 0;
    BodyThread t([&](BodyThread& self) {
      c.body(self);
      reachedEnd = true;
    });
    t.OnTerminate = [&](TObject*) { ++terminates; };
    t.Resume();
    ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
    EXPECT_FALSE(reachedEnd);
    EXPECT_EQ(terminates, 1);
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
  }
}

// WaitFor sleeps between the calls it serves: a call raised after it went to sleep, or the
// end of the thread, must wake it. (Messages sent to the main thread's windows meanwhile
// are the Wine tests' part.)
TEST_F(ThreadTest, WaitForServesCallsUntilTheThreadHasEnded) {
  std::vector<int> log;
  std::atomic<bool> gaveUp{false};
  BodyThread t([&](BodyThread& self) {
    self.Synchronize([&] { log.push_back(1); });
    // Carry on only once WaitFor is under way, after Terminate, and had time to fall asleep.
    if (!WaitUntil([&] { return self.Terminated(); })) gaveUp = true;
    std::this_thread::sleep_for(20ms);
    self.Synchronize([&] { log.push_back(2); });
    std::this_thread::sleep_for(20ms);
  });
  t.OnTerminate = [&](TObject*) { log.push_back(-1); };
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 1; }));  // blocked in its first call
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_FALSE(gaveUp.load());
  EXPECT_EQ(log, (std::vector<int>{1, 2, -1}));
}

// Another thread than the main one only waits; the main thread serves the calls meanwhile.
TEST_F(ThreadTest, WaitForOnAnotherThreadReturnsOnceTheThreadHasEnded) {
  std::vector<int> log;
  BodyThread t([&](BodyThread& self) { self.Synchronize([&] { log.push_back(1); }); });
  t.OnTerminate = [&](TObject*) { log.push_back(-1); };
  std::atomic<bool> waited{false};
  std::atomic<bool> sawFinished{false};
  t.Resume();
  std::thread other([&] {
    t.WaitFor();
    sawFinished = t.Finished();
    waited = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(waited.load()) << "returned while the thread still waited for its call";
  ASSERT_TRUE(PumpUntil([&] { return waited.load(); }));
  other.join();
  EXPECT_TRUE(sawFinished.load());
  EXPECT_EQ(log, (std::vector<int>{1, -1}));
}

TEST_F(ThreadTest, TerminateBeforeTheFirstRunSkipsTheBodyButNotOnTerminate) {
  bool ran = false;
  int terminates = 0;
  BodyThread t([&](BodyThread&) { ran = true; });
  t.OnTerminate = [&](TObject*) {
    EXPECT_TRUE(t.Terminated());
    ++terminates;
  };
  t.Terminate();
  t.Resume();
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
  EXPECT_FALSE(ran);
  EXPECT_EQ(terminates, 1);
  EXPECT_TRUE(t.Terminated()) << "the flag is never cleared";
}

TEST_F(ThreadTest, WaitForInsideTheThreadsOwnCallReturnsAtOnce) {
  // Closing the window from OnTerminate may come back to WaitFor; waiting there could
  // never end, since the thread ends only when that call returns.
  int waited = 0;
  BodyThread t([](BodyThread& self) { self.Synchronize([&self] { self.WaitFor(); }); });
  t.OnTerminate = [&](TObject*) {
    t.WaitFor();
    ++waited;
  };
  t.Resume();
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
  EXPECT_EQ(waited, 1);
}

TEST_F(ThreadTest, AThreadNeverResumedEndsQuietlyWhenDestroyed) {
  bool ran = false;
  int terminates = 0;
  {
    BodyThread t([&](BodyThread&) { ran = true; });
    t.OnTerminate = [&](TObject*) { ++terminates; };
    t.WaitFor();  // nothing to wait for
    EXPECT_FALSE(t.Finished());
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(terminates, 0);
}

TEST_F(ThreadTest, DestroyingARunningThreadTerminatesItAndServesItsLastCalls) {
  std::vector<int> log;
  std::atomic<bool> started{false};
  {
    BodyThread t([&](BodyThread& self) {
      started = true;
      WaitUntil([&] { return self.Terminated(); });
      self.Synchronize([&] { log.push_back(1); });
    });
    t.OnTerminate = [&](TObject*) { log.push_back(-1); };
    t.Resume();
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  }
  EXPECT_EQ(log, (std::vector<int>{1, -1}));
}

TEST_F(ThreadTest, CallsOfTwoWorkersRunInTheOrderRaisedAlsoFromAModalLoop) {
  std::vector<std::string> log;
  BodyThread a([&](BodyThread& self) {
    self.Synchronize([&] {
      log.push_back("A<");
      CheckSynchronize();  // what a modal message box inside the call does
      log.push_back(">A");
    });
  });
  BodyThread b([&](BodyThread& self) { self.Synchronize([&] { log.push_back("B"); }); });
  a.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 1; }));
  b.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 2; }));
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(log, (std::vector<std::string>{"A<", "B", ">A"}));
  ASSERT_TRUE(PumpUntil([&] { return a.Finished() && b.Finished(); }));
  EXPECT_FALSE(CheckSynchronize()) << "nothing is left pending";
}

// The message loop's way to sleep: serve, and sleep until woken when nothing was pending.
// A wake-up lost between the loop and the worker would leave it asleep with a call
// pending, which the wait's time limit turns into a failure. The gaps between calls let
// the loop fall asleep before some calls and not before others.
TEST_F(ThreadTest, AMainThreadThatSleepsUntilWokenNeverMissesACall) {
  std::mutex mutex;
  std::condition_variable woken;
  int queuedWakes = 0;  // like wake messages in a queue: kept until the loop takes them
  SetWakeMainThread([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++queuedWakes;
    woken.notify_all();
  });
  const std::chrono::microseconds gaps[] = {0us,    0us,    20us,   300us, 900us,
                                            1100us, 1900us, 2100us, 4000us};
  constexpr int kCalls = 450;
  std::vector<int> log;  // main thread only
  BodyThread t([&](BodyThread& self) {
    for (int i = 0; i < kCalls; ++i) {
      std::this_thread::sleep_for(gaps[i % std::size(gaps)]);
      self.Synchronize([&log, i] { log.push_back(i); });
    }
  });
  bool done = false;
  t.OnTerminate = [&](TObject*) { done = true; };
  t.Resume();
  int missed = 0;
  while (!done) {
    if (CheckSynchronize()) continue;
    std::unique_lock<std::mutex> lock(mutex);
    if (!woken.wait_for(lock, 3s, [&] { return queuedWakes != 0; })) {
      ++missed;  // nobody woke us: serve anyway so the test ends and reports it
    }
    queuedWakes = 0;
  }
  EXPECT_EQ(missed, 0) << "the loop slept with a call pending";
  ASSERT_EQ(log.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(log[i], i);
  t.WaitFor();
}

TEST_F(ThreadTest, OnlyTheMainThreadRunsPendingCalls) {
  bool ran = false;
  BodyThread t([&](BodyThread& self) { self.Synchronize([&] { ran = true; }); });
  t.Resume();
  ASSERT_TRUE(WaitUntil([&] { return wakes.load() == 1; }));
  bool servedElsewhere = true;
  std::thread other([&] { servedElsewhere = CheckSynchronize(); });
  other.join();
  EXPECT_FALSE(servedElsewhere);
  EXPECT_FALSE(ran);
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, SynchronizeOnTheMainThreadRunsTheCallAtOnce) {
  BodyThread t([](BodyThread&) {});
  bool ran = false;
  t.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THROW(t.Synchronize([] { throw Exception("direct"); }), Exception);
  EXPECT_EQ(wakes.load(), 0);
}

TEST_F(ThreadTest, AThreadMustBeCreatedSuspended) {
  bool ran = false;
  EXPECT_THROW(BodyThread([&](BodyThread&) { ran = true; }, false), Exception);
  EXPECT_FALSE(ran);
}

// The system's thread is made by Resume, at the priority set before, in the system's
// levels; none is made for a thread never resumed.
TEST_F(ThreadTest, ResumeStartsTheSystemThreadAtThePrioritySetBefore) {
  const struct {
    TThreadPriority priority;
    int level;
  } cases[] = {{tpIdle, -15}, {tpLowest, -2}, {tpLower, -1},       {tpNormal, 0},
               {tpHigher, 1}, {tpHighest, 2}, {tpTimeCritical, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ThreadStarts starts;
    int bodies = 0;
    BodyThread t([&](BodyThread&) { ++bodies; });
    EXPECT_EQ(t.Priority(), tpNormal);
    t.SetPriority(c.priority);
    EXPECT_EQ(t.Priority(), c.priority);
    EXPECT_TRUE(starts.Levels().empty()) << "a system thread before Resume";
    t.Resume();
    t.Resume();
    EXPECT_EQ(starts.Levels(), std::vector<int>{c.level}) << "one start, at that level";
    t.WaitFor();
    EXPECT_EQ(bodies, 1);
  }
  ThreadStarts starts;
  {
    BodyThread never([](BodyThread&) {});
  }
  EXPECT_TRUE(starts.Levels().empty()) << "a thread never resumed made a system thread";
}

// A running thread's priority could no longer change what it started with: setting it
// then raises, rather than keep a value that is not true.
TEST_F(ThreadTest, APriorityIsSetBeforeResume) {
  BodyThread t([](BodyThread&) {});
  t.SetPriority(tpLower);
  t.Resume();
  EXPECT_THROW(t.SetPriority(tpHigher), Exception);
  EXPECT_EQ(t.Priority(), tpLower);
  t.WaitFor();
}

// Without a thread from the system, Resume raises and the thread stays suspended: no body,
// no OnTerminate, nothing to wait for; a later Resume starts it.
TEST_F(ThreadTest, AThreadTheSystemCannotStartStaysSuspendedAndResumesLater) {
  int bodies = 0;
  int terminates = 0;
  BodyThread t([&](BodyThread&) { ++bodies; });
  t.OnTerminate = [&](TObject*) { ++terminates; };
  {
    ThreadStarts failing(ThreadStarts::kNoneToGive);
    EXPECT_THROW(t.Resume(), std::system_error);
    EXPECT_EQ(failing.Levels().size(), 1u);
  }
  t.WaitFor();  // returns: nothing runs
  EXPECT_FALSE(t.Finished());
  EXPECT_EQ(bodies, 0);
  t.Resume();
  ASSERT_TRUE(PumpUntil([&] { return t.Finished(); }));
  EXPECT_EQ(bodies, 1);
  EXPECT_EQ(terminates, 1);
}

// The application object sets the wake hook and takes it away again while workers may be
// calling it (one that outlives the application, say). A worker must never call a hook
// that has been replaced: here it would touch a freed object (ASan), and reading the hook
// while it is replaced is a data race (TSan).
TEST_F(ThreadTest, AWakeHookReplacedWhileAWorkerCallsItIsNeverCalledAfterwards) {
  constexpr int kCalls = 3000;
  BodyThread t([](BodyThread& self) {
    for (int i = 0; i < kCalls; ++i) self.Synchronize([] {});
  });
  struct Hook {
    int calls = 0;  // plain: the worker's calls and the main thread's reads must be ordered
  };
  int hooked = 0;
  SetWakeMainThread(nullptr);
  t.Resume();
  for (int round = 0; !t.Finished(); ++round) {
    auto hook = std::make_unique<Hook>();
    Hook* h = hook.get();
    if (round % 2 == 0) SetWakeMainThread([h] { ++h->calls; });
    CheckSynchronize();
    if (round % 3 == 0) std::this_thread::yield();
    SetWakeMainThread(nullptr);
    hooked += hook->calls;
    hook.reset();
  }
  EXPECT_GT(hooked, 0) << "the worker never met a hook: the test shows nothing";
}

// Destroying a thread where it would wait for itself ends the program with a message; a
// hang instead is ended by the watchdog, whose message fails the expectation.
TEST(ThreadDeathTest, WaitingForItselfEndsTheProgramWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* what;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"destroyed in its own OnTerminate",
       [] {
         auto* t = new BodyThread([](BodyThread&) {});
         t->OnTerminate = [t](TObject*) { delete t; };
         t->Resume();
         PumpUntil([] { return false; }, 10s);
       },
       "destroyed inside one of its own synchronized calls"},
      {"destroyed in another of its own calls",
       [] {
         auto* t =
             new BodyThread([](BodyThread& self) { self.Synchronize([&self] { delete &self; }); });
         t->Resume();
         PumpUntil([] { return false; }, 10s);
       },
       "destroyed inside one of its own synchronized calls"},
      {"destroyed by its own body",
       [] {
         auto* t = new BodyThread([](BodyThread& self) { delete &self; });
         t->Resume();
         PumpUntil([] { return false; }, 10s);
       },
       "would wait for itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(
        {
          fakes::Watchdog watchdog(std::chrono::seconds(5), c.what);
          c.run();
        },
        c.message);
  }
}

}  // namespace
