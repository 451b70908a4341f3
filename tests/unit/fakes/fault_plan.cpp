/*
 * Makes chosen platform calls fail, and builds readable names for lists of such faults. Each
 * wrapper method except MessageBoxA first asks the shared FaultPlan, which counts the call and
 * hands back the fault due, if there is one; otherwise the inner object answers. Most wrappers
 * turn a fault into their failure value through Fail, which also sets the last error, while the
 * registry calls and ShellExecuteA return the fault's code itself. The plan and FaultyFiles each
 * guard their own state with a mutex, and neither holds it while an inner object runs.
 */
#include "fakes/fault_plan.h"

#include <new>

#include "fakes/code_page.h"
#include "fakes/error_codes.h"
#include "runtime/winconst.h"

const char* CallName(Call call) {
  // Indexed by the enum's value, so the names must stand in the order of Call. The assertion below
  // compares only the number of entries: two swapped names would still compile.
  static const char* const names[] = {
      "GetFileAttributes", "CreateDirectory",   "RemoveDirectory",     "CreateFile",
      "WriteFile",         "FlushFile",         "CloseFile",           "DeleteFile",
      "MoveFile",          "FindResource",      "SizeofResource",      "LoadResource",
      "LockResource",      "CreateMutex",       "OpenMutex",           "WaitMutex",
      "ReleaseMutex",      "CloseMutex",        "GetFolderPath",       "ShellExecute",
      "ShellExecuteEx",    "GetModuleFileName", "GetCurrentDirectory", "RegOpenKey",
      "RegCreateKey",      "RegQueryValue",     "RegSetValue",         "RegCloseKey",
  };
  // Takes RegCloseKey as the last enumerator; a call added after it would escape the check and
  // read past the table.
  static_assert(sizeof names / sizeof names[0] == static_cast<int>(Call::RegCloseKey) + 1,
                "a name for every call");
  return names[static_cast<int>(call)];
}

namespace {

std::string CodeName(std::uint32_t code) {
  switch (code) {
    case 0:
      return "NoCode";
    case ERROR_FILE_NOT_FOUND:
      return "NotFound";
    case ERROR_PATH_NOT_FOUND:
      return "PathNotFound";
    case ERROR_ACCESS_DENIED:
      return "AccessDenied";
    case kErrorInvalidHandle:
      return "InvalidHandle";
    case kErrorNotEnoughMemory:
      return "OutOfMemory";
    case ERROR_WRITE_FAULT:
      return "WriteFault";
    case ERROR_SHARING_VIOLATION:
      return "SharingViolation";
    case ERROR_DISK_FULL:
      return "DiskFull";
    case ERROR_ALREADY_EXISTS:
      return "AlreadyExists";
    case ERROR_RESOURCE_NAME_NOT_FOUND:
      return "NoSuchResource";
    case ERROR_CANCELLED:
      return "Cancelled";
    case kUnrelatedCode:
      return "StrayCode";
    default:
      // A code without a name of its own keeps its number: 1234 becomes "Code1234".
      return "Code" + std::to_string(code);
  }
}

// A wide path as a fault's subject: ASCII as it is, anything else as "?".
std::string Narrow(const std::wstring& text) {
  std::string narrow;
  // Gives one character for each wchar_t, so the length stays the same.
  for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

// ShellExecuteA's code is its result, not an error code.
std::string CodeName(const PlannedFault& f) {
  // A planned 5 is "Result5" here, where any other call would show it as "AccessDenied".
  if (f.call == Call::ShellExecute) return "Result" + std::to_string(f.code);
  return CodeName(f.code);
}

}  // namespace

std::vector<PlannedFault> RenamesRefused(int first, int times, std::uint32_t code) {
  std::vector<PlannedFault> faults;
  // Each fault strikes a single call, so a run needs one entry per call: first 2 and times 3 plan
  // calls 2, 3 and 4. With times 0 the list is empty.
  for (int nth = first; nth < first + times; ++nth)
    faults.push_back({Call::MoveFile, nth, Fault::Refuse, code});
  return faults;
}

std::string FaultsName(const std::vector<PlannedFault>& faults) {
  std::string name;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    const PlannedFault& f = faults[i];
    // A run of the same fault on one call after another is named by its first and last.
    std::size_t last = i;
    // Compares neighbours in list order only. MoveFile 1, 2, 3, all refused with access denied,
    // become "MoveFile1to3_AccessDenied"; listed as 3, 2, 1 they get three separate names.
    while (last + 1 < faults.size() && faults[last + 1].call == f.call &&
           faults[last + 1].nth == faults[last].nth + 1 && faults[last + 1].fault == f.fault &&
           faults[last + 1].code == f.code)
      ++last;
    if (!name.empty()) name += "_And_";
    name += CallName(f.call) + std::to_string(f.nth);
    if (last != i) name += "to" + std::to_string(faults[last].nth);
    name += "_";
    // Skips the rest of the run once the loop adds one. `f` still refers to the run's first fault,
    // whose kind and code all of them share.
    i = last;
    switch (f.fault) {
      case Fault::Refuse:
        name += CodeName(f);
        break;
      case Fault::ShortWrite:
        // Without a code the name ends at the kind, as in "WriteFile1_ShortWrite"; with disk full
        // it goes on to "WriteFile1_ShortWrite_DiskFull".
        name += "ShortWrite" + (f.code ? "_" + CodeName(f) : "");
        break;
      case Fault::NothingWritten:
        name += "NothingWritten" + (f.code ? "_" + CodeName(f) : "");
        break;
      case Fault::WrongType:
        name += "WrongType";
        break;
      case Fault::Throws:
        name += "Throws";
        break;
    }
  }
  return name.empty() ? "NoFault" : name;
}

// ---------------------------------------------------------------- FaultPlan

void FaultPlan::Add(const PlannedFault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Calls are counted from the plan's creation, not from this point: a fault for call 2 added
  // after two such calls never strikes.
  planned_.push_back(fault);
}

std::optional<PlannedFault> FaultPlan::Next(Call call, const std::string& subject) {
  std::optional<PlannedFault> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing entry starts at 0, so the first call is number 1. Failed calls count too: with
    // faults on calls 1 and 2, a single retry fails as well.
    const int n = ++counts_[call];
    for (const PlannedFault& fault : planned_) {
      if (fault.call != call || fault.nth != n) continue;
      // The first match ends the search. A second fault planned for the same call and number never
      // strikes, and AllFired then stays false.
      fired_.push_back({fault, subject});
      due = fault;
      break;
    }
  }
  // Thrown only after the fault is on record, so Fired and AllFired include it although the caller
  // gets nothing back.
  if (due && due->fault == Fault::Throws) throw std::bad_alloc();
  return due;
}

int FaultPlan::Count(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Gives 0 for a call not made so far, adding an empty entry to the map, which is why the method
  // is not const.
  return counts_[call];
}

std::vector<FiredFault> FaultPlan::Fired() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so a test can walk through it while a worker still makes
  // calls.
  return fired_;
}

bool FaultPlan::AllFired() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Comparing sizes is enough because the count passes each number once, so no planned entry can
  // fire twice. An empty plan counts as all fired.
  return fired_.size() == planned_.size();
}

// ---------------------------------------------------------------- FaultyFiles

std::string FaultyFiles::PathOf(Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = paths_.find(h);
  // A handle that was not opened through this wrapper, or is already closed, gives an empty
  // subject; the fault strikes all the same.
  return found == paths_.end() ? std::string() : found->second;
}

std::uint32_t FaultyFiles::GetFileAttributesA(const std::string& path) {
  // The kind of fault is not looked at here or in most wrappers: apart from Throws, which never
  // gets this far, any kind acts as Refuse.
  if (const auto f = plan_.Next(Call::GetFileAttributes, path))
    return plan_.Fail(*f, INVALID_FILE_ATTRIBUTES);
  return inner_.GetFileAttributesA(path);
}

bool FaultyFiles::CreateDirectoryA(const std::string& path) {
  if (const auto f = plan_.Next(Call::CreateDirectory, path)) return plan_.Fail(*f, false);
  return inner_.CreateDirectoryA(path);
}

bool FaultyFiles::RemoveDirectoryA(const std::string& path) {
  if (const auto f = plan_.Next(Call::RemoveDirectory, path)) return plan_.Fail(*f, false);
  return inner_.RemoveDirectoryA(path);
}

Handle FaultyFiles::CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition, std::uint32_t flags) {
  if (const auto f = plan_.Next(Call::CreateFile, path)) return plan_.Fail(*f, kInvalidHandleValue);
  const Handle h = inner_.CreateFileA(path, access, share, disposition, flags);
  if (h != kInvalidHandleValue) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assigns rather than inserts, so a handle value used again stands for the newer path.
    paths_[h] = path;
  }
  return h;
}

bool FaultyFiles::WriteFile(Handle file, const void* data, std::uint32_t size,
                            std::uint32_t* written) {
  const auto f = plan_.Next(Call::WriteFile, PathOf(file));
  if (!f) return inner_.WriteFile(file, data, size, written);
  if (f->fault == Fault::Refuse) {
    // The count is cleared because the inner file, which would otherwise fill it in, is not
    // called.
    if (written) *written = 0;
    return plan_.Fail(*f, false);
  }
  // Rounds down: of 7 bytes 3 go in, of 1 byte none.
  const std::uint32_t part = f->fault == Fault::ShortWrite ? size / 2 : 0;
  // The inner file is called even for 0 bytes, so it fills in `written` and can still turn the
  // handle down. In that case its own failure stands and the planned code is not set.
  if (!inner_.WriteFile(file, data, part, written)) return false;
  // Passes true as the "failure" value: the caller sees success and must compare the count to
  // notice the missing bytes.
  return plan_.Fail(*f, true);
}

bool FaultyFiles::FlushFileBuffers(Handle file) {
  if (const auto f = plan_.Next(Call::FlushFile, PathOf(file))) return plan_.Fail(*f, false);
  return inner_.FlushFileBuffers(file);
}

bool FaultyFiles::CloseHandle(Handle h) {
  // The path has to be looked up before the close, which erases it. A planned Throws leaves from
  // this line, so the handle then stays open.
  const auto f = plan_.Next(Call::CloseFile, PathOf(h));
  const bool closed = inner_.CloseHandle(h);
  if (closed) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.erase(h);
  }
  // Comes after the inner close, so a planned code other than 0 replaces any last error that close
  // left behind.
  return f ? plan_.Fail(*f, false) : closed;
}

bool FaultyFiles::DeleteFileA(const std::string& path) {
  if (const auto f = plan_.Next(Call::DeleteFile, path)) return plan_.Fail(*f, false);
  return inner_.DeleteFileA(path);
}

bool FaultyFiles::MoveFileExA(const std::string& existing, const std::string& newName,
                              std::uint32_t flags) {
  // The fault's subject is the target of the rename, not the file being moved.
  if (const auto f = plan_.Next(Call::MoveFile, newName)) return plan_.Fail(*f, false);
  return inner_.MoveFileExA(existing, newName, flags);
}

// ---------------------------------------------------------------- FaultyResources

Handle FaultyResources::FindResourceA(const std::string& name) {
  if (const auto f = plan_.Next(Call::FindResource, name)) return plan_.Fail(*f, kNoHandle);
  return inner_.FindResourceA(name);
}

std::uint32_t FaultyResources::SizeofResource(Handle resource) {
  // Only a handle is known from here on, not the resource's name, so the subject stays empty in
  // this and the next two calls.
  if (const auto f = plan_.Next(Call::SizeofResource, std::string()))
    return plan_.Fail(*f, std::uint32_t{0});
  return inner_.SizeofResource(resource);
}

Handle FaultyResources::LoadResource(Handle resource) {
  if (const auto f = plan_.Next(Call::LoadResource, std::string()))
    return plan_.Fail(*f, kNoHandle);
  return inner_.LoadResource(resource);
}

const void* FaultyResources::LockResource(Handle loaded) {
  if (const auto f = plan_.Next(Call::LockResource, std::string()))
    return plan_.Fail<const void*>(*f, nullptr);
  return inner_.LockResource(loaded);
}

// ---------------------------------------------------------------- FaultyMutexes

Handle FaultyMutexes::CreateMutexA(const std::string& name) {
  if (const auto f = plan_.Next(Call::CreateMutex, name)) return plan_.Fail(*f, kNoHandle);
  return inner_.CreateMutexA(name);
}

Handle FaultyMutexes::OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) {
  if (const auto f = plan_.Next(Call::OpenMutex, name)) return plan_.Fail(*f, kNoHandle);
  return inner_.OpenMutexA(access, inherit, name);
}

std::uint32_t FaultyMutexes::WaitForSingleObject(Handle h, std::uint32_t ms) {
  // A refused wait returns at once, whatever `ms` is, and the inner mutex is not taken.
  if (const auto f = plan_.Next(Call::WaitMutex, std::string())) return plan_.Fail(*f, WAIT_FAILED);
  return inner_.WaitForSingleObject(h, ms);
}

bool FaultyMutexes::ReleaseMutex(Handle h) {
  // The inner mutex is not told of a refused release, so it remains held.
  if (const auto f = plan_.Next(Call::ReleaseMutex, std::string())) return plan_.Fail(*f, false);
  return inner_.ReleaseMutex(h);
}

bool FaultyMutexes::CloseHandle(Handle h) {
  // Counted as CloseMutex, apart from the CloseFile count of FaultyFiles. The inner handle is
  // closed before the fault is reported, here too.
  const auto f = plan_.Next(Call::CloseMutex, std::string());
  const bool closed = inner_.CloseHandle(h);
  return f ? plan_.Fail(*f, false) : closed;
}

// ---------------------------------------------------------------- FaultyShell

bool FaultyShell::SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) {
  // On a refusal the buffer is left as the caller passed it, without a terminator written.
  if (const auto f = plan_.Next(Call::GetFolderPath, std::string())) return plan_.Fail(*f, false);
  return inner_.SHGetSpecialFolderPathA(buffer, csidl, create);
}

std::intptr_t FaultyShell::ShellExecuteA(Handle owner, const std::string& verb,
                                         const std::string& file, const std::string& parameters,
                                         const std::string& directory, int show) {
  // Bypasses Fail, so the last error stays as it was. The inner shell hears nothing: with
  // FakeShell behind this, `executeCalls` gains no entry and `onExecute` does not run.
  if (const auto f = plan_.Next(Call::ShellExecute, verb + " " + file))
    return static_cast<std::intptr_t>(f->code);
  return inner_.ShellExecuteA(owner, verb, file, parameters, directory, show);
}

bool FaultyShell::ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                                  const std::wstring& parameters, const std::wstring& directory,
                                  int show) {
  if (const auto f = plan_.Next(Call::ShellExecuteEx, Narrow(verb) + " " + Narrow(file)))
    return plan_.Fail(*f, false);
  return inner_.ShellExecuteExW(owner, verb, file, parameters, directory, show);
}

int FaultyShell::MessageBoxA(const std::string& text, const std::string& caption,
                             std::uint32_t flags) {
  // Call has no entry for message boxes, so they are neither counted nor made to fail.
  return inner_.MessageBoxA(text, caption, flags);
}

// ---------------------------------------------------------------- FaultyProcess

std::wstring FaultyProcess::GetModuleFileNameW() {
  if (const auto f = plan_.Next(Call::GetModuleFileName, std::string()))
    return plan_.Fail(*f, std::wstring());
  return inner_.GetModuleFileNameW();
}

std::wstring FaultyProcess::GetCurrentDirectoryW() {
  if (const auto f = plan_.Next(Call::GetCurrentDirectory, std::string()))
    return plan_.Fail(*f, std::wstring());
  return inner_.GetCurrentDirectoryW();
}

// ---------------------------------------------------------------- FaultyRegistry

long FaultyRegistry::RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                   Handle* result) {
  // The code is the return value and the last error is left alone. A refusal needs a code other
  // than 0, since 0 is ERROR_SUCCESS and would report an opened key with no handle.
  if (const auto f = plan_.Next(Call::RegOpenKey, subKey)) {
    *result = kNoHandle;
    return static_cast<long>(f->code);
  }
  return inner_.RegOpenKeyExA(root, subKey, access, result);
}

long FaultyRegistry::RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                                     Handle* result) {
  if (const auto f = plan_.Next(Call::RegCreateKey, subKey)) {
    *result = kNoHandle;
    return static_cast<long>(f->code);
  }
  return inner_.RegCreateKeyExA(root, subKey, access, result);
}

long FaultyRegistry::RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                                      std::string* data) {
  // Query runs the lambda when no fault is due or for WrongType. A refused query therefore leaves
  // `type` and `data` untouched.
  return Query(name, type, [&] { return inner_.RegQueryValueExA(key, name, type, data); });
}

long FaultyRegistry::RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                                      std::string* data) {
  // Shares its count with the narrow query: one call of each makes numbers 1 and 2 of
  // RegQueryValue.
  return Query(AsciiName(name), type,
               [&] { return inner_.RegQueryValueExW(key, name, type, data); });
}

long FaultyRegistry::RegSetValueExA(Handle key, const std::string& name, std::uint32_t type,
                                    const void* data, std::uint32_t size) {
  // A refused write does not reach the inner store, so the value there stays as it was.
  if (const auto f = plan_.Next(Call::RegSetValue, name)) return static_cast<long>(f->code);
  return inner_.RegSetValueExA(key, name, type, data, size);
}

long FaultyRegistry::RegCloseKey(Handle key) {
  const auto f = plan_.Next(Call::RegCloseKey, std::string());
  // Closes the key before any fault is reported; the planned code then takes the place of the
  // inner result.
  const long rc = inner_.RegCloseKey(key);
  return f ? static_cast<long>(f->code) : rc;
}
