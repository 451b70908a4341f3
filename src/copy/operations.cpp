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

// A rename over a file fails while another program holds that file open, as indexers and
// virus scanners do for a moment after a file changed: tried again this often, this far
// apart, before the rename counts as failed (about two seconds in all).
constexpr int kRenameRetries = 20;
constexpr std::uint32_t kRenameRetryMs = 100;

// Looks a payload up. On failure `code` is the failing call's last error, or `fallback`
// code that names the failure when the call set none.
bool LookUp(const String& name, const unsigned char*& data, std::uint32_t& size,
            std::uint32_t& code) {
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
  size = resources.SizeofResource(resource);
  if (size == 0) return failed(ERROR_INVALID_DATA);
  kernel.SetLastError(0);
  const Handle loaded = resources.LoadResource(resource);
  if (!loaded) return failed(ERROR_INVALID_DATA);
  kernel.SetLastError(0);
  data = static_cast<const unsigned char*>(resources.LockResource(loaded));
  if (!data) return failed(ERROR_INVALID_DATA);
  return true;
}

bool SameName(const String& a, const String& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The name a payload is written under before it takes its target's: in the target's
// folder, so that the rename stays on one volume and cannot half happen, and no longer
// than the target's own name, so that it fits wherever the target does (the ANSI calls
// refuse a full name of more than 259 characters). The target's last character gives way
// to a mark, the first that makes no name of the list, the target's own included; names
// are compared as the system compares the list's ASCII names, without regard to case. No
// mark is a dot or a space, which the system would drop from the end of the name. Were
// every mark a name of the list (a list of five names or more), the last would be used all
// the same: this package has two names.
String TemporaryName(const String& dir, const String& entry, const std::vector<String>& entries) {
  String name = entry;
  for (const char mark : {'~', '_', '$', '#', '!'}) {
    name.back() = mark;
    bool taken = false;
    for (const String& other : entries) taken = taken || SameName(name, other);
    if (!taken) break;
  }
  return dir + name;
}

std::uint32_t Digest(const unsigned char* table, int entry) {
  const unsigned char* d = table + 4 * (entry - 1);
  return d[0] | d[1] << 8 | d[2] << 16 | static_cast<std::uint32_t>(d[3]) << 24;
}

// The temporary file while it is written: closed on every path, and deleted unless it was
// put in place. It is made before the file is opened, so that the handle goes straight
// into it and no step that may throw lies between.
class TemporaryFile {
 public:
  explicit TemporaryFile(const String& path) : path_(path) {}
  ~TemporaryFile() {
    if (handle_ == kInvalidHandleValue) return;
    // Deleted while still held: the name stays ours until it is gone, so no other setup
    // can open it in between and lose what it writes there.
    if (!placed_) os().files->DeleteFileA(path_);
    os().files->CloseHandle(handle_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Only ever made new, so that nothing another account placed at the name (a link to a
  // file elsewhere, say) is written through. Something there already (a leftover of a
  // killed run, or such a link) is taken away as a name, which leaves the file behind a
  // link as it was, and the file made new once more: a name placed there again in between
  // is refused, not written through. No sharing but deletion: a second setup cannot write
  // into it while this one does, and this one can still rename it while it holds it, so
  // that it never stands closed under its temporary name for another to take.
  bool Create() {
    if (CreateNew()) return true;
    if (os().kernel->GetLastError() != ERROR_FILE_EXISTS || !RemoveName()) return false;
    return CreateNew();
  }
  Handle handle() const { return handle_; }
  const String& path() const { return path_; }
  void MarkPlaced() { placed_ = true; }

 private:
  bool CreateNew() {
    os().kernel->SetLastError(0);
    handle_ = os().files->CreateFileA(path_, GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    return handle_ != kInvalidHandleValue;
  }

  // Removes the name, whatever it stands for, without opening that for reading or writing:
  // opened for deletion alone, the link itself rather than what it names, and shared with
  // nobody, so that a file another setup is still writing there is refused, not taken from
  // it. A name already gone counts as removed.
  bool RemoveName() {
    FileSystemApi& files = *os().files;
    os().kernel->SetLastError(0);
    const Handle h = files.CreateFileA(
        path_, DELETE, 0, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == kInvalidHandleValue) return os().kernel->GetLastError() == ERROR_FILE_NOT_FOUND;
    files.CloseHandle(h);
    return true;
  }

  String path_;
  Handle handle_ = kInvalidHandleValue;
  bool placed_ = false;
};

}  // namespace

TOperations::TOperations(bool CreateSuspended, const std::vector<String>& Files)
    : TThread(CreateSuspended), FStatus(osCancelled), FFiles(Files) {
  FDoProgress = [this] { DoProgress(); };
  FDoError = [this] { DoError(); };
}

TOperations::~TOperations() {
  // Before anything of ours goes: the body and its synchronized calls use it all.
  MustNotWaitForItself();
  Terminate();
  WaitFor();
}

void TOperations::Execute() {
  FStatus = osRunning;
  FWritten = 0;
  FTotalSize = 0;

  const int count = static_cast<int>(FFiles.size());
  // One lookup per payload gives its size for the total, its bytes for the check, and the
  // view its copy writes from. A missing payload adds 0 and fails its own copy.
  FPayloads.assign(static_cast<std::size_t>(count), Payload());
  for (int i = 1; i <= count; ++i) {
    Payload& payload = FPayloads[static_cast<std::size_t>(i - 1)];
    LookUp(PayloadResourceName(i), payload.data, payload.size, payload.error);
    FTotalSize += static_cast<std::int64_t>(payload.size);
  }

  bool ok = false;
  if (PayloadsIntact()) {
    for (FEntry = 1; FEntry <= count; ++FEntry) {
      FTargetFile = FTargetDir + FFiles[static_cast<std::size_t>(FEntry - 1)];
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

bool TOperations::PayloadsIntact() {
  const unsigned char* table = nullptr;
  std::uint32_t tableSize = 0;
  std::uint32_t code = 0;
  const bool haveTable = LookUp(kPayloadDigestsName, table, tableSize, code);
  for (std::size_t i = 1; i <= FPayloads.size(); ++i) {
    const Payload& payload = FPayloads[i - 1];
    if (!payload.data) continue;
    if (!haveTable || tableSize / 4 < i) return false;
    if (PayloadDigest(payload.data, payload.size) != Digest(table, static_cast<int>(i)))
      return false;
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
  // written, as it would be were it written in place. Harmless where the name is a link:
  // nothing is written through this handle, and a link is opened as itself, not followed
  // to whatever it names (a device or a pipe would learn who opened it), as the rename
  // later replaces the name itself.
  const Handle h = files.CreateFileA(FTargetFile, GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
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

  const Payload& payload = FPayloads[static_cast<std::size_t>(FEntry - 1)];
  if (!payload.data) {
    Fail(kGetResourceCaption, payload.error, payload.error);
    return false;
  }

  kernel.SetLastError(0);
  if (!TargetWritable()) {
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_CANNOT_MAKE);
    return false;
  }
  TemporaryFile file(
      TemporaryName(FTargetDir, FFiles[static_cast<std::size_t>(FEntry - 1)], FFiles));
  if (!file.Create()) {
    Fail(kCreateFileCaption, kernel.GetLastError(), ERROR_CANNOT_MAKE);
    return false;
  }

  const unsigned char* position = payload.data;
  std::uint32_t remaining = payload.size;
  while (remaining != 0) {
    if (Terminated()) return false;
    const std::uint32_t chunk = remaining < kChunkSize ? remaining : kChunkSize;
    std::uint32_t written = 0;
    kernel.SetLastError(0);
    if (!files.WriteFile(file.handle(), position, chunk, &written))
      return WriteFailed(kernel.GetLastError(), ERROR_DISK_FULL);
    // The call reported success, so the last error says nothing about it: a write that
    // stops short has run out of room.
    if (written != chunk) return WriteFailed(0, ERROR_DISK_FULL);
    remaining -= chunk;
    FWritten += chunk;
    position += chunk;
    FPercent = FTotalSize != 0 ? static_cast<std::int32_t>(FWritten * 100 / FTotalSize) : 100;
    Synchronize(FDoProgress);
  }

  // On the disk before it takes the target's name: the rename does not wait for the data,
  // and a power cut after it would otherwise leave the old file gone and the new one empty.
  kernel.SetLastError(0);
  if (!files.FlushFileBuffers(file.handle()))
    return WriteFailed(kernel.GetLastError(), ERROR_WRITE_FAULT);
  if (!PutInPlace(file.path())) return false;
  file.MarkPlaced();
  return true;
}

bool TOperations::PutInPlace(const String& temporary) {
  KernelApi& kernel = *os().kernel;
  for (int retry = 0;; ++retry) {
    // MoveFileExA rather than ReplaceFileA: one call that puts the file in place whether
    // or not a target exists (ReplaceFileA needs one), and that either replaces it whole
    // or leaves both names as they were.
    kernel.SetLastError(0);
    if (os().files->MoveFileExA(temporary, FTargetFile,
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    // Another program took the target since the check before the first byte: for good,
    // or for a moment.
    const std::uint32_t code = kernel.GetLastError();
    const bool held = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
    if (!held || retry == kRenameRetries) {
      Fail(kCreateFileCaption, code, ERROR_ACCESS_DENIED);
      return false;
    }
    kernel.Sleep(kRenameRetryMs);
    if (Terminated()) return false;
  }
}

bool TOperations::WriteFailed(std::uint32_t code, std::uint32_t fallback) {
  // Told at once, while the unfinished file is still open.
  Fail(kWriteFileCaption, code, fallback);
  FErrorReported = true;
  Synchronize(FDoError);
  return false;
}

void TOperations::DoProgress() {
  if (FOnProgress) FOnProgress(this, FPercent);
}

void TOperations::DoError() {
  if (FOnError) FOnError(this, FErrorCode, FErrorCaption);
}
