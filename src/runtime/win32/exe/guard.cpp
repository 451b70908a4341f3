// The guards of function-local statics, thread-safe as the C++ run-time's own, on plain
// interlocked operations. The run-time's version waits on a pthread condition, and that
// alone links most of its pthread emulation into the exe.
#include "runtime/win32/win.h"

#include <cxxabi.h>

namespace {

// The guard's first byte says "done" to the code the compiler writes around a static;
// the word that holds it tells the three states apart.
constexpr LONG kIdle = 0;
constexpr LONG kDone = 1;
constexpr LONG kBusy = 0x100;

volatile LONG* Word(__cxxabiv1::__guard* guard) { return reinterpret_cast<volatile LONG*>(guard); }

}  // namespace

namespace __cxxabiv1 {

// 1: the caller initialises the static and then releases (or aborts); 0: it is done.
// While another thread initialises it, waits for it, as the run-time does.
extern "C" int __cxa_guard_acquire(__guard* guard) {
  for (;;) {
    const LONG seen = InterlockedCompareExchange(Word(guard), kBusy, kIdle);
    if (seen == kIdle) return 1;
    if (seen == kDone) return 0;
    Sleep(1);
  }
}

extern "C" void __cxa_guard_release(__guard* guard) noexcept {
  InterlockedExchange(Word(guard), kDone);
}

// The initialiser raised: the next one to come tries again.
extern "C" void __cxa_guard_abort(__guard* guard) noexcept {
  InterlockedExchange(Word(guard), kIdle);
}

}  // namespace __cxxabiv1
