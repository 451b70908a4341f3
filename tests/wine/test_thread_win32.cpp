// The thread class on the system: while WaitFor on the main thread waits, it answers the
// messages that other threads send to the main thread's windows, as a screen reader's or a
// test driver's are, and still serves the worker's calls.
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

}  // namespace
