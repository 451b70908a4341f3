// Named mutexes shared by several simulated processes. The table holds the names; each
// process (FakeMutexes) holds its own handles into it and reports errors through its own
// kernel. A name lives while some process has a handle to it. A name may be created
// under an account that other accounts may not open. A process owns a mutex once its wait
// says so, until it releases it; one that ends owning it leaves it abandoned, and the next
// wait takes it with WAIT_ABANDONED. Each simulated process stands for its main thread.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "runtime/os.h"

class FakeMutexes;

class MutexTable {
 public:
  bool Exists(const std::string& name) const { return names_.count(name) != 0; }
  int HandleCount(const std::string& name) const;
  bool Owned(const std::string& name) const;

 private:
  friend class FakeMutexes;
  struct Name {
    std::string account;
    int handles = 0;
    const FakeMutexes* owner = nullptr;
    int recursion = 0;
    bool abandoned = false;
  };
  std::map<std::string, Name> names_;  // names are case-sensitive, as the system's are
};

class FakeMutexes : public MutexApi {
 public:
  FakeMutexes(MutexTable& table, KernelApi& kernel, std::string account = "user")
      : table_(table), kernel_(kernel), account_(std::move(account)) {}
  ~FakeMutexes() override { ExitProcess(); }

  Handle CreateMutexA(const std::string& name) override;
  Handle OpenMutexA(std::uint32_t access, bool inherit, const std::string& name) override;
  // Never blocks: a mutex that another process owns gives WAIT_TIMEOUT whatever `ms`.
  std::uint32_t WaitForSingleObject(Handle h, std::uint32_t ms) override;
  bool ReleaseMutex(Handle h) override;
  bool CloseHandle(Handle h) override;

  // The system closes whatever the process still holds when it ends, and abandons what it
  // still owns: the same whether it ended or was killed.
  void ExitProcess();

  struct Call {
    std::string op;  // "create", "open", "wait", "release", "close"
    std::string name;
    std::uint32_t access = 0;
    bool inherit = false;
  };
  const std::vector<Call>& Calls() const { return calls_; }
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

 private:
  Handle NewHandle(const std::string& name);
  // The handle's entry, the call recorded; end() with ERROR_INVALID_HANDLE set if unknown.
  std::map<Handle, std::string>::iterator Find(Handle h, const char* op);

  MutexTable& table_;
  KernelApi& kernel_;
  std::string account_;
  std::map<Handle, std::string> handles_;
  Handle next_ = 0x100;
  std::vector<Call> calls_;
};
