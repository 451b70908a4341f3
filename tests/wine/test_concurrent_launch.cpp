// Eight copies of the real setup exe started at the same moment in this Wine prefix, with a
// leftover probe directory in Program Files so that every copy fails its probe and enters
// the hand-off. Wine's "runas" runs the relaunched copy at once, without a prompt, so the
// relaunches show up as further processes of the same exe.
#include <gtest/gtest.h>

#include "support/driver.h"  // <windows.h> before <tlhelp32.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace driver;

namespace {

constexpr int kCopies = 8;
constexpr int kRounds = 5;
constexpr int kStartAttempts = 3;
// A launcher's wait: at most 51 attempts 100 ms apart.
constexpr DWORD kLauncherWait = 51 * 100;
// Eight Wine processes starting together on two cores take about 3 s to reach their roles.
constexpr DWORD kStartMargin = 10000;
// Long enough for a relaunched copy to start and take its role (about 0.5 s here).
constexpr DWORD kQuiet = 2000;

// Running processes of the setup exe: id -> parent id.
std::map<DWORD, DWORD> SetupProcesses() {
  std::map<DWORD, DWORD> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const std::string exe = SetupExeName();
  for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry))
    if (lstrcmpiA(entry.szExeFile, exe.c_str()) == 0)
      found[entry.th32ProcessID] = entry.th32ParentProcessID;
  CloseHandle(snap);
  return found;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// One round: the copies we start, the copies they relaunch, and the wizards that show up,
// watched by polling. Whatever is still running at the end is stopped by its handle.
class Round {
 public:
  Round() {
    const std::string exe = SetupExePath();
    for (int i = 0; i < kCopies; ++i) {
      // Under heavy load Wine now and then fails to start a process at all (seen: one of
      // eight, once in some sixty rounds at a load of ten); that is Wine's, not the
      // program's, so try again.
      for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::string commandLine = "\"" + exe + "\"";
        if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                           nullptr, nullptr, &si, &pi)) {
          started_.push_back(pi);
          break;
        }
        startErrors_ += std::to_string(GetLastError()) + " ";
      }
    }
    start_ = GetTickCount64();
    for (const auto& pi : started_) ResumeThread(pi.hThread);
  }
  ~Round() {
    for (const auto& pi : started_) {
      if (!Ended(pi.hProcess)) TerminateProcess(pi.hProcess, 9);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    for (const auto& r : relaunched_) {
      if (r.second.handle) {
        if (!Ended(r.second.handle)) TerminateProcess(r.second.handle, 9);
        CloseHandle(r.second.handle);
      }
    }
  }
  Round(const Round&) = delete;
  Round& operator=(const Round&) = delete;

  int started() const { return static_cast<int>(started_.size()); }
  // The error codes of the starts that failed, in order.
  const std::string& startErrors() const { return startErrors_; }

  // One look at the processes and windows; call it often.
  void Observe() {
    const ULONGLONG now = GetTickCount64() - start_;
    for (const auto& pi : started_)
      if (!ended_.count(pi.dwProcessId) && Ended(pi.hProcess)) ended_[pi.dwProcessId] = now;
    for (const auto& p : SetupProcesses()) {
      if (IsStarted(p.first) || relaunched_.count(p.first)) continue;
      relaunched_[p.first] = {p.second,
                              OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, p.first)};
    }
    for (HWND w : TopLevelWindows("Install")) {
      if (!IsWindowVisible(w) || ClassName(w) == "#32770" || wizards_.count(w)) continue;
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      wizards_[w] = pid;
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
    Observe();  // what ended after the last look but before `done` was asked
    return result;
  }

  // Observes for `ms`; true when no new process and no new wizard showed up meanwhile.
  bool StaysQuiet(DWORD ms) {
    const std::size_t processes = relaunched_.size(), windows = wizards_.size();
    WatchUntil([] { return false; }, ms);
    return relaunched_.size() == processes && wizards_.size() == windows;
  }

  HWND wizard() const { return wizards_.empty() ? nullptr : wizards_.begin()->first; }
  DWORD wizardProcess() const { return wizards_.empty() ? 0 : wizards_.begin()->second; }
  std::size_t wizardsSeen() const { return wizards_.size(); }

  // Every copy but the wizard's has ended, relaunched ones included.
  bool OnlyTheWizardRuns() const {
    for (const auto& pi : started_)
      if (pi.dwProcessId != wizardProcess() && !Ended(pi.hProcess)) return false;
    for (const auto& r : relaunched_)
      if (r.first != wizardProcess() && r.second.handle && !Ended(r.second.handle)) return false;
    return true;
  }
  bool NothingRuns() const { return SetupProcesses().empty(); }
  // Every process handle of the round is signalled.
  bool AllEnded() const {
    for (const auto& pi : started_)
      if (!Ended(pi.hProcess)) return false;
    for (const auto& r : relaunched_)
      if (r.second.handle && !Ended(r.second.handle)) return false;
    return true;
  }

  // Started copies other than the wizard's that did not end within `ms` of the start.
  std::vector<DWORD> LateOrRunning(ULONGLONG ms) const {
    std::vector<DWORD> late;
    for (const auto& pi : started_) {
      if (pi.dwProcessId == wizardProcess()) continue;
      auto e = ended_.find(pi.dwProcessId);
      if (e == ended_.end() || e->second > ms) late.push_back(pi.dwProcessId);
    }
    return late;
  }

  std::size_t relaunches() const { return relaunched_.size(); }
  // Relaunched copies whose parent is not one of the started copies: relaunched again.
  std::size_t relaunchedByRelaunched() const {
    std::size_t count = 0;
    for (const auto& r : relaunched_)
      if (!IsStarted(r.second.parent)) ++count;
    return count;
  }
  // The most relaunches that any one process made.
  std::size_t mostRelaunchesByOneProcess() const {
    std::map<DWORD, std::size_t> byParent;
    std::size_t most = 0;
    for (const auto& r : relaunched_) most = std::max(most, ++byParent[r.second.parent]);
    return most;
  }

 private:
  struct Relaunched {
    DWORD parent = 0;
    HANDLE handle = nullptr;
  };
  bool IsStarted(DWORD pid) const {
    for (const auto& pi : started_)
      if (pi.dwProcessId == pid) return true;
    return false;
  }

  std::vector<PROCESS_INFORMATION> started_;
  std::string startErrors_;
  ULONGLONG start_ = 0;
  std::map<DWORD, ULONGLONG> ended_;        // started copy -> ms after the start
  std::map<DWORD, Relaunched> relaunched_;  // relaunched copy -> its parent and handle
  std::map<HWND, DWORD> wizards_;           // visible wizard -> its process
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
        return round.AllEnded() && round.NothingRuns();
      },
      kExitDeadline);
}

class ConcurrentLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(ProbeDir().c_str(), nullptr) || DirExists(ProbeDir()));
  }
  void TearDown() override { RemoveDirectoryA(ProbeDir().c_str()); }
};

// What each role does gives the expected picture of a round. Every copy fails the probe.
// The first to create "PLUGINSETUP" is a launcher; the copies that find it take the
// second-stage road, where the first to create "SETUPPLUGIN" runs the wizard and the others
// stand aside at once. A launcher relaunches itself once, unless it finds "SETUPPLUGIN"
// already there, and ends when it finds it, at most 51 x 100 ms later (a slow copy that
// comes after the launcher has gone may be a launcher too). A relaunched copy fails the
// probe as well and, with a wizard running, must end at once without a window, never
// relaunching in turn. So: one wizard, the other seven started copies ended by themselves
// within the wait, at most one relaunch per launcher, every relaunched copy a child of one
// of the eight, nothing new while the wizard stays open, and nothing left, nor started,
// once it is closed.
TEST_F(ConcurrentLaunchTest, EightCopiesAtOnceShowOneWizardAndLeaveNothingBehind) {
  for (int i = 0; i < kRounds && !HasFailure(); ++i) {
    SCOPED_TRACE("round " + std::to_string(i + 1));
    ASSERT_TRUE(WaitUntil([] { return SetupProcesses().empty(); }, kExitDeadline))
        << "copies of an earlier round are still running";
    Round round;
    ASSERT_EQ(round.started(), kCopies)
        << "cannot start " << SetupExePath() << "; errors: " << round.startErrors();
    if (!round.startErrors().empty())
      std::printf("round %d: a start failed and was tried again (error %s)\n", i + 1,
                  round.startErrors().c_str());

    const bool settled = round.WatchUntil(
        [&] { return round.wizard() && round.OnlyTheWizardRuns(); }, kStartMargin + kLauncherWait);
    ASSERT_TRUE(round.wizard()) << "no wizard window";
    EXPECT_TRUE(settled) << "copies besides the wizard's still running; relaunches so far: "
                         << round.relaunches()
                         << ", of them by relaunched copies: " << round.relaunchedByRelaunched();
    EXPECT_TRUE(round.LateOrRunning(kStartMargin + kLauncherWait).empty())
        << round.LateOrRunning(kStartMargin + kLauncherWait).size()
        << " started copies did not end by themselves within the launcher's wait";
    EXPECT_TRUE(round.StaysQuiet(kQuiet)) << "copies kept starting while the wizard was open";

    EXPECT_EQ(round.wizardsSeen(), 1u);
    EXPECT_EQ(round.relaunchedByRelaunched(), 0u)
        << "relaunched copies relaunched in turn (of " << round.relaunches() << " relaunches)";
    EXPECT_LE(round.mostRelaunchesByOneProcess(), 1u);

    CloseWizard(round, /*withCancel=*/i % 2 == 0);
    EXPECT_TRUE(round.AllEnded() && round.NothingRuns())
        << "a copy is still running after the wizard closed";
    EXPECT_TRUE(round.StaysQuiet(kQuiet)) << "a copy started after the wizard closed";
    EXPECT_EQ(round.wizardsSeen(), 1u) << "another wizard showed up after the first closed";
  }
}

}  // namespace
