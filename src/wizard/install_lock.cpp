#include "wizard/install_lock.h"

#include <string>
#include <utility>

#include "package/description.h"

namespace {

// Named for the plugin, not for a version: the setups of two versions must meet, and the
// setups of other plugins never do.
constexpr char kLockName[] = TESSELIN_MAKER " " TESSELIN_PLUGIN_NAME " setup";
// The longest namespace, "Global\", and the name must fit the system's MAX_PATH.
static_assert(sizeof "Global\\" - 1 + sizeof kLockName <= 260, "a lock name the system takes");

// Owns the mutex `name` when no other thread does. A killed owner leaves it abandoned,
// which is as good as free: the copy that setup left is whole or a temporary file.
TInstallLock::TResult Own(const std::string& name, Handle& owned, std::uint32_t& code) {
  MutexApi& mutexes = *os().mutexes;
  KernelApi& kernel = *os().kernel;
  kernel.SetLastError(0);
  const Handle h = mutexes.CreateMutexA(name);
  if (h == kNoHandle) {
    code = kernel.GetLastError();
    return TInstallLock::ltFailed;
  }
  kernel.SetLastError(0);
  switch (mutexes.WaitForSingleObject(h, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      owned = h;
      return TInstallLock::ltTaken;
    case WAIT_TIMEOUT:
      // Not kept open: a refused setup must not keep the name alive after its owner ends.
      mutexes.CloseHandle(h);
      return TInstallLock::ltHeld;
    default:
      code = kernel.GetLastError();
      mutexes.CloseHandle(h);
      return TInstallLock::ltFailed;
  }
}

void Give(Handle& h) {
  if (h == kNoHandle) return;
  os().mutexes->ReleaseMutex(h);
  os().mutexes->CloseHandle(std::exchange(h, kNoHandle));
}

}  // namespace

TInstallLock::TResult TInstallLock::Take(std::uint32_t& code) {
  if (Taken()) return ltTaken;
  code = 0;
  // The session's lock keeps two setups of one session apart for sure. Its name is closed
  // only to a setup of this session with other rights (elevated or not), and only while
  // that one holds it.
  TResult result = Own(std::string("Local\\") + kLockName, session_, code);
  if (result == ltFailed && code == ERROR_ACCESS_DENIED) return ltHeld;
  if (result != ltTaken) return result;
  // The machine's lock keeps apart the setups of other accounts signed in. Where another
  // account's lock is closed to this one, this setup goes on without it rather than take
  // the right to install from an account that has it: anyone may make that name first.
  result = Own(std::string("Global\\") + kLockName, machine_, code);
  if (result == ltTaken || (result == ltFailed && code == ERROR_ACCESS_DENIED)) {
    code = 0;
    return ltTaken;
  }
  Release();
  return result;
}

void TInstallLock::Release() {
  Give(machine_);
  Give(session_);
}
