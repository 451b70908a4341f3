// pthread_once for the C++ run-time's DWARF unwinder (the i686 exe), which sets up its
// tables with it. The pthread emulation defines it in the object that holds its whole
// thread machinery, and that object and what it pulls in would be 30 KB of the exe.
#include "runtime/win32/win.h"

namespace {

// pthread_once_t is a long that starts at 0.
constexpr LONG kIdle = 0;
constexpr LONG kBusy = 1;
constexpr LONG kDone = 2;

}  // namespace

// Runs `routine` once per control word; a thread that comes while another runs it waits
// until it has run.
extern "C" int pthread_once(long* control, void (*routine)()) {
  auto* word = reinterpret_cast<volatile LONG*>(control);
  for (;;) {
    const LONG seen = InterlockedCompareExchange(word, kBusy, kIdle);
    if (seen == kDone) return 0;
    if (seen == kIdle) {
      routine();
      InterlockedExchange(word, kDone);
      return 0;
    }
    Sleep(1);
  }
}
