// The few pthread calls that the C++ run-time makes in the setup exe: pthread_once, with
// which the i686 DWARF unwinder sets up its tables, and the plain mutex that guards the
// unwinder's list of frame tables and the spare memory for exceptions. The run-time's
// pthread emulation defines pthread_once in the object that holds its whole thread
// machinery, and its mutex on a timed wait: 35 KB of the exe between them. Any other
// pthread call links the emulation again, and the link then fails on the names defined
// twice, so none can creep in unnoticed.
#include "runtime/win32/win.h"

#include <pthread.h>

#include "runtime/win32/exe/spin_sync.h"

static_assert(PTHREAD_ONCE_INIT == 0, "a once-only control starts at 0");
// A mutex is one pointer-sized word: 0 after pthread_mutex_init, -1 as the static
// initialiser leaves it; the run-time asks for no other kind than the plain one.
static_assert(sizeof(pthread_mutex_t) == sizeof(std::intptr_t), "a mutex is one word");
static_assert(PTHREAD_MUTEX_INITIALIZER == -1, "the static initialiser is -1");

int pthread_once(pthread_once_t* control, void (*routine)()) {
  spinsync::RunOnce(control, routine);
  return 0;
}

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* /*attributes*/) {
  *mutex = 0;
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* /*mutex*/) { return 0; }

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  spinsync::Lock(mutex);
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  spinsync::Unlock(mutex);
  return 0;
}
