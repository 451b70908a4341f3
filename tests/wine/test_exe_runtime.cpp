// The C++ run-time as the setup exe has it: the compiler's own exception records and
// guards of local statics (its win32 thread model), and the exe's own pieces
// (runtime/win32/exe), linked into this program as into the exe: the standard library's
// error raisers and the terminate handler. The threads here are plain Win32 ones, as the
// exe's are.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/classes.h"
#include "runtime/thread.h"

namespace {

constexpr DWORD kDeadlineMs = 20000;

// A thread's start routine is stdcall on i686, which no lambda converts to.
template <class Start>
DWORD WINAPI ThreadStart(LPVOID p) {
  auto* start = static_cast<Start*>(p);
  (*start->body)(start->index);
  return 0;
}

// Runs `body` on threads of their own, all at once, and waits for all of them.
void RunOnThreads(int count, const std::function<void(int)>& body) {
  struct Start {
    const std::function<void(int)>* body;
    int index;
  };
  std::vector<Start> starts(static_cast<std::size_t>(count));
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) {
    starts[static_cast<std::size_t>(i)] = {&body, i};
    HANDLE thread = CreateThread(nullptr, 0, &ThreadStart<Start>,
                                 &starts[static_cast<std::size_t>(i)], 0, nullptr);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  for (HANDLE thread : threads) {
    if (WaitForSingleObject(thread, kDeadlineMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "a thread did not end within " << kDeadlineMs << " ms";
      TerminateThread(thread, 1);
    }
    CloseHandle(thread);
  }
}

void RunOnThread(const std::function<void()>& body) {
  RunOnThreads(1, [&body](int) { body(); });
}

// Catching and re-raising inside handlers, as far down as `depth`; returns the messages
// seen on the way back up, innermost first.
std::string Nest(int depth) {
  try {
    throw Exception("level " + std::to_string(depth));
  } catch (const Exception& outer) {
    std::string inner;
    if (depth > 0) inner = Nest(depth - 1) + ",";
    try {
      throw;
    } catch (const Exception& again) {
      return inner + again.Message() + (&again == &outer ? "" : "(copy)");
    }
  }
}

// Made before main runs. On i686 the unwinder finds a frame only through the frame tables
// that the start-up code registers before any initialiser runs; a throw here, caught here,
// shows that registration done and working.
struct ThrownBeforeMain {
  ThrownBeforeMain() {
    try {
      throw Exception("before main");
    } catch (const Exception& e) {
      caught = e.Message();
    }
  }
  std::string caught;
} thrownBeforeMain;

TEST(ExeRuntime, AnExceptionThrownBeforeMainIsCaught) {
  EXPECT_EQ(thrownBeforeMain.caught, "before main");
}

TEST(ExeRuntime, CaughtExceptionsAreEachThreadsOwn) {
  const auto check = [](const char* where) {
    EXPECT_EQ(Nest(3), "level 0,level 1,level 2,level 3") << where;
    EXPECT_EQ(std::uncaught_exceptions(), 0) << where;
  };
  check("main thread");
  RunOnThread([&] { check("a thread of its own"); });
  RunOnThreads(8, [&](int) { check("one of eight threads at once"); });

  // One thread stays inside its handler while another throws and catches: neither
  // disturbs the other's exception.
  HANDLE inHandler = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE otherDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(inHandler && otherDone);
  std::string seenByFirst, seenBySecond;
  RunOnThreads(2, [&](int index) {
    if (index == 0) {
      try {
        throw Exception("first");
      } catch (const Exception&) {
        SetEvent(inHandler);
        if (WaitForSingleObject(otherDone, kDeadlineMs) != WAIT_OBJECT_0) return;
        try {
          throw;
        } catch (const Exception& e) {
          seenByFirst = e.Message();
        }
      }
    } else {
      if (WaitForSingleObject(inHandler, kDeadlineMs) != WAIT_OBJECT_0) return;
      try {
        throw Exception("second");
      } catch (const Exception& e) {
        seenBySecond = e.Message();
      }
      EXPECT_FALSE(std::current_exception()) << "the other thread's exception is not ours";
      SetEvent(otherDone);
    }
  });
  EXPECT_EQ(seenByFirst, "first");
  EXPECT_EQ(seenBySecond, "second");
  CloseHandle(inHandler);
  CloseHandle(otherDone);
}

TEST(ExeRuntime, UncaughtExceptionsCountsWhileUnwinding) {
  struct Probe {
    int* seen;
    ~Probe() { *seen = std::uncaught_exceptions(); }
  };
  int seen = -1;
  try {
    Probe probe{&seen};
    throw Exception("unwinding");
  } catch (const Exception&) {
    EXPECT_EQ(std::uncaught_exceptions(), 0);
  }
  EXPECT_EQ(seen, 1);
}

TEST(ExeRuntime, ManyThreadsThatThrowComeAndGo) {
  std::atomic<int> caught{0};
  for (int round = 0; round < 32; ++round) {
    RunOnThread([&] {
      try {
        throw Exception("round");
      } catch (const Exception&) {
        ++caught;
      }
    });
  }
  EXPECT_EQ(caught.load(), 32);
}

// An exception raised in a synchronized call comes out of Synchronize in the worker.
class SyncThrower : public TThread {
 public:
  SyncThrower() : TThread(true) {}
  ~SyncThrower() override {
    Terminate();
    WaitFor();
  }
  std::string seen;

 protected:
  void Execute() override {
    try {
      Synchronize([] { throw ERegistryException("raised on the main thread"); });
    } catch (const Exception& e) {
      seen = e.Message();
    }
  }
};

TEST(ExeRuntime, ExceptionOfASynchronizedCallReachesTheWorker) {
  SyncThrower thread;
  thread.Resume();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.seen, "raised on the main thread");
  EXPECT_FALSE(thread.FatalException());
}

std::atomic<int> g_initialisations{0};

int SlowlyMade() {
  ++g_initialisations;
  Sleep(200);
  return 42;
}

int SharedValue() {
  static const int value = SlowlyMade();
  return value;
}

std::atomic<int> g_attempts{0};

int FailsOnce() {
  if (++g_attempts == 1) throw Exception("not yet");
  return 7;
}

int RetriedValue() {
  static const int value = FailsOnce();
  return value;
}

TEST(ExeRuntime, LocalStaticsAreMadeOnceWhileOtherThreadsWait) {
  std::atomic<int> right{0};
  RunOnThreads(6, [&](int) {
    if (SharedValue() == 42) ++right;
  });
  EXPECT_EQ(right.load(), 6);
  EXPECT_EQ(g_initialisations.load(), 1);
  EXPECT_EQ(SharedValue(), 42);
  EXPECT_EQ(g_initialisations.load(), 1);

  EXPECT_THROW(RetriedValue(), Exception);
  EXPECT_EQ(RetriedValue(), 7) << "an initialiser that raised is run again next time";
  EXPECT_EQ(RetriedValue(), 7);
  EXPECT_EQ(g_attempts.load(), 2);
}

// What `run` raises, as a handler for `Error` sees it: its text when that handler takes
// it and it is of that very class (not one derived from it), otherwise what happened.
template <class Error>
std::string CaughtAs(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& e) {
    if (typeid(e) != typeid(Error)) return std::string("a class derived: ") + typeid(e).name();
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not caught as the library's class: ") + typeid(e).name();
  }
  return "nothing raised";
}

TEST(ExeRuntime, StandardLibraryErrorsAreItsOwnClassesWithItsTexts) {
  const std::string abc = "abc";
  const std::vector<int> two(2);
  const char* const null = nullptr;
  struct Case {
    const char* what;
    std::string (*caught)(const std::function<void()>&);
    std::function<void()> run;
  };
  const Case cases[] = {
      // Raised by the strings and containers the program uses.
      {"basic_string::substr: __pos (which is 5) > this->size() (which is 3)",
       CaughtAs<std::out_of_range>, [&] { (void)abc.substr(5); }},
      {"basic_string::at: __n (which is 3) >= this->size() (which is 3)",
       CaughtAs<std::out_of_range>, [&] { (void)abc.at(3); }},
      {"vector::_M_range_check: __n (which is 7) >= this->size() (which is 2)",
       CaughtAs<std::out_of_range>, [&] { (void)two.at(7); }},
      {"basic_string: construction from null is not valid", CaughtAs<std::logic_error>,
       [&] { std::string s(null, 1); }},
      {"basic_string::_M_create", CaughtAs<std::length_error>,
       [&] {
         std::string s;
         s.reserve(s.max_size() + 1);
       }},
      {"vector::reserve", CaughtAs<std::length_error>,
       [&] {
         std::vector<int> v;
         v.reserve(v.max_size() + 1);
       }},
      {"std::bad_alloc", CaughtAs<std::bad_alloc>,
       [] {
         // More than an object may be, yet a size that can be counted in bytes.
         (void)std::allocator<int>().allocate(PTRDIFF_MAX / sizeof(int) + 1);
       }},
      {"std::bad_array_new_length", CaughtAs<std::bad_array_new_length>,
       [] { (void)std::allocator<int>().allocate(~std::size_t(0) / 2); }},
      {"std::bad_array_new_length", CaughtAs<std::bad_array_new_length>,
       [] {
         volatile std::size_t huge = ~std::size_t(0) / 2;
         delete[] new int[huge];
       }},
      // The raisers the program does not reach today, each with its own class.
      {"a logic error", CaughtAs<std::logic_error>,
       [] { std::__throw_logic_error("a logic error"); }},
      {"a domain error", CaughtAs<std::domain_error>,
       [] { std::__throw_domain_error("a domain error"); }},
      {"an invalid argument", CaughtAs<std::invalid_argument>,
       [] { std::__throw_invalid_argument("an invalid argument"); }},
      {"a length error", CaughtAs<std::length_error>,
       [] { std::__throw_length_error("a length error"); }},
      {"out of range", CaughtAs<std::out_of_range>,
       [] { std::__throw_out_of_range("out of range"); }},
      {"f: 5% of 10", CaughtAs<std::out_of_range>,
       [] {
         std::__throw_out_of_range_fmt("%s: %zu%% of %zu", "f", std::size_t{5}, std::size_t{10});
       }},
      {"a runtime error", CaughtAs<std::runtime_error>,
       [] { std::__throw_runtime_error("a runtime error"); }},
      {"a range error", CaughtAs<std::range_error>,
       [] { std::__throw_range_error("a range error"); }},
      {"an overflow", CaughtAs<std::overflow_error>,
       [] { std::__throw_overflow_error("an overflow"); }},
      {"an underflow", CaughtAs<std::underflow_error>,
       [] { std::__throw_underflow_error("an underflow"); }},
      {"std::bad_exception", CaughtAs<std::bad_exception>, [] { std::__throw_bad_exception(); }},
      {"std::bad_cast", CaughtAs<std::bad_cast>, [] { std::__throw_bad_cast(); }},
      {"std::bad_typeid", CaughtAs<std::bad_typeid>, [] { std::__throw_bad_typeid(); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.caught(c.run), c.what);

  // A caught error keeps its text after the handler has let it go and others have come.
  std::exception_ptr kept;
  try {
    (void)abc.at(9);
  } catch (...) {
    kept = std::current_exception();
  }
  (void)CaughtAs<std::out_of_range>([&] { (void)abc.at(8); });
  EXPECT_EQ(CaughtAs<std::out_of_range>([&] { std::rethrow_exception(kept); }),
            "basic_string::at: __n (which is 9) >= this->size() (which is 3)");
}

// A GUI program has no standard error stream to say what was thrown on: terminate ends
// it at once, as abort() does, with or without an exception, and says nothing (the
// run-time's own handler would name the exception there).
TEST(ExeRuntimeDeathTest, TerminateAbortsSayingNothing) {
  EXPECT_EXIT(
      {
        try {
          throw std::runtime_error("left unhandled");
        } catch (...) {
          std::terminate();
        }
      },
      testing::ExitedWithCode(3), "^$");
  EXPECT_EXIT(std::terminate(), testing::ExitedWithCode(3), "^$");
}

int Reentrant();

// Asks for the very static it is making.
int MadeFromItself() { return Reentrant() + 1; }

int Reentrant() {
  static const int value = MadeFromItself();
  return value;
}

DWORD WINAPI EndAfterTheDeadline(LPVOID) {
  Sleep(kDeadlineMs);
  std::_Exit(9);
}

// A static whose making needs itself can never be made. The run-time raises an error for
// it, which it cannot let out of the guard, and so it terminates; it never waits for the
// static (a thread that did would wait forever: the deadline ends that program with 9).
TEST(ExeRuntimeDeathTest, ALocalStaticThatNeedsItselfEndsTheProgramInsteadOfWaiting) {
  EXPECT_EXIT(
      {
        CloseHandle(CreateThread(nullptr, 0, &EndAfterTheDeadline, nullptr, 0, nullptr));
        Reentrant();
      },
      testing::ExitedWithCode(3), "^$");
}

}  // namespace
