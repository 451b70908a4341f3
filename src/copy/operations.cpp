// The copy worker: writes each payload resource into its target file, straight from the
// loaded executable's bytes, and tells the window how far it got.
#include "copy/operations.h"

#include <string>

#include "runtime/os.h"

namespace {

constexpr std::uint32_t kChunkSize = 200000;

constexpr char kGetResourceCaption[] = "GET RESOURCE: Error ";
constexpr char kCreateFileCaption[] = "CREATE FILE: Error ";
constexpr char kWriteFileCaption[] = "WRITE TO FILE: Error ";

String PayloadName(int entry) { return "file" + std::to_string(entry); }

// The target file while it is written: closed on every path, and deleted unless the whole
// payload went in.
class TargetFile {
 public:
  TargetFile(Handle handle, const String& path) : handle_(handle), path_(path) {}
  ~TargetFile() {
    os().files->CloseHandle(handle_);
    if (!complete_) os().files->DeleteFileA(path_);
  }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  Handle handle() const { return handle_; }
  void MarkComplete() { complete_ = true; }

 private:
  Handle handle_;
  String path_;
  bool complete_ = false;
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
    FTotalSize += static_cast<std::int64_t>(GetResourceSize(PayloadName(i).c_str()));

  bool ok = false;
  for (int i = 1; i <= count; ++i) {
    FTargetFile = FTargetDir + FFiles[i - 1];
    FResourceName = PayloadName(i);
    ok = CopyResource();
    if (!ok || Terminated()) break;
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

void TOperations::Fail(const char* caption, std::uint32_t code, std::uint32_t fallback) {
  FErrorCaption = caption;
  // Code 0 would read "The operation completed successfully." in the window.
  FErrorCode = code != 0 ? code : fallback;
}

bool TOperations::CopyResource() {
  KernelApi& kernel = *os().kernel;
  ResourceApi& resources = *os().resources;
  FileSystemApi& files = *os().files;

  Synchronize(FDoProgress);
  FErrorCaption = kGetResourceCaption;

  // Each judged call starts from a cleared last error, so that a code left over from an
  // earlier call is never taken for this one's.
  kernel.SetLastError(0);
  const Handle resource = resources.FindResourceA(FResourceName);
  if (!resource) {
    Fail(kGetResourceCaption, kernel.GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    return false;
  }
  kernel.SetLastError(0);
  const std::uint32_t size = resources.SizeofResource(resource);
  if (size == 0) {
    Fail(kGetResourceCaption, kernel.GetLastError(), ERROR_INVALID_DATA);
    return false;
  }
  kernel.SetLastError(0);
  const Handle loaded = resources.LoadResource(resource);
  if (!loaded) {
    Fail(kGetResourceCaption, kernel.GetLastError(), ERROR_INVALID_DATA);
    return false;
  }
  kernel.SetLastError(0);
  const auto* position = static_cast<const unsigned char*>(resources.LockResource(loaded));
  if (!position) {
    Fail(kGetResourceCaption, kernel.GetLastError(), ERROR_INVALID_DATA);
    return false;
  }

  kernel.SetLastError(0);
  const Handle handle = files.CreateFileA(FTargetFile, GENERIC_WRITE, FILE_SHARE_WRITE,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == kInvalidHandleValue) {
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_CANNOT_MAKE);
    return false;
  }
  TargetFile target(handle, FTargetFile);

  std::uint32_t remaining = size;
  while (remaining != 0) {
    if (Terminated()) return false;
    const std::uint32_t chunk = remaining < kChunkSize ? remaining : kChunkSize;
    std::uint32_t written = 0;
    kernel.SetLastError(0);
    if (!files.WriteFile(target.handle(), position, chunk, &written)) {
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
  target.MarkComplete();
  return true;
}

void TOperations::DoProgress() {
  if (FOnProgress) FOnProgress(this, FPercent);
}

void TOperations::DoError() {
  if (FOnError) FOnError(this, FErrorCode, FErrorCaption);
}
