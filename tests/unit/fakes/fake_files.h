// In-memory files, directories and payload resources for native tests, safe to use from a
// worker thread and the test's main thread at once.
//
//   FakeThreadKernel kernel;              // last error per thread (see below)
//   FakeFileSystem files(kernel);         // failures set the calling thread's last error
//   FakeResources resources(kernel);
//   files.AddDirectory("C:\\Program Files\\Fennick");
//   resources.Add("FILE1", bytes);
//   OsBinding bind(Os{&kernel, &files, &resources});
//
// Paths are Windows paths, taken as the system takes them: the trailing dots and spaces of
// the last name are dropped ("a." and "a " are the file "a"), and names match without
// regard to the case of ASCII letters (those of the package's names and marks); '/' counts
// as '\', repeated delimiters as one, and a trailing delimiter is dropped. A full name of
// more than 259 characters, as passed, is refused (ERROR_FILENAME_EXCED_RANGE). Every call
// is recorded (with the thread that made it). A call made to fail goes through a FaultPlan
// (fakes/fault_plan.h); the fakes themselves fail only where the system would, given their state.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/os.h"

// The kernel's last error kept per thread, as the system does; everything else is passed
// to `rest` when one is given (e.g. a FakeKernel with its clock, message texts and code
// page), and otherwise answers as an empty process on a Western machine: no sleep, no
// message texts, the code page kWesternCodePage. Conversions fail through the last error
// kept here.
class FakeThreadKernel : public KernelApi {
 public:
  explicit FakeThreadKernel(KernelApi* rest = nullptr) : rest_(rest) {}

  std::uint32_t GetLastError() override;
  void SetLastError(std::uint32_t code) override;
  void Sleep(std::uint32_t ms) override;
  bool FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) override;
  std::uint32_t GetACP() override;
  bool WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const std::wstring& text,
                           std::string* converted, bool* usedDefault) override;

 private:
  KernelApi* rest_;
  std::mutex mutex_;
  std::map<std::thread::id, std::uint32_t> lastError_;
};

// FILE_SHARE_READ, which only the fakes and their tests need (the program never shares
// reading).
constexpr std::uint32_t kFileShareRead = 0x1;
// ERROR_FILENAME_EXCED_RANGE, the fake's refusal of a full name that is too long; the
// program passes it on as any other code.
constexpr std::uint32_t kErrorFilenameExcedRange = 206;

// One call made to FakeFileSystem, as it was made and as it ended.
struct FileCall {
  enum Op {
    GetFileAttributes,
    CreateDirectory,
    RemoveDirectory,
    CreateFile,
    WriteFile,
    FlushFile,
    CloseHandle,
    DeleteFile,
    MoveFile
  };
  Op op = GetFileAttributes;
  std::string path;     // as passed; for WriteFile, FlushFile and CloseHandle the handle's path
  std::string newPath;  // MoveFile: the new name
  std::uint32_t access = 0, share = 0, disposition = 0, flags = 0;  // CreateFile, MoveFile
  Handle handle = kNoHandle;   // CreateFile's result, or the handle passed
  const void* data = nullptr;  // WriteFile: the caller's bytes, not a copy
  std::uint32_t size = 0;      // WriteFile: bytes asked
  std::uint32_t written = 0;   // WriteFile: bytes reported written
  bool ok = false;             // the call's success (GetFileAttributes: not INVALID)
  std::uint32_t error = 0;     // the last error the call set, 0 when it set none
  std::thread::id thread;
};

class FakeFileSystem : public FileSystemApi {
 public:
  // Failures (and CreateFileA's ERROR_ALREADY_EXISTS) are set through `kernel`, which must
  // keep the last error per thread when a worker calls in (FakeThreadKernel does).
  explicit FakeFileSystem(KernelApi& kernel) : kernel_(kernel) {}

  // --- The state: set up before the calls, read afterwards. ---
  // Creates the directory and every missing one above it.
  void AddDirectory(const std::string& path);
  // Creates or replaces a file (its directories too).
  void AddFile(const std::string& path, const std::string& contents, bool readOnly = false);
  // Gives the file at `existing` a second name, as CreateHardLink does (another account may
  // place one in any folder it can create files in): both names are one file, a write
  // through either changes what both read, and deleting or renaming over one name leaves
  // the file under the other. False where `existing` is no file or `path` is taken.
  bool AddHardLink(const std::string& path, const std::string& existing);
  bool Exists(const std::string& path);  // a file or a directory
  bool IsDirectory(const std::string& path);
  std::string Contents(const std::string& path);  // empty when there is no such file
  std::vector<std::string> Files();  // every file's path as first created, in path order
  int OpenHandles();                 // handles of this process that are still open
  // The power goes: every file loses what was written to it since its last flush (its
  // length stays and reads as zeros, as a file system that keeps the size but not the
  // data leaves it). Names, renames included, are kept. Files made by AddFile count as
  // flushed.
  void PowerCut();

  // --- Who else is there: refusals the system would give. ---
  // Any change at or below `path` (creating or writing a file, creating, removing or
  // deleting) is refused with ERROR_ACCESS_DENIED; reading opens still work.
  void DenyAccess(const std::string& path);
  // Another process holds `path` open with these rights and sharing (by default without
  // any sharing: every open of it fails with ERROR_SHARING_VIOLATION, and it can be neither
  // deleted nor renamed).
  void LockByOtherProcess(const std::string& path,
                          std::uint32_t access = GENERIC_READ | GENERIC_WRITE,
                          std::uint32_t share = 0);

  // Runs on the calling thread before each call acts (after it was recorded); it may call
  // back into the fake. Set it before the calls start.
  std::function<void(const FileCall&)> onCall;

  std::vector<FileCall> Calls();
  std::vector<FileCall> Calls(FileCall::Op op);

  // --- FileSystemApi ---
  std::uint32_t GetFileAttributesA(const std::string& path) override;
  bool CreateDirectoryA(const std::string& path) override;
  bool RemoveDirectoryA(const std::string& path) override;
  Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override;
  bool WriteFile(Handle file, const void* data, std::uint32_t size,
                 std::uint32_t* written) override;
  bool CloseHandle(Handle h) override;
  bool DeleteFileA(const std::string& path) override;
  bool FlushFileBuffers(Handle file) override;
  // As Wine and Windows do: a missing source gives ERROR_FILE_NOT_FOUND; a source open
  // without FILE_SHARE_DELETE is not renamed (ERROR_SHARING_VIOLATION), one open with it is,
  // and its handles then stand for the new name; a target that is open (shared or not),
  // read-only or a directory is not replaced (ERROR_ACCESS_DENIED), nor is any target
  // without MOVEFILE_REPLACE_EXISTING (ERROR_ALREADY_EXISTS); a refusal leaves both names
  // as they were.
  bool MoveFileExA(const std::string& existing, const std::string& newName,
                   std::uint32_t flags) override;

 private:
  static constexpr std::size_t kAllFlushed = ~std::size_t(0);
  // What the names of one file share: its bytes and attributes.
  struct Data {
    bool readOnly = false;
    std::string contents;
    std::size_t unflushedFrom = kAllFlushed;  // the first byte written since the last flush
  };
  // A name: a directory, or one of a file's names (hard links share one Data).
  struct Node {
    std::string name;  // the path as first created
    bool directory = false;
    std::shared_ptr<Data> data = std::make_shared<Data>();
    bool deletePending = false;  // deleted while open: gone at the last close, unopenable
  };
  static Node FileNode(const std::string& name, std::string contents, bool readOnly);
  struct Open {
    std::string key;
    std::uint32_t access = 0, share = 0;
    std::uint64_t position = 0;
    bool otherProcess = false;
    bool deleteOnClose = false;
  };

  // Records the call (a handle's path filled in), then runs onCall; the record's index.
  std::size_t Begin(FileCall call);
  void Finish(std::size_t index, bool ok, std::uint32_t error);
  void Notify(std::size_t index);
  std::string NameOf(const std::string& key) const;
  bool ParentIsDirectory(const std::string& key) const;
  bool Denied(const std::string& key) const;
  // Open handles count for the file, whichever of its names they were opened by.
  bool SameFile(const std::string& a, const std::string& b) const;
  bool SharingConflict(const std::string& key, std::uint32_t access, std::uint32_t share) const;
  bool OpenWithoutShareDelete(const std::string& key) const;
  bool IsOpen(const std::string& key) const;
  void AddDirectoryLocked(const std::string& key, const std::string& name);
  bool FailWith(std::size_t index, std::uint32_t code);  // sets the last error, returns false

  KernelApi& kernel_;
  std::mutex mutex_;
  std::map<std::string, Node> nodes_;  // by normalized lower-case path
  std::map<Handle, Open> open_;
  Handle nextHandle_ = 0x100;
  std::set<std::string> denied_;
  std::vector<FileCall> calls_;
};

// Bytes for a payload that differ from one offset to the next, so that a misplaced or
// repeated chunk shows; the same for the same size and salt.
std::string PayloadBytes(std::size_t size, unsigned salt);

// The digest table as the build records it for these payloads, in this order.
std::string DigestTable(const std::vector<std::string>& payloads);

// RT_RCDATA resources of the running module. A payload's bytes stay at one address for
// the fake's lifetime, as a loaded module's do. The fake plays the build too: unless a test
// adds its own "DIGESTS", the digest table is made from FILE1, FILE2, ... (up to the first
// one missing) as they are when it is looked up.
class FakeResources : public ResourceApi {
 public:
  explicit FakeResources(KernelApi& kernel) : kernel_(kernel) {}

  // Adds (or replaces) a payload; `name` is matched without regard to case.
  void Add(const std::string& name, std::string bytes);
  // The first byte of a payload, for checks that data is used in place.
  const unsigned char* Bytes(const std::string& name);

  int FindCount();  // FindResourceA calls so far

  // --- ResourceApi ---
  Handle FindResourceA(const std::string& name) override;
  std::uint32_t SizeofResource(Handle resource) override;
  Handle LoadResource(Handle resource) override;
  const void* LockResource(Handle loaded) override;

 private:
  struct Payload {
    std::string bytes;
  };
  Payload* ByHandle(Handle h, Handle base);
  void AddLocked(const std::string& name, std::string bytes);
  void RecordDigestsLocked();

  KernelApi& kernel_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> index_;        // lower-case name -> slot
  std::vector<std::unique_ptr<Payload>> payloads_;  // slot i: resource i + 1
  int finds_ = 0;
  bool digestsGiven_ = false;
};
