// The real copy worker on a real thread, writing real files in this prefix from this
// program's own payload resources. The test's main thread only resumes the worker and
// waits for it: WaitFor serves the worker's synchronized calls.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "copy/operations.h"
#include "runtime/os.h"
#include "runtime/win32/os_win32.h"
#include "support/driver.h"

namespace {

const char kRoot[] = "C:\\tesselin_copy_test";

// Ends the program with a message when a test is not over within its limit, so that a
// WaitFor that never returns fails the run instead of stalling it.
class Watchdog {
 public:
  explicit Watchdog(DWORD limitMs)
      : over_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), thread_([this, limitMs] {
          if (WaitForSingleObject(over_, limitMs) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "watchdog: the test did not end within %lu s\n", limitMs / 1000);
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    SetEvent(over_);
    thread_.Join(driver::kExitDeadline);
    CloseHandle(over_);
  }

 private:
  HANDLE over_;
  driver::Thread thread_;
};

// The real file calls, with each WriteFile's size and source address noted on the way.
class RecordingFiles : public FileSystemApi {
 public:
  explicit RecordingFiles(FileSystemApi& real) : real_(real) {}

  struct Write {
    const void* data;
    std::uint32_t size;
  };
  std::vector<Write> Writes() {
    Hold hold(lock_);
    return writes_;
  }

  std::uint32_t GetFileAttributesA(const std::string& path) override {
    return real_.GetFileAttributesA(path);
  }
  bool CreateDirectoryA(const std::string& path) override { return real_.CreateDirectoryA(path); }
  bool RemoveDirectoryA(const std::string& path) override { return real_.RemoveDirectoryA(path); }
  Handle CreateFileA(const std::string& path, std::uint32_t access, std::uint32_t share,
                     std::uint32_t disposition, std::uint32_t flags) override {
    return real_.CreateFileA(path, access, share, disposition, flags);
  }
  bool WriteFile(Handle file, const void* data, std::uint32_t size,
                 std::uint32_t* written) override {
    const bool ok = real_.WriteFile(file, data, size, written);
    const DWORD code = ::GetLastError();  // the note below must not disturb it
    {
      Hold hold(lock_);
      writes_.push_back({data, size});
    }
    ::SetLastError(code);
    return ok;
  }
  bool FlushFileBuffers(Handle file) override { return real_.FlushFileBuffers(file); }
  bool CloseHandle(Handle h) override { return real_.CloseHandle(h); }
  bool DeleteFileA(const std::string& path) override { return real_.DeleteFileA(path); }
  bool MoveFileExA(const std::string& existing, const std::string& newName,
                   std::uint32_t flags) override {
    return real_.MoveFileExA(existing, newName, flags);
  }

 private:
  // The lock, held while the object lives.
  class Hold {
   public:
    explicit Hold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Hold() { ReleaseSRWLockExclusive(&lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    SRWLOCK& lock_;
  };

  FileSystemApi& real_;
  SRWLOCK lock_ = SRWLOCK_INIT;
  std::vector<Write> writes_;
};

struct Event {
  enum Kind { Progress, Error, Terminate } kind;
  std::int32_t percent;
  std::uint32_t code;
  String caption;
};

// This program's own payload, as the module holds it.
std::string ResourceBytes(const char* name, const void** first = nullptr) {
  HRSRC found = FindResourceA(nullptr, name, RT_RCDATA);
  if (!found) return std::string();
  const DWORD size = SizeofResource(nullptr, found);
  const void* data = LockResource(LoadResource(nullptr, found));
  if (first) *first = data;
  return data ? std::string(static_cast<const char*>(data), size) : std::string();
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A fresh, empty target directory of a test's own, not yet made.
std::string TargetDir(const char* name) {
  const std::string dir = std::string(kRoot) + "\\" + name;
  for (const std::string& file : driver::PluginFilesIn(dir)) DeleteFileA(file.c_str());
  RemoveDirectoryA(dir.c_str());
  return dir;
}

std::string Contents(const std::string& path) {
  std::string bytes;
  return driver::ReadFileBytes(path, &bytes) ? bytes : std::string("(absent)");
}

class CopyWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Os bound = Win32Os();
    files_ = std::make_unique<RecordingFiles>(*bound.files);
    bound.files = files_.get();
    binding_ = std::make_unique<OsBinding>(bound);
    CreateDirectoryA(kRoot, nullptr);
    list_ = {"\\Tesselin.plgn", "\\Tesselin.chm"};
  }
  void TearDown() override {
    binding_.reset();
    files_.reset();
  }

  // Runs a worker bound as the form binds it; the main thread only resumes and waits.
  void RunWorker(const std::string& targetDir) {
    worker_ = std::make_unique<TOperations>(true, list_);
    TOperations* w = worker_.get();
    w->SetPriority(tpNormal);
    w->FOnProgress = [this, w](TObject*, std::int32_t percent) {
      events_.push_back({Event::Progress, percent, 0, ""});
      if (onProgress) onProgress(*w, percent);
    };
    w->FOnError = [this](TObject*, std::uint32_t code, const String& caption) {
      events_.push_back({Event::Error, 0, code, caption});
    };
    w->OnTerminate = [this](TObject*) { events_.push_back({Event::Terminate, 0, 0, ""}); };
    w->FTargetDir = targetDir;
    w->Resume();
    w->WaitFor();
    ASSERT_TRUE(w->Finished());
  }

  std::vector<std::int32_t> Progress() const {
    std::vector<std::int32_t> p;
    for (const Event& e : events_)
      if (e.kind == Event::Progress) p.push_back(e.percent);
    return p;
  }
  std::vector<Event> Errors() const {
    std::vector<Event> errors;
    for (const Event& e : events_)
      if (e.kind == Event::Error) errors.push_back(e);
    return errors;
  }
  bool TerminateCameLast() const {
    return !events_.empty() && events_.back().kind == Event::Terminate;
  }

  Watchdog watchdog_{60000};
  std::unique_ptr<RecordingFiles> files_;
  std::unique_ptr<OsBinding> binding_;
  std::vector<String> list_;
  std::unique_ptr<TOperations> worker_;
  std::vector<Event> events_;
  std::function<void(TOperations&, std::int32_t)> onProgress;
};

TEST_F(CopyWorkerTest, ACompleteCopyWritesBothPayloadsByteForByte) {
  const std::string dir = TargetDir("complete");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  const void* first1 = nullptr;
  const void* first2 = nullptr;
  const std::string payload1 = ResourceBytes("FILE1", &first1);
  const std::string payload2 = ResourceBytes("FILE2", &first2);
  ASSERT_EQ(payload1.size(), 461824u);
  ASSERT_EQ(payload2.size(), 11467u);

  RunWorker(dir);

  EXPECT_EQ(worker_->FStatus, osDone);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42, 84, 97, 97, 100}));
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(TerminateCameLast());
  std::string bytes;
  ASSERT_TRUE(driver::ReadFileBytes(dir + "\\Tesselin.plgn", &bytes));
  EXPECT_TRUE(bytes == payload1) << "Tesselin.plgn differs from FILE1";
  ASSERT_TRUE(driver::ReadFileBytes(dir + "\\Tesselin.chm", &bytes));
  EXPECT_TRUE(bytes == payload2) << "Tesselin.chm differs from FILE2";

  // Every chunk straight from the module's own bytes.
  const auto writes = files_->Writes();
  ASSERT_EQ(writes.size(), 4u);
  const std::uint32_t sizes[] = {200000, 200000, 61824, 11467};
  const char* base1 = static_cast<const char*>(first1);
  const void* sources[] = {base1, base1 + 200000, base1 + 400000, first2};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].size, sizes[i]) << "chunk " << i;
    EXPECT_EQ(writes[i].data, sources[i]) << "chunk " << i;
  }
}

// A reinstall over files of other bytes, cancelled at a point of the copy: each file is
// afterwards the new one, when it was put in place before the request, or the earlier one,
// and no temporary file is left.
TEST_F(CopyWorkerTest, ACancelledReinstallKeepsEachEarlierFileOrTheWholeNewOne) {
  const struct {
    const char* name;
    int progressEvent;  // the request comes while this event is on screen
    std::vector<std::int32_t> progress;
    bool firstIsNew;
  } cases[] = {
      {"within the first file", 2, {0, 42}, false},
      {"at the second file's start", 5, {0, 42, 84, 97, 97}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TargetDir("cancelled");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    const std::string plgn = dir + "\\Tesselin.plgn", chm = dir + "\\Tesselin.chm";
    ASSERT_TRUE(driver::WriteFileBytes(plgn, "an earlier plugin"));
    ASSERT_TRUE(driver::WriteFileBytes(chm, "older help"));
    events_.clear();
    int progressEvents = 0;
    onProgress = [&](TOperations& w, std::int32_t) {
      if (++progressEvents == c.progressEvent) w.Terminate();
    };
    RunWorker(dir);
    onProgress = nullptr;

    EXPECT_EQ(worker_->FStatus, osCancelled);
    EXPECT_EQ(Progress(), c.progress);
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(TerminateCameLast());
    if (c.firstIsNew) {
      EXPECT_TRUE(Contents(plgn) == ResourceBytes("FILE1")) << "the finished file is intact";
    } else {
      EXPECT_EQ(Contents(plgn), "an earlier plugin");
    }
    EXPECT_EQ(Contents(chm), "older help") << "the earlier file is never emptied";
    EXPECT_FALSE(Exists(driver::TempOf(plgn)));
    EXPECT_FALSE(Exists(driver::TempOf(chm)));
  }
}

TEST_F(CopyWorkerTest, CancellingWithinTheFirstFileOfAFreshInstallLeavesNoFile) {
  const std::string dir = TargetDir("cancelled_early");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  onProgress = [](TOperations& w, std::int32_t percent) {
    if (percent == 42) w.Terminate();
  };
  RunWorker(dir);
  EXPECT_EQ(worker_->FStatus, osCancelled);
  EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0, 42}));
  EXPECT_FALSE(Exists(dir + "\\Tesselin.plgn"));
  EXPECT_FALSE(Exists(driver::TempOf(dir + "\\Tesselin.plgn")));
  EXPECT_FALSE(Exists(dir + "\\Tesselin.chm"));
}

// A step that fails ends the copy with one report, OnTerminate last, and no file left.
enum class Step { create, write };
struct CopyFailure {
  const char* name;
  std::string (*targetDir)();  // empty: this run has no such place
  Step step;
  DWORD code;
};

void PrintTo(const CopyFailure& c, std::ostream* os) { *os << c.name; }

std::string MissingDirectory() { return TargetDir("missing"); }

// A disk too small for the payloads: the harness, as root, gives a tmpfs of 300 KiB mapped
// as a drive, named in TESSELIN_SMALL_DISK ("T:").
std::string DirectoryOnASmallDisk() {
  const char* small = std::getenv("TESSELIN_SMALL_DISK");
  if (!small || !*small) return std::string();
  const std::string dir = std::string(small) + "\\Worker";
  CreateDirectoryA(dir.c_str(), nullptr);  // or there from an earlier run
  return dir;
}

class CopyFailureTest : public CopyWorkerTest, public ::testing::WithParamInterface<CopyFailure> {};

TEST_P(CopyFailureTest, IsReportedOnceAndLeavesNoFile) {
  const CopyFailure& c = GetParam();
  const std::string dir = c.targetDir();
  if (dir.empty()) GTEST_SKIP() << "no place for this failure here (a small disk needs root)";
  RunWorker(dir);
  EXPECT_EQ(worker_->FStatus, osFailed);
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].caption,
            c.step == Step::create ? "CREATE FILE: Error " : "WRITE TO FILE: Error ");
  EXPECT_EQ(errors[0].code, static_cast<std::uint32_t>(c.code));
  EXPECT_TRUE(TerminateCameLast());
  EXPECT_FALSE(Exists(dir + "\\Tesselin.plgn")) << "nothing is put in place";
  EXPECT_FALSE(Exists(driver::TempOf(dir + "\\Tesselin.plgn"))) << "the unfinished file is removed";
  EXPECT_FALSE(Exists(dir + "\\Tesselin.chm")) << "later files are not tried";
  if (c.step == Step::create) {
    EXPECT_EQ(Progress(), (std::vector<std::int32_t>{0}));
    EXPECT_FALSE(Exists(dir)) << "the copy makes no directory";
    EXPECT_TRUE(files_->Writes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CopyFailureTest,
    ::testing::Values(CopyFailure{"MissingDirectory", MissingDirectory, Step::create,
                                  ERROR_PATH_NOT_FOUND},
                      // Windows fails the write with this code; Wine writes short and leaves a
                      // stray code.
                      CopyFailure{"FullDisk", DirectoryOnASmallDisk, Step::write, ERROR_DISK_FULL}),
    [](const ::testing::TestParamInfo<CopyFailure>& info) { return info.param.name; });

}  // namespace
