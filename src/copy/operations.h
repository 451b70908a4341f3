// The copy worker: writes every payload resource into its target file on a thread of its
// own, reporting progress and failures to the main thread.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/classes.h"
#include "runtime/thread.h"

// Outcome of a run, in FStatus.
constexpr std::int32_t osDone = 0;
constexpr std::int32_t osCancelled = 1;
constexpr std::int32_t osFailed = 2;
constexpr std::int32_t osRunning = 3;

// The code of a damaged setup: a payload's bytes differ from the digest the build recorded.
// The customer bit keeps it apart from every system code; the window has its own text.
constexpr std::uint32_t kErrorSetupDamaged = 0x20000001u;

using TCopyProgressEvent = std::function<void(TObject* Sender, std::int32_t Percent)>;
using TCopyErrorEvent =
    std::function<void(TObject* Sender, std::uint32_t Code, const String& Caption)>;

class TOperations : public TThread {
 public:
  // FStatus starts as osCancelled, so that a run skipped by an early Terminate leaves
  // nothing for the owner to act on.
  TOperations(bool CreateSuspended, const std::vector<String>& Files);
  // Stops a running body before the fields it uses go; where that would wait for itself,
  // ends the program before any of them goes.
  ~TOperations() override;

  std::int32_t FStatus;
  std::uint32_t FErrorCode = 0;
  String FErrorCaption;
  String FTargetFile;
  std::int32_t FPercent = 0;
  std::int64_t FTotalSize = 0;
  std::int64_t FWritten = 0;
  TCopyProgressEvent FOnProgress;
  TCopyErrorEvent FOnError;
  String FTargetDir;
  std::vector<String> FFiles;

 protected:
  void Execute() override;

 private:
  // One payload as the run's single lookup found it: its bytes in the loaded executable,
  // or the code its lookup failed with.
  struct Payload {
    const unsigned char* data = nullptr;
    std::uint32_t size = 0;  // what SizeofResource gave, also when a later step failed
    std::uint32_t error = 0;
  };

  // Copies FPayloads[FEntry - 1] into FTargetFile.
  bool CopyResource();
  // True when every payload that was found matches its recorded digest; a missing one is
  // left to its copy, which reports it.
  bool PayloadsIntact();
  // False when the file under FTargetFile cannot be written now (held open without
  // sharing, read-only, no rights, no folder); a missing file can be.
  bool TargetWritable();
  void DoProgress();
  void DoError();
  // Records a failed step: the caption, and the code read right after the call (or the
  // step's own code when the call set none).
  void Fail(const char* caption, std::uint32_t code, std::uint32_t fallback);
  // Renames the finished temporary file to FTargetFile; a target held by another program
  // is tried again for a while, unless the run is cancelled meanwhile.
  bool PutInPlace(const String& temporary);
  // A write or flush of the temporary file failed: recorded as Fail does, and reported.
  bool WriteFailed(std::uint32_t code, std::uint32_t fallback);

  bool FErrorReported = false;  // the failure's event has been raised already
  std::vector<Payload> FPayloads;
  int FEntry = 0;  // the list entry being copied, from 1
  // Built once, so that an event per chunk costs no allocation.
  TThreadMethod FDoProgress;
  TThreadMethod FDoError;
};
