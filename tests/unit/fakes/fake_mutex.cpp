/*
 * Plays named mutexes between simulated processes without blocking. Create and open turn a name
 * into a handle of this process and count it in the shared table; wait, release and close go from
 * handle to name to that shared entry, where owner and recursion live. The entry goes when the
 * count across processes reaches zero. Calls are recorded whether or not they succeed.
 */
#include "fakes/fake_mutex.h"

#include <utility>

#include "runtime/winconst.h"

int MutexTable::HandleCount(const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? 0 : found->second.handles;
}

bool MutexTable::Owned(const std::string& name) const {
  const auto found = names_.find(name);
  return found != names_.end() && found->second.owner != nullptr;
}

Handle FakeMutexes::NewHandle(const std::string& name) {
  const Handle h = next_;
  next_ += 4;
  handles_[h] = name;
  ++table_.names_[name].handles;
  return h;
}

Handle FakeMutexes::CreateMutexA(const std::string& name) {
  calls_.push_back({"create", name, 0, false});
  const auto found = table_.names_.find(name);
  if (found == table_.names_.end()) {
    table_.names_[name].account = account_;
    const Handle h = NewHandle(name);
    kernel_.SetLastError(ERROR_SUCCESS);
    return h;
  }
  if (found->second.account != account_) {
    kernel_.SetLastError(ERROR_ACCESS_DENIED);
    return kNoHandle;
  }
  // The handle is usable here too; a caller learns from the last error alone that the name was
  // there before. Creating does not take ownership in either case.
  const Handle h = NewHandle(name);
  kernel_.SetLastError(ERROR_ALREADY_EXISTS);
  return h;
}

Handle FakeMutexes::OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) {
  calls_.push_back({"open", name, access, inherit});
  const auto found = table_.names_.find(name);
  if (found == table_.names_.end()) {
    kernel_.SetLastError(ERROR_FILE_NOT_FOUND);
    return kNoHandle;
  }
  if (found->second.account != account_) {
    kernel_.SetLastError(ERROR_ACCESS_DENIED);
    return kNoHandle;
  }
  // Success leaves the last error as it was, unlike CreateMutexA.
  return NewHandle(name);
}

std::map<Handle, std::string>::iterator FakeMutexes::Find(Handle h, const char* op) {
  const auto found = handles_.find(h);
  calls_.push_back({op, found == handles_.end() ? std::string() : found->second, 0, false});
  if (found == handles_.end()) kernel_.SetLastError(6);  // ERROR_INVALID_HANDLE
  return found;
}

std::uint32_t FakeMutexes::WaitForSingleObject(Handle h, std::uint32_t /*ms*/) {
  const auto found = Find(h, "wait");
  if (found == handles_.end()) return WAIT_FAILED;
  MutexTable::Name& mutex = table_.names_[found->second];
  // Ownership belongs to the process, not the handle, so a wait through a second handle nests as
  // well; two waits need two releases.
  if (mutex.owner == this) {
    ++mutex.recursion;
    return WAIT_OBJECT_0;
  }
  if (mutex.owner != nullptr) return WAIT_TIMEOUT;
  mutex.owner = this;
  mutex.recursion = 1;
  // Reads and clears the flag in one step, so one wait reports the abandonment and later ones do
  // not.
  return std::exchange(mutex.abandoned, false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool FakeMutexes::ReleaseMutex(Handle h) {
  const auto found = Find(h, "release");
  if (found == handles_.end()) return false;
  MutexTable::Name& mutex = table_.names_[found->second];
  if (mutex.owner != this) {
    kernel_.SetLastError(288);  // ERROR_NOT_OWNER
    return false;
  }
  if (--mutex.recursion == 0) mutex.owner = nullptr;
  return true;
}

bool FakeMutexes::CloseHandle(Handle h) {
  const auto found = Find(h, "close");
  if (found == handles_.end()) return false;
  auto name = table_.names_.find(found->second);
  if (--name->second.handles == 0) table_.names_.erase(name);
  handles_.erase(found);
  return true;
}

void FakeMutexes::ExitProcess() {
  // Goes through the whole table, not the handles, since a process can still own a name after
  // closing its handle to it. The mark outlives this call only where another process keeps the
  // name alive; otherwise the loop below erases the entry.
  for (auto& [name, mutex] : table_.names_) {
    if (mutex.owner != this) continue;
    mutex.owner = nullptr;
    mutex.recursion = 0;
    mutex.abandoned = true;
  }
  while (!handles_.empty()) {
    const auto h = handles_.begin();
    auto name = table_.names_.find(h->second);
    if (--name->second.handles == 0) table_.names_.erase(name);
    handles_.erase(h);
  }
}
