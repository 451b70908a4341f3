// One install of this plugin at a time: every setup of it takes this lock on Next and
// holds it until its process ends, so that two setups never put their files in place
// side by side and the registration at Finish is covered too.
#pragma once
#include <cstdint>

#include "runtime/os.h"

class TInstallLock {
 public:
  enum TResult { ltTaken, ltHeld, ltFailed };

  TInstallLock() = default;
  ~TInstallLock() { Release(); }
  TInstallLock(const TInstallLock&) = delete;
  TInstallLock& operator=(const TInstallLock&) = delete;

  // Takes the lock unless another setup holds it; taking it again changes nothing. On
  // ltFailed, `code` tells why (0: the system gave no code). The calling thread owns the
  // lock, so it must be the thread that lives as long as the process: the main thread.
  TResult Take(std::uint32_t& code);
  // Gives it back, if it is held: for a setup that will not install after all.
  void Release();
  bool Taken() const { return session_ != kNoHandle; }

 private:
  Handle session_ = kNoHandle;  // this session's: always
  Handle machine_ = kNoHandle;  // the machine's: where this account may open it
};
