// What one synchronized call of the thread class costs under this system: a worker makes
// N calls of an empty method, each one waking the main thread through the application's
// window and sleeping until it has run, as the copy worker does once per chunk. With a
// GAP the worker first works (spins) that many microseconds before each call, as the copy
// worker does while it writes a chunk, so that the main thread has gone back to sleep.
//   sync_roundtrip N [GAP]   prints "sync_ms <total, gaps excluded>", "sync_us_per_call"
#include "runtime/win32/win.h"

#include "clock.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/forms.h"
#include "runtime/thread.h"
#include "runtime/win32/window_backend.h"

namespace {

class Caller final : public TThread {
 public:
  Caller(int calls, double gapMs) : TThread(true), calls_(calls), gapMs_(gapMs) {}
  ~Caller() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    for (int i = 0; i < calls_ && !Terminated(); ++i) {
      if (gapMs_ > 0) {
        const double until = Now() + gapMs_;
        while (Now() < until) {
        }
      }
      Synchronize(nothing_);
    }
  }

 private:
  int calls_;
  double gapMs_;
  TThreadMethod nothing_ = [] {};
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const double gapMs = argc > 2 ? std::atof(argv[2]) / 1000.0 : 0;
  if (calls <= 0 || gapMs < 0) return 2;
  TApplication application(Win32WindowBackend());
  application.Initialize();

  bool done = false;
  Caller caller(calls, gapMs);
  caller.OnTerminate = [&done](TObject*) { done = true; };
  const double start = Now();
  caller.Resume();
  // The setup's own loop in short: dispatch what arrives (the wake message runs the
  // pending call), and sleep when there is nothing.
  MSG msg;
  while (!done) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    } else if (!CheckSynchronize()) {
      WaitMessage();
    }
  }
  const double elapsed = Now() - start - calls * gapMs;
  std::printf("sync_ms %.3f\nsync_us_per_call %.2f\n", elapsed, 1000.0 * elapsed / calls);
  return 0;
}
