// The copy worker: writes each payload resource into its target file, straight from the
// loaded executable's bytes, and tells the window how far it got.
//
// A target is never written in place: the payload goes into a temporary file beside it,
// which replaces the target in one step only once every byte is in. A cancel, a failure or
// a killed process therefore leaves the file that was there before (or none), never an
// empty or partial one.
#include "copy/operations.h"

#include "copy/payload_digest.h"
#include "package/package.h"
#include "runtime/os.h"

namespace {

constexpr std::uint32_t kChunkSize = 200000;

constexpr char kGetResourceCaption[] = "GET RESOURCE: Error ";
constexpr char kCreateFileCaption[] = "CREATE FILE: Error ";
constexpr char kWriteFileCaption[] = "WRITE TO FILE: Error ";
constexpr char kCheckCaption[] = "CHECK FILES: Error ";

// Beside the target, so that the final rename stays on one volume and cannot half happen.
constexpr char kTemporarySuffix[] = ".tmp";

// A payload's bytes in the loaded executable.
struct PayloadView {
  const unsigned char* data = nullptr;
  std::uint32_t size = 0;
};

// Looks a payload up. On failure `code` is the failing call's last error, or `fallback`
// code that names the failure when the call set none.
bool LookUp(const String& name, PayloadView& payload, std::uint32_t& code) {
  KernelApi& kernel = *os().kernel;
  ResourceApi& resources = *os().resources;
  auto failed = [&](std::uint32_t fallback) {
    const std::uint32_t last = kernel.GetLastError();
    code = last != 0 ? last : fallback;
    return false;
  };
  // Each judged call starts from a cleared last error, so that a code left over from an
  // earlier call is never taken for this one's.
  kernel.SetLastError(0);
  const Handle resource = resources.FindResourceA(name);
  if (!resource) return failed(ERROR_RESOURCE_NAME_NOT_FOUND);
  kernel.SetLastError(0);
  payload.size = resources.SizeofResource(resource);
  if (payload.size == 0) return failed(ERROR_INVALID_DATA);
  kernel.SetLastError(0);
  const Handle loaded = resources.LoadResource(resource);
  if (!loaded) return failed(ERROR_INVALID_DATA);
  kernel.SetLastError(0);
  payload.data = static_cast<const unsigned char*>(resources.LockResource(loaded));
  if (!payload.data) return failed(ERROR_INVALID_DATA);
  return true;
}

std::uint32_t Digest(const PayloadView& table, int entry) {
  const unsigned char* d = table.data + 4 * (entry - 1);
  return d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
}

// The temporary file while it is written: closed on every path, and deleted unless it was
// put in place.
class TemporaryFile {
 public:
  TemporaryFile(Handle handle, const String& path) : handle_(handle), path_(path) {}
  ~TemporaryFile() {
    Close();
    if (!placed_) os().files->DeleteFileA(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  Handle handle() const { return handle_; }
  // The rename needs the file closed.
  void Close() {
    if (handle_ == kInvalidHandleValue) return;
    os().files->CloseHandle(handle_);
    handle_ = kInvalidHandleValue;
  }
  void MarkPlaced() { placed_ = true; }

 private:
  Handle handle_;
  String path_;
  bool placed_ = false;
};

}  // namespace

std::uint32_t GetResourceSize(const char* name) {
  ResourceApi& resources = *os().resources;
  const Handle resource = resources.FindResourceA(name);
  return resource ? resources.SizeofResource(resource) : 0;
}

TOperations::TOperations(bool CreateSuspended, const std::vector<String>& Files)
    : TThread(CreateSuspended), FStatus(osCancelled), FFiles(Files) {
  FDoProgress = [this] { DoProgress(); };
  FDoError = [this] { DoError(); };
}

TOperations::~TOperations() {
  Terminate();
  WaitFor();
}

void TOperations::Execute() {
  FStatus = osRunning;
  FWritten = 0;
  FTotalSize = 0;

  const int count = static_cast<int>(FFiles.size());
  for (int i = 1; i <= count; ++i)
    FTotalSize += static_cast<std::int64_t>(GetResourceSize(PayloadResourceName(i).c_str()));

  bool ok = false;
  if (PayloadsIntact(count)) {
    for (int i = 1; i <= count; ++i) {
      FTargetFile = FTargetDir + FFiles[i - 1];
      FResourceName = PayloadResourceName(i);
      ok = CopyResource();
      if (!ok || Terminated()) break;
    }
  } else {
    Fail(kCheckCaption, kErrorSetupDamaged, kErrorSetupDamaged);
  }
  // A package without files has nothing to install: that is a fault of the package, and
  // no call failed whose code could tell it.
  if (count == 0) FErrorCode = ERROR_INVALID_DATA;

  if (Terminated()) {
    FStatus = osCancelled;
  } else if (ok) {
    FStatus = osDone;
  } else {
    FStatus = osFailed;
    if (!FErrorReported) Synchronize(FDoError);
  }
}

bool TOperations::PayloadsIntact(int count) {
  PayloadView table;
  std::uint32_t code = 0;
  const bool haveTable = LookUp(kPayloadDigestsName, table, code);
  for (int i = 1; i <= count; ++i) {
    PayloadView payload;
    if (!LookUp(PayloadResourceName(i), payload, code)) continue;
    if (!haveTable || table.size / 4 < static_cast<std::uint32_t>(i)) return false;
    if (PayloadDigest(payload.data, payload.size) != Digest(table, i)) return false;
  }
  return true;
}

void TOperations::Fail(const char* caption, std::uint32_t code, std::uint32_t fallback) {
  FErrorCaption = caption;
  // Code 0 would read "The operation completed successfully." in the window.
  FErrorCode = code != 0 ? code : fallback;
}

bool TOperations::TargetWritable() {
  FileSystemApi& files = *os().files;
  // The same access and sharing as the write itself, without touching the contents: a
  // target another program holds without sharing is refused here, before any byte is
  // written, as it would be were it written in place.
  const Handle h = files.CreateFileA(FTargetFile, GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL);
  if (h != kInvalidHandleValue) {
    files.CloseHandle(h);
    return true;
  }
  return os().kernel->GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool TOperations::CopyResource() {
  KernelApi& kernel = *os().kernel;
  FileSystemApi& files = *os().files;

  Synchronize(FDoProgress);
  FErrorCaption = kGetResourceCaption;

  PayloadView payload;
  std::uint32_t code = 0;
  if (!LookUp(FResourceName, payload, code)) {
    Fail(kGetResourceCaption, code, code);
    return false;
  }

  kernel.SetLastError(0);
  if (!TargetWritable()) {
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_CANNOT_MAKE);
    return false;
  }
  // A stray one of a run that was killed is written over.
  const String temporary = FTargetFile + kTemporarySuffix;
  kernel.SetLastError(0);
  const Handle handle = files.CreateFileA(temporary, GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL);
  if (handle == kInvalidHandleValue) {
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_CANNOT_MAKE);
    return false;
  }
  TemporaryFile file(handle, temporary);

  const unsigned char* position = payload.data;
  std::uint32_t remaining = payload.size;
  while (remaining != 0) {
    if (Terminated()) return false;
    const std::uint32_t chunk = remaining < kChunkSize ? remaining : kChunkSize;
    std::uint32_t written = 0;
    kernel.SetLastError(0);
    if (!files.WriteFile(file.handle(), position, chunk, &written)) {
      Fail(kWriteFileCaption, kernel.GetLastError(), ERROR_DISK_FULL);
      FErrorReported = true;
      Synchronize(FDoError);
      return false;
    }
    if (written != chunk) {
      // The call reported success, so the last error says nothing about it: a write that
      // stops short has run out of room.
      Fail(kWriteFileCaption, 0, ERROR_DISK_FULL);
      FErrorReported = true;
      Synchronize(FDoError);
      return false;
    }
    remaining -= chunk;
    FWritten += chunk;
    position += chunk;
    FPercent = FTotalSize != 0 ? static_cast<std::int32_t>(FWritten * 100 / FTotalSize) : 100;
    Synchronize(FDoProgress);
  }

  file.Close();
  // MoveFileExA rather than ReplaceFileA: one call that puts the file in place whether or
  // not a target exists (ReplaceFileA needs one), and that either replaces it whole or
  // leaves both names as they were.
  kernel.SetLastError(0);
  if (!files.MoveFileExA(temporary, FTargetFile,
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Another program took the target since the check above.
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_ACCESS_DENIED);
    return false;
  }
  file.MarkPlaced();
  return true;
}

void TOperations::DoProgress() {
  if (FOnProgress) FOnProgress(this, FPercent);
}

void TOperations::DoError() {
  if (FOnError) FOnError(this, FErrorCode, FErrorCaption);
}
