// Eight copies of the real setup exe started at the same moment in this Wine prefix, with a
// leftover probe directory in Program Files so that every copy fails its probe and enters
// the hand-off. Wine's "runas" runs the relaunched copy at once, without a prompt, so the
// relaunches show up as further processes of the same exe.
#include <gtest/gtest.h>

#include "support/driver.h"  // <windows.h> before <tlhelp32.h>

#include <tlhelp32.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/held_launches.h"
#include "support/unspellable_host.h"

using namespace driver;

namespace {

constexpr int kCopies = 8;
constexpr int kRounds = 5;
constexpr int kStartAttempts = 3;
// Eight processes starting together take a few seconds to reach their roles, and many
// times that emulated on a busy machine: a deadline that tells a hang, not a speed.
constexpr DWORD kRoundDeadline = 180000;

// Running processes of the setup exe, by id.
std::vector<DWORD> SetupProcesses() {
  std::vector<DWORD> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const std::string exe = SetupExeName();
  for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry))
    if (lstrcmpiA(entry.szExeFile, exe.c_str()) == 0) found.push_back(entry.th32ProcessID);
  CloseHandle(snap);
  return found;
}

// One round: the copies we start, each held at its launcher's pauses (HeldLaunches), in a
// job that every process they start joins too, so that the job counts each relaunch however
// short its life; and the wizards that show up, watched by polling. Whatever is still
// running at the end is ended with the job.
class Round {
 public:
  Round() : job_(CreateJobObjectA(nullptr, nullptr)) {
    if (!job_) {
      startErrors_ = "no job (error " + std::to_string(GetLastError()) + ")";
      return;
    }
    const std::string exe = SetupExePath();
    for (int i = 0; i < kCopies; ++i) {
      // Under heavy load Wine now and then fails to start a process at all (seen: one of
      // eight, once in some sixty rounds at a load of ten); that is Wine's, not the
      // program's, so try again.
      for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        const int copy = launches_.Start(WideOf(exe), L"", /*suspended=*/true);
        if (copy >= 0) {
          if (!AssignProcessToJobObject(job_, launches_.ProcessHandle(copy)))
            jobErrors_ += std::to_string(GetLastError()) + " ";
          copies_.push_back(copy);
          break;
        }
        startErrors_ += std::to_string(GetLastError()) + " ";
      }
    }
    for (int copy : copies_) launches_.Resume(copy);
  }
  ~Round() {
    if (job_) {
      TerminateJobObject(job_, 9);
      CloseHandle(job_);
    }
    for (const auto& w : wizards_)
      if (w.second) CloseHandle(w.second);
  }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

  int started() const { return static_cast<int>(copies_.size()); }
  // The error codes of the starts that failed, in order.
  const std::string& startErrors() const { return startErrors_; }
  // The error codes of the copies that could not be put in the job.
  const std::string& jobErrors() const { return jobErrors_; }
  HeldLaunches& launches() { return launches_; }
  const std::vector<int>& copies() const { return copies_; }

  // One look at the windows; call it often.
  void Observe() {
    for (HWND w : TopLevelWindows("Install")) {
      if (!IsWindowVisible(w) || ClassName(w) == "#32770" || wizards_.count(w)) continue;
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      wizards_[w] = OpenProcess(SYNCHRONIZE, FALSE, pid);
    }
  }

  // Observes until `done` holds, or the deadline passes; the result of `done`.
  template <class P>
  bool WatchUntil(P done, DWORD ms) {
    const bool result = WaitUntil(
        [&] {
          Observe();
          return done();
        },
        ms);
    Observe();  // what showed after the last look but before `done` was asked
    return result;
  }

  HWND wizard() const { return wizards_.empty() ? nullptr : wizards_.begin()->first; }
  std::size_t wizardsSeen() const { return wizards_.size(); }

  // Processes that joined the job, the started copies included, and those still running:
  // the job's own count, which no process passes by, however short its life.
  DWORD processesStarted() const { return Accounting().TotalProcesses; }
  DWORD processesRunning() const { return Accounting().ActiveProcesses; }

  // Every copy but the wizard's has ended, relaunched ones included.
  bool OnlyTheWizardRuns() const {
    if (wizards_.empty()) return false;
    HANDLE wizard = wizards_.begin()->second;
    return processesRunning() == 1 && wizard && WaitForSingleObject(wizard, 0) == WAIT_TIMEOUT;
  }
  bool AllEnded() const { return processesRunning() == 0 && SetupProcesses().empty(); }

 private:
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION Accounting() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr)) {
      // Read as many as could be running: nothing counts as ended.
      info.TotalProcesses = info.ActiveProcesses = ~DWORD(0);
    }
    return info;
  }

  HeldLaunches launches_;
  HANDLE job_ = nullptr;
  std::vector<int> copies_;
  std::string startErrors_, jobErrors_;
  std::map<HWND, HANDLE> wizards_;  // visible wizard -> its process
};

// Closes the wizard with Cancel or with the close box and answers Yes to the question.
void CloseWizard(Round& round, bool withCancel) {
  HWND window = round.wizard();
  if (withCancel) {
    if (HWND cancel = FindChild(window, "Cancel", "Button")) Click(cancel);
  } else {
    Close(window);
  }
  round.WatchUntil(
      [&] {
        for (HWND box : TopLevelWindows("Confirmation", "#32770"))
          if (IsWindowVisible(box)) Answer(box, IDYES);
        return round.AllEnded();
      },
      kExitDeadline);
}

class ConcurrentLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(ProbeDir().c_str(), nullptr) || DirExists(ProbeDir()));
    // The desktop's window is up before the first round: a Wine process that finds none
    // when it makes its first window starts an explorer for it, which would join the
    // round's job and be counted as a copy.
    ASSERT_NE(GetDesktopWindow(), nullptr);
  }
  void TearDown() override { RemoveDirectoryA(ProbeDir().c_str()); }
};

// What each role does gives the expected picture of a round. Every copy fails the probe.
// The first to create "PLUGINSETUP" is a launcher; the copies that find it take the
// second-stage road, where the first to create "SETUPPLUGIN" runs the wizard and the others
// stand aside at once. A launcher relaunches itself once, unless it finds "SETUPPLUGIN"
// already there, and ends when it finds it. The test holds each launcher at its pauses until
// the wizard is up, so that however slowly the machine starts a process, the relaunch
// marker stands until then: the relaunched copy takes the second-stage road too, and a
// copy that comes after the launcher has gone becomes a launcher that finds the wizard at
// once. So: one wizard; the other seven started copies end by themselves, a launcher at its
// first look once let go; one relaunch at most in the round, never a relaunch by a
// relaunched copy; nothing new while the wizard stays open, and nothing left, nor started,
// once it is closed.
TEST_F(ConcurrentLaunchTest, EightCopiesAtOnceShowOneWizardAndLeaveNothingBehind) {
  for (int i = 0; i < kRounds && !HasFailure(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    ASSERT_TRUE(WaitUntil([] { return SetupProcesses().empty(); }, kExitDeadline))
        << "copies of an earlier round are still running";
    Round round;
    ASSERT_EQ(round.started(), kCopies)
        << "cannot start " << SetupExePath() << "; errors: " << round.startErrors();
    ASSERT_EQ(round.jobErrors(), "") << "copies not put in the job";
    if (!round.startErrors().empty())
      std::printf("round %d: a start failed and was tried again (error %s)\n", i + 1,
                  round.startErrors().c_str());

    ASSERT_TRUE(round.WatchUntil([&] { return round.wizard() != nullptr; }, kRoundDeadline))
        << "no wizard window";
    round.launches().Release();
    EXPECT_TRUE(round.WatchUntil([&] { return round.OnlyTheWizardRuns(); }, kRoundDeadline))
        << "copies besides the wizard's still running: " << round.processesRunning() << " of "
        << round.processesStarted();
    for (int copy : round.copies())
      EXPECT_LE(round.launches().Pauses(copy), 1)
          << "copy " << copy << " waited on after the wizard was up";
    EXPECT_EQ(round.launches().Failure(), "");
    const DWORD started = round.processesStarted();
    EXPECT_LE(started, static_cast<DWORD>(kCopies + 1)) << "more than one relaunch";

    EXPECT_EQ(round.wizardsSeen(), 1u);
    CloseWizard(round, /*withCancel=*/i % 2 == 0);
    EXPECT_TRUE(round.AllEnded()) << "a copy is still running after the wizard closed";
    EXPECT_EQ(round.processesStarted(), started)
        << "a copy started while the wizard was open, or after it closed";
    EXPECT_EQ(round.wizardsSeen(), 1u) << "another wizard showed up after the first closed";
  }
}

}  // namespace
