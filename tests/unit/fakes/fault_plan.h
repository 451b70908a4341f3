// Platform calls that fail on a chosen call: wrappers that stand between the program and
// the in-memory fakes, count every call per operation, and make the nth one fail in the
// way the plan says. The fakes behind them keep the state (files, keys, marker names, who
// may change what) and count the handles still open; every failure a test asks for goes
// through a plan.
//
//   FaultPlan plan(kernel);
//   plan.Add({Call::WriteFile, 2, Fault::Refuse, ERROR_DISK_FULL});
//   FaultyFiles files(realFakeFiles, plan);
//   OsBinding bind(Os{&kernel, &files, ...});
//
// Counts and the record of fired faults are shared by all threads.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/os.h"

enum class Call {
  GetFileAttributes,
  CreateDirectory,
  RemoveDirectory,
  CreateFile,
  WriteFile,
  FlushFile,
  CloseFile,
  DeleteFile,
  MoveFile,
  FindResource,
  SizeofResource,
  LoadResource,
  LockResource,
  CreateMutex,
  OpenMutex,
  WaitMutex,
  ReleaseMutex,
  CloseMutex,
  GetFolderPath,
  ShellExecute,
  ShellExecuteEx,
  GetModuleFileName,
  GetCurrentDirectory,
  RegOpenKey,
  RegCreateKey,
  RegQueryValue,
  RegSetValue,
  RegCloseKey,
};

const char* CallName(Call call);

enum class Fault {
  // Fails without acting. Kernel calls give their failure value and set `code` as the
  // last error (0: they set none, and the thread keeps what it had); registry calls
  // return `code`; ShellExecuteA returns `code` as its result (32 or less); the wide path
  // queries give an empty path. A closing call (CloseHandle, RegCloseKey) still closes,
  // then reports the failure: a handle whose close fails is gone on the system all the
  // same.
  Refuse,
  // WriteFile: half the bytes go in, and the call reports success with that count,
  // leaving `code` as the last error when it is not 0.
  ShortWrite,
  // WriteFile: as ShortWrite, but no byte goes in.
  NothingWritten,
  // RegQueryValueExA or W: the value is read, but comes back as REG_BINARY.
  WrongType,
  // Throws std::bad_alloc before acting, as a failed allocation below the call would.
  Throws,
};

struct PlannedFault {
  Call call;
  int nth;  // from 1, counting every call of that operation on any thread
  Fault fault;
  std::uint32_t code = 0;
};

// The `times` renames (MoveFile calls) from the `first` on, refused with `code`, as while
// another program holds the file they would replace.
std::vector<PlannedFault> RenamesRefused(int first, int times, std::uint32_t code);

// A name for test cases: "WriteFile2_DiskFull", "RegQueryValue1_WrongType",
// "ShellExecute1_Result32", joined by "_And_"; "NoFault" for none.
std::string FaultsName(const std::vector<PlannedFault>& faults);

// A fault that struck: which one, and what the call was about (a path or a name).
struct FiredFault {
  PlannedFault planned;
  std::string subject;
};

class FaultPlan {
 public:
  // Last errors are set through `kernel`, which must keep them per thread when a worker
  // calls in (FakeThreadKernel does).
  explicit FaultPlan(KernelApi& kernel) : kernel_(kernel) {}

  void Add(const PlannedFault& fault);

  // Counts a call of `call` about `subject`; the fault planned for it, if any. A planned
  // Throws is thrown from here.
  std::optional<PlannedFault> Next(Call call, const std::string& subject);
  // A kernel call's failure: sets the fault's code as the last error (none for 0) and
  // gives the call's failure value.
  template <class T>
  T Fail(const PlannedFault& fault, T failure) {
    if (fault.code != 0) kernel_.SetLastError(fault.code);
    return failure;
  }

  int Count(Call call);
  std::vector<FiredFault> Fired();
  bool AllFired();  // every planned fault has struck

 private:
  KernelApi& kernel_;
  std::mutex mutex_;
  std::vector<PlannedFault> planned_;
  std::map<Call, int> counts_;
  std::vector<FiredFault> fired_;
};

class FaultyFiles : public FileSystemApi {
 public:
  FaultyFiles(FileSystemApi& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  std::uint32_t GetFileAttributesA(const std::string& path) override;
  bool CreateDirectoryA(const std::string& path) override;
  bool RemoveDirectoryA(const std::string& path) override;
  Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override;
  bool WriteFile(Handle file, const void* data, std::uint32_t size,
                 std::uint32_t* written) override;
  bool FlushFileBuffers(Handle file) override;
  bool CloseHandle(Handle h) override;
  bool DeleteFileA(const std::string& path) override;
  bool MoveFileExA(const std::string& existing, const std::string& newName,
                   std::uint32_t flags) override;

 private:
  std::string PathOf(Handle h);

  FileSystemApi& inner_;
  FaultPlan& plan_;
  std::mutex mutex_;
  std::map<Handle, std::string> paths_;  // what each open handle stands for
};

class FaultyResources : public ResourceApi {
 public:
  FaultyResources(ResourceApi& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  Handle FindResourceA(const std::string& name) override;
  std::uint32_t SizeofResource(Handle resource) override;
  Handle LoadResource(Handle resource) override;
  const void* LockResource(Handle loaded) override;

 private:
  ResourceApi& inner_;
  FaultPlan& plan_;
};

class FaultyMutexes : public MutexApi {
 public:
  FaultyMutexes(MutexApi& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  Handle CreateMutexA(const std::string& name) override;
  Handle OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) override;
  std::uint32_t WaitForSingleObject(Handle h, std::uint32_t ms) override;
  bool ReleaseMutex(Handle h) override;
  bool CloseHandle(Handle h) override;

 private:
  MutexApi& inner_;
  FaultPlan& plan_;
};

class FaultyShell : public ShellApi {
 public:
  FaultyShell(ShellApi& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  bool SHGetSpecialFolderPathA(char* buffer, int csidl, bool create) override;
  std::intptr_t ShellExecuteA(Handle owner, const std::string& verb, const std::string& file,
                              const std::string& parameters, const std::string& directory,
                              int show) override;
  bool ShellExecuteExW(Handle owner, const std::wstring& verb, const std::wstring& file,
                       const std::wstring& parameters, const std::wstring& directory,
                       int show) override;
  int MessageBoxA(const std::string& text, const std::string& caption,
                  std::uint32_t flags) override;

 private:
  ShellApi& inner_;
  FaultPlan& plan_;
};

class FaultyProcess : public ProcessApi {
 public:
  FaultyProcess(ProcessApi& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  std::wstring GetModuleFileNameW() override;
  std::wstring GetCurrentDirectoryW() override;

 private:
  ProcessApi& inner_;
  FaultPlan& plan_;
};

class FaultyRegistry : public RegistryStore {
 public:
  FaultyRegistry(RegistryStore& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  long RegOpenKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                     Handle* result) override;
  long RegCreateKeyExA(Handle root, const std::string& subKey, std::uint32_t access,
                       Handle* result) override;
  long RegQueryValueExA(Handle key, const std::string& name, std::uint32_t* type,
                        std::string* data) override;
  long RegQueryValueExW(Handle key, const std::wstring& name, std::uint32_t* type,
                        std::string* data) override;
  long RegSetValueExA(Handle key, const std::string& name, std::uint32_t type, const void* data,
                      std::uint32_t size) override;
  long RegCloseKey(Handle key) override;

 private:
  // Either query, through one count.
  template <class Inner>
  long Query(const std::string& name, std::uint32_t* type, Inner inner) {
    const auto f = plan_.Next(Call::RegQueryValue, name);
    if (!f) return inner();
    if (f->fault == Fault::WrongType) {
      const long rc = inner();
      if (rc == ERROR_SUCCESS) *type = REG_BINARY;
      return rc;
    }
    return static_cast<long>(f->code);
  }

  RegistryStore& inner_;
  FaultPlan& plan_;
};
