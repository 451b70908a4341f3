// Two setups at once on one folder (an administrator who double-clicks twice, or runs two
// versions side by side). A setup takes the one-install lock on Next, so the second is
// refused before it probes or writes anything, and installs once the first has ended: each
// target ends as the earlier file or one setup's whole payload, and the two files are one
// setup's pair. Beneath the lock, for a setup built before it beside one built after, the
// temporary file still keeps them apart: the one that cannot have it writes nothing.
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
#include "shared/page_texts.h"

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

// Where the first setup's copy is held (just before the nth call of this kind on this
// path) when the second is taken past Next.
struct HoldPoint {
  const char* what;
  FileCall::Op op;
  std::string path;
  int nth;
};

const HoldPoint kHoldPoints[] = {
    {"the first writes its first file", FileCall::WriteFile, kPlgnTemp, 2},
    {"the first renames its first file, still holding it", FileCall::MoveFile, kPlgnTemp, 1},
    {"the first writes its second file", FileCall::WriteFile, kChmTemp, 1},
    {"the first checks its second target", FileCall::CloseHandle, kChm, 1},
    {"the first is about to close its last file", FileCall::CloseHandle, kChm, 2},
};

// Holds the calling thread at `point` until released (or ten seconds passed); records which
// threads wrote a byte.
class Holder {
 public:
  explicit Holder(const HoldPoint* point) : point_(point) {}
  void OnCall(const FileCall& call) {
    if (call.op == FileCall::WriteFile) {
      std::lock_guard<std::mutex> lock(mutex_);
      writers_.insert(call.thread);
    }
    if (!point_ || held_ || call.op != point_->op || call.path != point_->path ||
        ++seen_ != point_->nth)
      return;
    held_ = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!release_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bool Held() const { return held_; }
  void Release() { release_ = true; }
  std::set<std::thread::id> Writers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_;
  }

 private:
  const HoldPoint* point_;
  std::atomic<bool> held_{false}, release_{false};
  std::atomic<int> seen_{0};
  std::mutex mutex_;
  std::set<std::thread::id> writers_;
};

// The second setup is the wizard of the real package; the first is another version's
// setup, a process of its own that holds the lock and runs its copy in this file system.
// At every moment of the first's copy, and on its final page, the second is refused with
// the one box and writes nothing; once the first has ended, the second's Next installs
// its own pair whole.
TEST(TwoSetupsAtOnce, TheSecondIsRefusedUntilTheFirstHasEndedAndNeverMixesTheFiles) {
  std::vector<const HoldPoint*> moments;
  for (const HoldPoint& p : kHoldPoints) moments.push_back(&p);
  moments.push_back(nullptr);  // the first's copy is done; it waits on its final page
  for (const HoldPoint* point : moments) {
    SCOPED_TRACE(point ? point->what : "the first waits on its final page");
    InstallWorld second;
    second.RegisterHost(kHostDir, 1, 53);
    second.files.AddFile(kPlgn, kEarlierPlgn);
    second.files.AddFile(kChm, kEarlierChm);
    FakeResources firstPackage(second.kernel);
    firstPackage.Add("FILE1", kOtherPayload1);
    firstPackage.Add("FILE2", kOtherPayload2);
    // The first thread that looks for payloads is the first setup's copy.
    PerSetupResources resources({&firstPackage, &second.copy.faultyResources});
    Os both = os();
    both.resources = &resources;
    OsBinding bind(both);

    OtherSetup firstLock(second.mutexTable);
    ASSERT_TRUE(firstLock.Take(kLocalLock));
    OneSetup first;
    Holder holder(point);
    second.files.onCall = [&](const FileCall& call) { holder.OnCall(call); };
    first.worker->Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return point ? holder.Held() : first.worker->Finished(); }));

    second.Open();
    second.Click(*second.form->btnNext);
    ASSERT_EQ(second.backend.boxes.size(), 1u);
    EXPECT_EQ(second.backend.boxes[0].text, expected::kInstallLockHeldText);
    EXPECT_EQ(second.form->FStage, stWelcome);
    EXPECT_EQ(second.Shown(), Page::welcome);
    EXPECT_TRUE(second.form->btnNext->Enabled());
    const std::set<std::thread::id> writers = holder.Writers();
    EXPECT_LE(writers.size(), 1u) << "the refused setup wrote a byte";

    holder.Release();
    ASSERT_TRUE(fakes::PumpUntil([&] { return first.worker->Finished(); }));
    EXPECT_EQ(first.worker->FStatus, osDone) << "the first goes on to its end untouched";
    EXPECT_TRUE(first.reports.empty());
    EXPECT_TRUE(second.files.Contents(kPlgn) == kOtherPayload1);
    EXPECT_TRUE(second.files.Contents(kChm) == kOtherPayload2);
    firstLock.mutexes.ExitProcess();  // the first setup's Finish, and its end

    second.backend.boxes.clear();
    second.Click(*second.form->btnNext);
    EXPECT_TRUE(second.backend.boxes.empty());
    ASSERT_TRUE(second.PumpUntilStage(stFinal));
    second.ExpectInstalledFiles();
    EXPECT_FALSE(second.files.Exists(kPlgnTemp));
    EXPECT_FALSE(second.files.Exists(kChmTemp));
    second.files.onCall = nullptr;
  }
}

// Two copies with no lock between them, as a setup built before the lock meets one built
// after: while the first holds its temporary file, the second is refused before it writes a
// byte, with one report, and the first goes on to its end.
TEST(TwoSetupsAtOnce, WithoutTheLockTheTemporaryFileStillRefusesTheSecondBeforeItWrites) {
  for (const HoldPoint& point : {kHoldPoints[0], kHoldPoints[1]}) {
    SCOPED_TRACE(point.what);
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
    Holder holder(&point);
    files.onCall = [&](const FileCall& call) { holder.OnCall(call); };
    a.worker->Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return holder.Held(); }));
    b.worker->Resume();
    ASSERT_TRUE(fakes::PumpUntil([&] { return b.worker->Finished(); }));
    holder.Release();
    ASSERT_TRUE(fakes::PumpUntil([&] { return a.worker->Finished(); }));

    EXPECT_EQ(a.worker->FStatus, osDone);
    EXPECT_TRUE(a.reports.empty());
    EXPECT_EQ(b.worker->FStatus, osFailed);
    ASSERT_EQ(b.reports.size(), 1u) << "one report";
    EXPECT_EQ(b.reports[0].caption, "CREATE FILE: Error ");
    EXPECT_EQ(b.reports[0].code, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(holder.Writers().size(), 1u) << "the refused setup wrote a byte";
    EXPECT_TRUE(files.Contents(kPlgn) == kPayload1);
    EXPECT_TRUE(files.Contents(kChm) == kPayload2);
    EXPECT_FALSE(files.Exists(kPlgnTemp));
    EXPECT_FALSE(files.Exists(kChmTemp));
    EXPECT_EQ(files.OpenHandles(), 0);
    files.onCall = nullptr;
  }
}

}  // namespace
