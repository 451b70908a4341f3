// Two setups at once on one folder (an administrator who double-clicks twice, or runs two
// versions side by side): each target ends as the earlier file or as the whole payload of
// one of them, never a mix; the setup that cannot have a temporary file is refused before
// it writes a byte, with one report, and the other goes on to its end.
//
// The in-memory file system keeps share modes as the system does: an open must allow what
// every handle of the file does and be allowed by each; renaming or deleting a file needs
// every handle of it to share deletion, and a file deleted while open is gone with its last
// handle and cannot be opened meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "copy/operations.h"
#include "install_world.h"

namespace {

const char kEarlierPlgn[] = "the plugin of an earlier version";
const char kEarlierChm[] = "its help";
// The other setup's package: other bytes, other sizes.
const std::string kOtherPayload1 = PayloadBytes(300001, 11);
const std::string kOtherPayload2 = PayloadBytes(5003, 12);

// Each worker thread sees the payloads of its own setup: the first thread that looks one
// up is given the first package, the next thread the second.
class PerSetupResources : public ResourceApi {
 public:
  explicit PerSetupResources(std::vector<ResourceApi*> packages) : packages_(packages) {}

  Handle FindResourceA(const std::string& name) override { return Mine().FindResourceA(name); }
  std::uint32_t SizeofResource(Handle r) override { return Mine().SizeofResource(r); }
  Handle LoadResource(Handle r) override { return Mine().LoadResource(r); }
  const void* LockResource(Handle l) override { return Mine().LockResource(l); }

 private:
  ResourceApi& Mine() {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byThread_.find(std::this_thread::get_id());
    if (found == byThread_.end())
      found = byThread_.emplace(std::this_thread::get_id(), packages_.at(byThread_.size())).first;
    return *found->second;
  }

  std::vector<ResourceApi*> packages_;
  std::mutex mutex_;
  std::map<std::thread::id, ResourceApi*> byThread_;
};

struct Report {
  std::uint32_t code;
  std::string caption;
};

// One setup's worker, bound as the window binds it.
struct OneSetup {
  OneSetup() : worker(std::make_unique<TOperations>(true, kFiles)) {
    worker->FOnError = [this](TObject*, std::uint32_t code, const String& caption) {
      reports.push_back({code, caption});
    };
    worker->FTargetDir = kHostDir;
  }
  static inline const std::vector<String> kFiles = {"\\Tesselin.plgn", "\\Tesselin.chm"};

  std::unique_ptr<TOperations> worker;
  std::vector<Report> reports;
};

TEST(TwoSetupsAtOnce, EachFileIsOneSetupsWholeFileOrTheEarlierOne) {
  const struct {
    const char* what;
    // The first setup is held just before the nth call of this kind on this path, while
    // the second runs.
    FileCall::Op op;
    std::string path;
    int nth;
    // What each target then holds: 1 the first setup's payload, 2 the second's.
    int plgn, chm;
    std::uint32_t secondsCode;  // the second setup's one report, CREATE FILE
  } cases[] = {
      // The temporary file is held: the second cannot have it and writes nothing.
      {"second starts while the first writes its first file", FileCall::WriteFile, kPlgnTemp, 2, 1,
       1, ERROR_SHARING_VIOLATION},
      {"second starts while the first renames its first file, still holding it", FileCall::MoveFile,
       kPlgnTemp, 1, 1, 1, ERROR_SHARING_VIOLATION},
      // The first file is in place and free: the second replaces it whole, then cannot have
      // the second temporary file.
      {"second starts while the first writes its second file", FileCall::WriteFile, kChmTemp, 1, 2,
       1, ERROR_SHARING_VIOLATION},
      // The first holds the second target open to see that it may replace it: the second
      // writes its whole file, but may not replace a target that is open.
      {"second starts while the first checks its second target", FileCall::CloseHandle, kChm, 1, 2,
       1, ERROR_ACCESS_DENIED},
      // The first still holds its second file, renamed into place: the second's check of
      // that target is refused.
      {"second starts before the first closes its last file", FileCall::CloseHandle, kChm, 2, 2, 1,
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeThreadKernel kernel;
    FakeFileSystem files(kernel);
    FakeResources first(kernel), second(kernel);
    first.Add("FILE1", kPayload1);
    first.Add("FILE2", kPayload2);
    second.Add("FILE1", kOtherPayload1);
    second.Add("FILE2", kOtherPayload2);
    PerSetupResources resources({&first, &second});
    files.AddFile(kPlgn, kEarlierPlgn);
    files.AddFile(kChm, kEarlierChm);
    OsBinding bind(Os{&kernel, &files, &resources});

    OneSetup a, b;
    std::atomic<bool> held{false}, release{false};
    std::atomic<int> seen{0};
    std::mutex writersMutex;
    std::set<std::thread::id> writers;  // threads that wrote a byte
    files.onCall = [&](const FileCall& call) {
      if (call.op == FileCall::WriteFile) {
        std::lock_guard<std::mutex> lock(writersMutex);
        writers.insert(call.thread);
      }
      if (held || call.op != c.op || call.path != c.path || ++seen != c.nth) return;
      held = true;
      // The first setup's thread waits here (serving nothing) until the second is done.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!release && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    a.worker->Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return held.load(); }));
    b.worker->Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return b.worker->Finished(); }));
    release = true;
    ASSERT_TRUE(fakes::PumpUntil([&] { return a.worker->Finished(); }));

    EXPECT_EQ(a.worker->FStatus, osDone) << "the first setup goes on to its end untouched";
    EXPECT_TRUE(a.reports.empty());
    EXPECT_EQ(b.worker->FStatus, osFailed);
    ASSERT_EQ(b.reports.size(), 1u) << "one report";
    EXPECT_EQ(b.reports[0].caption, "CREATE FILE: Error ");
    EXPECT_EQ(b.reports[0].code, c.secondsCode);
    if (c.plgn == 1) {
      std::lock_guard<std::mutex> lock(writersMutex);
      EXPECT_EQ(writers.size(), 1u) << "the refused setup wrote a byte";
    }
    const std::string* payloads[] = {nullptr, &kPayload1, &kOtherPayload1};
    const std::string* helps[] = {nullptr, &kPayload2, &kOtherPayload2};
    EXPECT_TRUE(files.Contents(kPlgn) == *payloads[c.plgn]) << "Tesselin.plgn";
    EXPECT_TRUE(files.Contents(kChm) == *helps[c.chm]) << "Tesselin.chm";
    EXPECT_FALSE(files.Exists(kPlgnTemp));
    EXPECT_FALSE(files.Exists(kChmTemp));
    EXPECT_EQ(files.OpenHandles(), 0);
    files.onCall = nullptr;
  }
}

}  // namespace
