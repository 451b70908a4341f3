// The setup's copy worker without its window: the real TOperations copies this program's
// own payload resources (the benchmark's large ones) into DIR, with the application's
// wake window and a bare message loop serving its synchronized calls, and an empty
// progress handler. Set beside the whole setup's figure, it tells what the wizard's window
// adds to the copy.
//   worker_alone DIR       prints "worker_ms <from Resume to OnTerminate>"
#include "runtime/win32/win.h"

#include "clock.h"

#include <cstdio>
#include <vector>

#include "copy/operations.h"
#include "runtime/forms.h"
#include "runtime/os.h"
#include "runtime/win32/os_win32.h"
#include "runtime/win32/window_backend.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  OsBinding system(Win32Os());
  TApplication application(Win32WindowBackend());
  application.Initialize();

  const std::vector<String> files{"\\Tesselin.plgn", "\\Tesselin.chm"};
  bool done = false;
  // Never freed, like the setup's own worker.
  auto* worker = new TOperations(true, files);
  worker->FTargetDir = argv[1];
  worker->FOnProgress = [](TObject*, std::int32_t) {};
  worker->FOnError = [](TObject*, std::uint32_t code, const String& caption) {
    std::fprintf(stderr, "worker_alone: %s%lu\n", caption.c_str(),
                 static_cast<unsigned long>(code));
  };
  worker->OnTerminate = [&done](TObject*) { done = true; };

  const double start = Now();
  worker->Resume();
  MSG msg;
  while (!done) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageA(&msg);
    } else if (!CheckSynchronize()) {
      WaitMessage();
    }
  }
  const double elapsed = Now() - start;
  if (worker->FStatus != osDone) return 1;
  std::printf("worker_ms %.3f\n", elapsed);
  return 0;
}
