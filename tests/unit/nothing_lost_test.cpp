// Nothing lost: whatever step of the copy fails, and wherever the user cancels, each of
// the plugin's files holds afterwards the bytes it held before Next, or the new payload
// once that file was put in place, and is absent where nothing was there; no temporary
// file is left, and nothing is registered; and so it stays when the power goes right
// after. Run for a fresh install and for a reinstall over files of other bytes.
//
// The steps are not numbered by hand: a plain install is run first and every file call of
// its worker is taken as a step, so that a new call in the copy is covered as soon as it
// is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "install_world.h"
#include "shared/page_texts.h"

namespace {

const char kEarlierPlgn[] = "the plugin of an earlier version";
const char kEarlierChm[] = "its help";

// One file call of the worker, as the fault plan counts it: the nth call of its kind in
// the whole run, probe included.
struct Step {
  Call call;
  int nth;
  FileCall::Op op;
  std::string path;
};

Call CallOf(FileCall::Op op) {
  switch (op) {
    case FileCall::CreateFile:
      return Call::CreateFile;
    case FileCall::WriteFile:
      return Call::WriteFile;
    case FileCall::FlushFile:
      return Call::FlushFile;
    case FileCall::CloseHandle:
      return Call::CloseFile;
    case FileCall::DeleteFile:
      return Call::DeleteFile;
    case FileCall::MoveFile:
      return Call::MoveFile;
    default:
      ADD_FAILURE() << "the worker made an unexpected call: " << op;
      return Call::GetFileAttributes;
  }
}

std::string Describe(const Step& s) {
  return std::string(CallName(s.call)) + " " + std::to_string(s.nth) + " (" + s.path + ")";
}

class NothingLost : public ::testing::TestWithParam<bool> {
 protected:
  bool Reinstall() const { return GetParam(); }

  void Arrange(InstallWorld& w) const {
    w.RegisterHost(kHostDir, 1, 53);
    if (Reinstall()) {
      w.files.AddFile(kPlgn, kEarlierPlgn);
      w.files.AddFile(kChm, kEarlierChm);
    }
  }

  std::string Earlier(const std::string& path) const {
    if (!Reinstall()) return "";
    return path == kPlgn ? kEarlierPlgn : kEarlierChm;
  }

  // The worker's file calls of an install that nothing disturbs.
  std::vector<Step> WorkerSteps() {
    InstallWorld w;
    Arrange(w);
    w.Open();
    const std::thread::id main = std::this_thread::get_id();
    w.Click(*w.form->btnNext);
    EXPECT_TRUE(w.PumpUntilWorkerEnded());
    w.ExpectInstalledFiles();
    std::map<FileCall::Op, int> counts;
    std::vector<Step> steps;
    for (const FileCall& c : w.files.Calls()) {
      if (c.op == FileCall::GetFileAttributes) continue;
      const int nth = ++counts[c.op];
      if (c.thread != main) steps.push_back({CallOf(c.op), nth, c.op, c.path});
    }
    return steps;
  }

  // Next, the copy served to its end, then whatever the user can still do: Finish on the
  // final page, or the close box (answering Yes) on the copy page.
  void RunInstall(InstallWorld& w) {
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.form->FStage, stCopying);
    ASSERT_TRUE(w.PumpUntilWorkerEnded());
    if (w.Shown() == Page::final) {
      w.Click(*w.form->btnNext);
    } else if (w.Shown() == Page::copy) {
      w.backend.Answer(IDYES);
      w.CloseBox();
    }
    EXPECT_EQ(w.backend.closes, 1);
  }

  bool Placed(InstallWorld& w, const std::string& target) {
    for (const FileCall& c : w.files.Calls(FileCall::MoveFile))
      if (c.ok && c.newPath == target) return true;
    return false;
  }

  // Each target is the new payload once put in place, else what it was before Next, also
  // once the power has gone: a name is only ever given to bytes that are on the disk.
  void ExpectEachFileWholeOldOrNew(InstallWorld& w) {
    w.files.PowerCut();
    const struct { std::string path, payload; } targets[] = {{kPlgn, kPayload1}, {kChm, kPayload2}};
    for (const auto& t : targets) {
      SCOPED_TRACE(t.path);
      if (Placed(w, t.path)) {
        EXPECT_TRUE(w.files.Contents(t.path) == t.payload) << "not the whole new file";
      } else {
        EXPECT_EQ(w.files.Exists(t.path), Reinstall()) << "present only if it was before";
        EXPECT_EQ(w.files.Contents(t.path), Earlier(t.path)) << "the earlier file changed";
      }
      EXPECT_FALSE(w.files.Exists(TempOf(t.path))) << "a temporary file is left";
    }
    EXPECT_EQ(w.files.OpenHandles(), 0);
    EXPECT_EQ(w.files.Files().size(),
              Reinstall() ? 2u : static_cast<std::size_t>(Placed(w, kPlgn) + Placed(w, kChm)));
  }
};

TEST_P(NothingLost, AFailureAtAnyStepOfTheCopy) {
  const std::vector<Step> steps = WorkerSteps();
  ASSERT_GE(steps.size(), 14u) << "two files: open, create, write, flush, replace, close each";
  for (const Step& step : steps) {
    SCOPED_TRACE(Describe(step));
    InstallWorld w;
    Arrange(w);
    w.plan.Add({step.call, step.nth, Fault::Refuse, ERROR_ACCESS_DENIED});
    RunInstall(w);
    ASSERT_TRUE(w.plan.AllFired());
    ExpectEachFileWholeOldOrNew(w);

    const std::int32_t status = w.form->FOperations->FStatus;
    if (status == osDone) {
      // Only a refused close is no failure, nor a replace refused once, as while another
      // program holds the target for a moment: it is tried again. The file went in all the
      // same.
      EXPECT_TRUE(step.op == FileCall::CloseHandle || step.op == FileCall::MoveFile)
          << "a failure went by unreported";
      EXPECT_TRUE(Placed(w, kPlgn) && Placed(w, kChm));
      EXPECT_TRUE(w.backend.boxes.empty());
      continue;
    }
    EXPECT_EQ(status, osFailed);
    ASSERT_EQ(w.backend.boxes.size(), 1u) << "one report per failure";
    EXPECT_EQ(w.backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
    w.ExpectNothingRegistered();
  }
}

TEST_P(NothingLost, ACancelBeforeAnyStepOfTheCopy) {
  const std::vector<Step> steps = WorkerSteps();
  // The second file is one chunk: its write, flush, replace and close come after the check
  // before its only chunk.
  const auto lastChunk = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
    return s.op == FileCall::WriteFile && s.path == kChmTemp;
  });
  ASSERT_NE(lastChunk, steps.end());
  for (auto step_ = steps.begin(); step_ != steps.end(); ++step_) {
    const Step& step = *step_;
    SCOPED_TRACE(Describe(step));
    InstallWorld w;
    Arrange(w);
    // The user's Yes lands just before this call of the worker.
    std::map<FileCall::Op, int> counts;
    bool cancelled = false;
    w.files.onCall = [&](const FileCall& c) {
      if (c.op == FileCall::GetFileAttributes) return;
      if (++counts[c.op] == step.nth && c.op == step.op && !cancelled) {
        cancelled = true;
        w.form->FOperations->Terminate();
      }
    };
    RunInstall(w);
    ASSERT_TRUE(cancelled);
    ExpectEachFileWholeOldOrNew(w);
    // A request that comes once a file's last chunk has passed the check before it lets
    // that file go in whole; none that came earlier lets the second file in.
    const bool afterLastChunk = step_ >= lastChunk;
    EXPECT_EQ(w.form->FOperations->FStatus, osCancelled);
    EXPECT_EQ(w.backend.boxes.size(), 1u) << "the close question, nothing else";
    EXPECT_EQ(Placed(w, kChm), afterLastChunk);
    w.ExpectNothingRegistered();
  }
}

// A process killed during the copy leaves at most a temporary file beside the earlier one;
// the next run takes it away, makes its own and puts that in place.
TEST_P(NothingLost, ATemporaryFileLeftByAKilledRunIsReplacedByTheNext) {
  InstallWorld w;
  Arrange(w);
  w.files.AddFile(kPlgnTemp, std::string(250000, 'k'));
  RunInstall(w);
  w.ExpectInstalledFiles();
  EXPECT_FALSE(w.files.Exists(kPlgnTemp));
  EXPECT_EQ(w.files.Files().size(), 2u);
}

// The whole install with a damaged payload: one box, the window closes, nothing changed.
TEST_P(NothingLost, ADamagedSetupChangesNothing) {
  InstallWorld w;
  Arrange(w);
  std::string damaged = kPayload1;
  damaged[123456] = static_cast<char>(damaged[123456] ^ 0x10);
  // The table as the build recorded it, then the payload damaged on the way.
  w.resources.Add("DIGESTS", DigestTable({kPayload1, kPayload2}));
  w.resources.Add("FILE1", damaged);
  RunInstall(w);
  EXPECT_EQ(w.Shown(), Page::closed);
  ASSERT_EQ(w.backend.boxes.size(), 1u);
  EXPECT_EQ(w.backend.boxes[0].caption, expected::kSetupDamagedCaption);
  EXPECT_EQ(w.backend.boxes[0].text, expected::kSetupDamagedText);
  EXPECT_EQ(w.backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
  EXPECT_EQ(w.files.Contents(kPlgn), Earlier(kPlgn));
  EXPECT_EQ(w.files.Contents(kChm), Earlier(kChm));
  EXPECT_EQ(w.files.Files().size(), Reinstall() ? 2u : 0u);
  for (const FileCall& c : w.files.Calls())
    EXPECT_NE(c.access, GENERIC_WRITE) << "the worker touched " << c.path;
  w.ExpectNothingRegistered();
}

INSTANTIATE_TEST_SUITE_P(FreshAndReinstall, NothingLost, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Reinstall" : "Fresh";
                         });

}  // namespace
