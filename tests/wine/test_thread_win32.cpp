// The thread class on the system: while WaitFor on the main thread waits, it answers the
// messages that other threads send to the main thread's windows, as a screen reader's or a
// test driver's are, and still serves the worker's calls; a thread runs at its priority.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/thread.h"

namespace {

// Sends the window a message and waits for its answer, for 10 s at most, then makes a
// synchronized call.
class Sender final : public TThread {
 public:
  explicit Sender(HWND window) : TThread(true), window_(window) {}
  ~Sender() override {
    Terminate();
    WaitFor();
  }

  DWORD_PTR answer = 0;
  bool answered = false;
  std::atomic<bool> called{false};

 protected:
  void Execute() override {
    answered =
        SendMessageTimeoutA(window_, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &answer) != 0;
    Synchronize([this] { called = true; });
  }

 private:
  HWND window_;
};

TEST(ThreadWin32, WaitForOnTheMainThreadAnswersSentMessagesAndServesCalls) {
  HWND window = CreateWindowExA(0, "STATIC", "four", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(window);
  {
    Sender sender(window);
    sender.Resume();
    sender.WaitFor();
    EXPECT_TRUE(sender.Finished());
    EXPECT_TRUE(sender.answered) << "the message sent during WaitFor was not answered";
    EXPECT_EQ(sender.answer, 4u);
    EXPECT_TRUE(sender.called.load());
  }
  DestroyWindow(window);
}

// Reads the priority its system thread runs its body at.
class PriorityReader final : public TThread {
 public:
  PriorityReader() : TThread(true) {}
  ~PriorityReader() override {
    Terminate();
    WaitFor();
  }

  int seen = THREAD_PRIORITY_ERROR_RETURN;

 protected:
  void Execute() override { seen = GetThreadPriority(GetCurrentThread()); }
};

// The priority set before Resume is the one the body runs at from its first line on.
TEST(ThreadWin32, TheBodyRunsAtThePrioritySetBeforeResume) {
  const struct {
    TThreadPriority priority;
    int level;
  } cases[] = {{tpIdle, THREAD_PRIORITY_IDLE},
               {tpLowest, THREAD_PRIORITY_LOWEST},
               {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
               {tpNormal, THREAD_PRIORITY_NORMAL},
               {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
               {tpHighest, THREAD_PRIORITY_HIGHEST},
               {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    PriorityReader reader;
    reader.SetPriority(c.priority);
    reader.Resume();
    reader.WaitFor();
    EXPECT_EQ(reader.seen, c.level);
  }
}

}  // namespace
