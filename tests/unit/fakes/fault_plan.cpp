#include "fakes/fault_plan.h"

#include <algorithm>
#include <new>

#include "runtime/winconst.h"

const char* CallName(Call call) {
  static const char* const names[] = {
      "GetFileAttributes", "CreateDirectory", "RemoveDirectory", "CreateFile",     "WriteFile",
      "CloseFile",         "DeleteFile",      "FindResource",    "SizeofResource", "LoadResource",
      "LockResource",      "CreateMutex",     "OpenMutex",       "CloseMutex",     "GetFolderPath",
      "ShellExecute",      "RegOpenKey",      "RegCreateKey",    "RegQueryValue",  "RegSetValue",
      "RegCloseKey",
  };
  static_assert(sizeof names / sizeof names[0] == static_cast<int>(Call::RegCloseKey) + 1,
                "a name for every call");
  return names[static_cast<int>(call)];
}

// ---------------------------------------------------------------- FaultPlan

void FaultPlan::Add(const PlannedFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  planned_.push_back(fault);
}

std::optional<PlannedFault> FaultPlan::Next(Call call, const std::string& subject) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int n = ++counts_[call];
  for (const PlannedFault& fault : planned_) {
    if (fault.call != call || fault.nth != n) continue;
    fired_.push_back({fault, subject});
    return fault;
  }
  return std::nullopt;
}

void FaultPlan::SetLastError(std::uint32_t code) {
  if (code != 0) kernel_.SetLastError(code);
}

int FaultPlan::Count(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[call];
}

std::vector<FiredFault> FaultPlan::Fired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_;
}

bool FaultPlan::AllFired() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fired_.size() == planned_.size();
}

namespace {

[[noreturn]] void ThrowOutOfMemory() { throw std::bad_alloc(); }

}  // namespace

// ---------------------------------------------------------------- FaultyFiles

std::string FaultyFiles::PathOf(Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = paths_.find(h);
  return found == paths_.end() ? std::string() : found->second;
}

std::uint32_t FaultyFiles::GetFileAttributesA(const std::string& path) {
  if (const auto f = plan_.Next(Call::GetFileAttributes, path)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return INVALID_FILE_ATTRIBUTES;
  }
  return inner_.GetFileAttributesA(path);
}

bool FaultyFiles::CreateDirectoryA(const std::string& path) {
  if (const auto f = plan_.Next(Call::CreateDirectory, path)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return false;
  }
  return inner_.CreateDirectoryA(path);
}

bool FaultyFiles::RemoveDirectoryA(const std::string& path) {
  if (const auto f = plan_.Next(Call::RemoveDirectory, path)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return false;
  }
  return inner_.RemoveDirectoryA(path);
}

Handle FaultyFiles::CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition, std::uint32_t flags) {
  if (const auto f = plan_.Next(Call::CreateFile, path)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return kInvalidHandleValue;
  }
  const Handle h = inner_.CreateFileA(path, access, share, disposition, flags);
  if (h != kInvalidHandleValue) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_[h] = path;
  }
  return h;
}

bool FaultyFiles::WriteFile(Handle file, const void* data, std::uint32_t size,
                            std::uint32_t* written) {
  if (const auto f = plan_.Next(Call::WriteFile, PathOf(file))) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    if (f->fault == Fault::ShortWrite) {
      if (!inner_.WriteFile(file, data, size / 2, written)) return false;
      plan_.SetLastError(f->code);
      return true;
    }
    if (written) *written = 0;
    plan_.SetLastError(f->code);
    return false;
  }
  return inner_.WriteFile(file, data, size, written);
}

bool FaultyFiles::CloseHandle(Handle h) {
  const std::string path = PathOf(h);
  const auto f = plan_.Next(Call::CloseFile, path);
  if (f && f->fault == Fault::Throws) ThrowOutOfMemory();
  const bool closed = inner_.CloseHandle(h);
  if (closed) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(h);
  }
  if (!f) return closed;
  plan_.SetLastError(f->code);
  return false;
}

bool FaultyFiles::DeleteFileA(const std::string& path) {
  if (const auto f = plan_.Next(Call::DeleteFile, path)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return false;
  }
  return inner_.DeleteFileA(path);
}

// ---------------------------------------------------------------- FaultyResources

Handle FaultyResources::FindResourceA(const std::string& name) {
  if (const auto f = plan_.Next(Call::FindResource, name)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return kNoHandle;
  }
  return inner_.FindResourceA(name);
}

std::uint32_t FaultyResources::SizeofResource(Handle resource) {
  if (const auto f = plan_.Next(Call::SizeofResource, std::string())) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return 0;
  }
  return inner_.SizeofResource(resource);
}

Handle FaultyResources::LoadResource(Handle resource) {
  if (const auto f = plan_.Next(Call::LoadResource, std::string())) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return kNoHandle;
  }
  return inner_.LoadResource(resource);
}

const void* FaultyResources::LockResource(Handle loaded) {
  if (const auto f = plan_.Next(Call::LockResource, std::string())) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return nullptr;
  }
  return inner_.LockResource(loaded);
}

// ---------------------------------------------------------------- FaultyMutexes

Handle FaultyMutexes::CreateMutexA(const std::string& name) {
  if (const auto f = plan_.Next(Call::CreateMutex, name)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return kNoHandle;
  }
  return inner_.CreateMutexA(name);
}

Handle FaultyMutexes::OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) {
  if (const auto f = plan_.Next(Call::OpenMutex, name)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return kNoHandle;
  }
  return inner_.OpenMutexA(access, inherit, name);
}

bool FaultyMutexes::CloseHandle(Handle h) {
  const auto f = plan_.Next(Call::CloseMutex, std::string());
  if (f && f->fault == Fault::Throws) ThrowOutOfMemory();
  const bool closed = inner_.CloseHandle(h);
  if (!f) return closed;
  plan_.SetLastError(f->code);
  return false;
}

// ---------------------------------------------------------------- FaultyShell

bool FaultyShell::SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) {
  if (const auto f = plan_.Next(Call::GetFolderPath, std::string())) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    plan_.SetLastError(f->code);
    return false;
  }
  return inner_.SHGetSpecialFolderPathA(buffer, csidl, create);
}

std::intptr_t FaultyShell::ShellExecuteA(Handle owner, const std::string& verb,
                                         const std::string& file, const std::string& parameters,
                                         const std::string& directory, int show) {
  if (const auto f = plan_.Next(Call::ShellExecute, verb + " " + file)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    return static_cast<std::intptr_t>(f->code);
  }
  return inner_.ShellExecuteA(owner, verb, file, parameters, directory, show);
}

// ---------------------------------------------------------------- FaultyRegistry

long FaultyRegistry::RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                   Handle* result) {
  if (const auto f = plan_.Next(Call::RegOpenKey, subKey)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    *result = kNoHandle;
    return static_cast<long>(f->code);
  }
  return inner_.RegOpenKeyExA(root, subKey, access, result);
}

long FaultyRegistry::RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                     Handle* result) {
  if (const auto f = plan_.Next(Call::RegCreateKey, subKey)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    *result = kNoHandle;
    return static_cast<long>(f->code);
  }
  return inner_.RegCreateKeyExA(root, subKey, access, result);
}

long FaultyRegistry::RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                                      std::string* data) {
  const auto f = plan_.Next(Call::RegQueryValue, name);
  if (!f) return inner_.RegQueryValueExA(key, name, type, data);
  if (f->fault == Fault::Throws) ThrowOutOfMemory();
  if (f->fault == Fault::WrongType) {
    const long rc = inner_.RegQueryValueExA(key, name, type, data);
    if (rc == ERROR_SUCCESS) *type = REG_BINARY;
    return rc;
  }
  return static_cast<long>(f->code);
}

long FaultyRegistry::RegSetValueExA(Handle key, const std::string& name, std::uint32_t type,
                                    const void* data, std::uint32_t size) {
  if (const auto f = plan_.Next(Call::RegSetValue, name)) {
    if (f->fault == Fault::Throws) ThrowOutOfMemory();
    return static_cast<long>(f->code);
  }
  return inner_.RegSetValueExA(key, name, type, data, size);
}

long FaultyRegistry::RegCloseKey(Handle key) {
  const auto f = plan_.Next(Call::RegCloseKey, std::string());
  if (f && f->fault == Fault::Throws) ThrowOutOfMemory();
  const long rc = inner_.RegCloseKey(key);
  return f ? static_cast<long>(f->code) : rc;
}
