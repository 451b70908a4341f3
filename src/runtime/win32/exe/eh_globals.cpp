// Each thread's record of the exceptions it has caught and not yet finished with, in a
// Win32 TLS slot. The C++ run-time keeps it in emulated thread-local storage built on its
// pthread emulation, which would link that into the exe.
#include "runtime/win32/win.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>

// The run-time's layout of the record (its own header is not installed).
struct __cxxabiv1::__cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

namespace {

volatile LONG g_slot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

// Taken at the first exception of the process, by whichever thread raises it first.
DWORD Slot() {
  LONG slot = g_slot;
  if (slot != static_cast<LONG>(TLS_OUT_OF_INDEXES)) return static_cast<DWORD>(slot);
  const DWORD mine = TlsAlloc();
  if (mine == TLS_OUT_OF_INDEXES) std::terminate();
  slot = InterlockedCompareExchange(&g_slot, static_cast<LONG>(mine),
                                    static_cast<LONG>(TLS_OUT_OF_INDEXES));
  if (slot == static_cast<LONG>(TLS_OUT_OF_INDEXES)) return mine;
  TlsFree(mine);  // another thread was first
  return static_cast<DWORD>(slot);
}

// A thread's record goes with the thread (the process's last one with the process).
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH) return;
  const LONG slot = g_slot;
  if (slot == static_cast<LONG>(TLS_OUT_OF_INDEXES)) return;
  std::free(TlsGetValue(static_cast<DWORD>(slot)));
  TlsSetValue(static_cast<DWORD>(slot), nullptr);
}

}  // namespace

// Called by the loader for every thread that ends (the C run-time's start-up code lays
// out the callback table that this entry joins).
extern "C" {
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK g_ehGlobalsTlsCallback =
    OnThreadEvent;
}

namespace __cxxabiv1 {

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
  // Asked in the middle of throwing and catching: the thread's last error, which the
  // program reads after a failing call, stays what it was.
  const DWORD lastError = GetLastError();
  const DWORD slot = Slot();
  auto* globals = static_cast<__cxa_eh_globals*>(TlsGetValue(slot));
  if (!globals) {
    globals = static_cast<__cxa_eh_globals*>(std::calloc(1, sizeof *globals));
    if (!globals || !TlsSetValue(slot, globals)) std::terminate();
  }
  SetLastError(lastError);
  return globals;
}

extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

}  // namespace __cxxabiv1
