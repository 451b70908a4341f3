// The program entry and the elevation hand-off with each platform call failing in turn:
// every failure ends in one of the roles, and the process ends holding no marker and no
// file, with no probe directory left behind unless its removal was refused. Nothing of the
// program's own shows but one box, for a relaunch that failed other than by the user's "No".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_process.h"
#include "fakes/error_codes.h"
#include "runtime/winconst.h"

namespace {

const char kProbeDir[] = "C:\\Program Files\\FNK_SETUP";
const char kRelaunchMarker[] = "PLUGINSETUP";
const char kSecondStageMarker[] = "SETUPPLUGIN";


// How this copy was started, and what other copies are doing meanwhile.
enum class Start {
  elevated,    // may write below Program Files
  unelevated,  // may not, and no other copy runs
  relaunched,  // may not either, while the copy that relaunched it still waits
  crowded,     // as relaunched, and a second stage already runs its wizard
};
enum class Role { direct, launcher, secondStage, standAside, giveUp };

const char* StartName(Start s) {
  const char* names[] = {"Elevated", "Unelevated", "Relaunched", "Crowded"};
  return names[static_cast<int>(s)];
}

struct EntryCase {
  Start start;
  std::vector<PlannedFault> faults = {};
  Role role;
  int sleeps = 0;                 // pauses of the launcher's wait
  bool probed = true;             // the probe directory's creation was tried
  bool heldDuringWizard = false;  // this copy holds "SETUPPLUGIN" while its wizard runs
  bool probeLeft = false;         // "FNK_SETUP" stays behind
  bool relaunches = true;         // a launcher relaunches (unless a wizard is already up)
  bool reports = false;           // a box says why the relaunch failed
};

PlannedFault Refused(Call call, int nth, std::uint32_t code) {
  return {call, nth, Fault::Refuse, code};
}

std::string CaseName(const ::testing::TestParamInfo<EntryCase>& info) {
  return std::string(StartName(info.param.start)) + "_" + FaultsName(info.param.faults);
}

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << CaseName(::testing::TestParamInfo<EntryCase>(c, 0));
}

class EntryFaultTest : public ::testing::TestWithParam<EntryCase> {
 protected:
  // Notes what this copy held when it relaunched itself and while its wizard ran.
  EntryFaultTest() {
    const Start start = GetParam().start;
    if (start != Start::elevated) self.files.DenyAccess(kProgramFiles);
    if (start == Start::relaunched || start == Start::crowded)
      otherLauncher.mutexes.CreateMutexA(kRelaunchMarker);
    if (start == Start::crowded) otherSecondStage.mutexes.CreateMutexA(kSecondStageMarker);
    for (const PlannedFault& f : GetParam().faults) self.plan.Add(f);
    self.shell.onExecute = [this] {
      handlesAtRelaunch = self.mutexes.OpenHandles();
      relaunchMarkerHeld = table.Exists(kRelaunchMarker);
    };
    self.duringWizard = [this] {
      handlesDuringWizard = self.mutexes.OpenHandles();
      secondStageMarkerHeld = table.Exists(kSecondStageMarker);
    };
  }

  MutexTable table;
  EntryProcess self{table};
  // Other copies of the program, each a process of its own.
  EntryProcess otherLauncher{table};
  EntryProcess otherSecondStage{table};

  int handlesDuringWizard = -1;
  bool secondStageMarkerHeld = false;
  int handlesAtRelaunch = -1;
  bool relaunchMarkerHeld = false;
};

TEST_P(EntryFaultTest, TakesItsRoleAndEndsHoldingNothing) {
  const EntryCase& c = GetParam();
  const int othersHolding =
      otherLauncher.mutexes.OpenHandles() + otherSecondStage.mutexes.OpenHandles();
  self.RunEntry();

  EXPECT_TRUE(self.plan.AllFired()) << "a planned fault never struck: the case tests nothing";

  // The role, by what the process did.
  const bool wizard = c.role == Role::direct || c.role == Role::secondStage;
  EXPECT_EQ(self.wizardRuns, wizard ? 1 : 0);
  EXPECT_EQ(self.plan.Count(Call::ShellExecuteEx), c.role == Role::launcher && c.relaunches ? 1 : 0)
      << "relaunches";
  for (const FakeShell::ExecuteExCall& e : self.shell.executeExCalls)
    EXPECT_TRUE(e.verb == L"runas");
  EXPECT_TRUE(self.shell.executeCalls.empty());
  EXPECT_EQ(self.shell.messageBoxes.size(), c.reports ? 1u : 0u);
  EXPECT_EQ(self.kernel.Sleeps(),
            std::vector<std::uint32_t>(static_cast<std::size_t>(c.sleeps), 100u));
  EXPECT_EQ(self.plan.Count(Call::CreateDirectory), c.probed ? 1 : 0);
  if (c.role == Role::direct) {
    EXPECT_TRUE(self.mutexes.Calls().empty()) << "a direct run touches no marker";
    EXPECT_EQ(handlesDuringWizard, 0);
  }
  if (c.role == Role::secondStage) {
    EXPECT_EQ(handlesDuringWizard, c.heldDuringWizard ? 1 : 0)
        << "a second stage holds its own marker and nothing else while its wizard runs";
    EXPECT_EQ(secondStageMarkerHeld, c.heldDuringWizard);
  }
  if (!self.shell.executeExCalls.empty()) {
    EXPECT_EQ(handlesAtRelaunch, 1);
    EXPECT_TRUE(relaunchMarkerHeld) << "the relaunch marker stands while the relaunch is under way";
  }
  if (c.role == Role::giveUp || c.role == Role::standAside) {
    EXPECT_EQ(self.plan.Count(Call::OpenMutex), 0) << "no wait";
  }

  // What every role leaves: no handle of this process, the other copies' markers as they
  // were, no file, and the probe directory only where its removal was refused.
  EXPECT_EQ(self.mutexes.OpenHandles(), 0) << "a marker handle is left open";
  EXPECT_EQ(self.files.OpenHandles(), 0);
  EXPECT_EQ(table.HandleCount(kRelaunchMarker) + table.HandleCount(kSecondStageMarker),
            othersHolding);
  EXPECT_TRUE(self.files.Files().empty());
  EXPECT_EQ(self.files.IsDirectory(kProbeDir), c.probeLeft);
  for (const auto& call : self.mutexes.Calls()) {
    if (call.op == "close") {
      EXPECT_FALSE(call.name.empty()) << "closed a marker handle that was not open";
    }
  }
}

// Each start with nothing failing: the roles every case departs from.
INSTANTIATE_TEST_SUITE_P(
    Baseline, EntryFaultTest,
    ::testing::Values(
        EntryCase{.start = Start::elevated, .role = Role::direct},
        EntryCase{.start = Start::unelevated, .role = Role::launcher, .sleeps = 51},
        EntryCase{.start = Start::relaunched, .role = Role::secondStage, .heldDuringWizard = true},
        EntryCase{.start = Start::crowded, .role = Role::standAside}),
    CaseName);

// The folder lookup and the probe. A folder that cannot be found or queried skips the
// probe; a probe that cannot be made hands off; one that cannot be removed stays.
INSTANTIATE_TEST_SUITE_P(
    Probe, EntryFaultTest,
    ::testing::Values(
        EntryCase{.start = Start::elevated,
                  .faults = {Refused(Call::GetFolderPath, 1, 0)},
                  .role = Role::direct,
                  .probed = false},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::GetFolderPath, 1, 0)},
                  .role = Role::direct,
                  .probed = false},
        EntryCase{.start = Start::elevated,
                  .faults = {Refused(Call::GetFileAttributes, 1, ERROR_FILE_NOT_FOUND)},
                  .role = Role::direct,
                  .probed = false},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::GetFileAttributes, 1, ERROR_ACCESS_DENIED)},
                  .role = Role::direct,
                  .probed = false},
        EntryCase{.start = Start::elevated,
                  .faults = {Refused(Call::CreateDirectory, 1, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher,
                  .sleeps = 51},
        EntryCase{.start = Start::elevated,
                  .faults = {Refused(Call::CreateDirectory, 1, ERROR_ALREADY_EXISTS)},
                  .role = Role::launcher,
                  .sleeps = 51},
        EntryCase{.start = Start::elevated,
                  .faults = {Refused(Call::RemoveDirectory, 1, ERROR_ACCESS_DENIED)},
                  .role = Role::direct,
                  .probeLeft = true}),
    CaseName);

// The relaunch marker. Denied counts as taken; any other failure gives up.
INSTANTIATE_TEST_SUITE_P(
    RelaunchMarker, EntryFaultTest,
    ::testing::Values(EntryCase{.start = Start::unelevated,
                                .faults = {Refused(Call::CreateMutex, 1, ERROR_ACCESS_DENIED)},
                                .role = Role::secondStage,
                                .heldDuringWizard = true},
                      EntryCase{.start = Start::unelevated,
                                .faults = {Refused(Call::CreateMutex, 1, kErrorNotEnoughMemory)},
                                .role = Role::giveUp},
                      EntryCase{.start = Start::unelevated,
                                .faults = {Refused(Call::CreateMutex, 1, kErrorInvalidHandle)},
                                .role = Role::giveUp},
                      // Its handle's close, at the end of the wait, reports failure: nothing
                      // changes.
                      EntryCase{.start = Start::unelevated,
                                .faults = {Refused(Call::CloseMutex, 1, kErrorInvalidHandle)},
                                .role = Role::launcher,
                                .sleeps = 51}),
    CaseName);

// The relaunch and the wait. A relaunch that does not start ends the launcher at once,
// with a word unless the user declined; a marker that cannot be opened for lack of rights
// is found, any other failure is a miss.
INSTANTIATE_TEST_SUITE_P(
    Relaunch, EntryFaultTest,
    ::testing::Values(
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::ShellExecuteEx, 1, ERROR_CANCELLED)},
                  .role = Role::launcher},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::ShellExecuteEx, 1, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher,
                  .reports = true},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::ShellExecuteEx, 1, ERROR_FILE_NOT_FOUND)},
                  .role = Role::launcher,
                  .reports = true},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::ShellExecuteEx, 1, 0)},
                  .role = Role::launcher,
                  .reports = true},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::GetModuleFileName, 1, kErrorNotEnoughMemory)},
                  .role = Role::launcher,
                  .relaunches = false,
                  .reports = true},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::GetCurrentDirectory, 1, ERROR_PATH_NOT_FOUND)},
                  .role = Role::launcher,
                  .relaunches = false,
                  .reports = true},
        // The launcher's look for a wizard already up, before it relaunches:
        // "closed to this account" means one is there, so it does not relaunch;
        // any other refusal means none is.
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::OpenMutex, 1, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher,
                  .relaunches = false},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::OpenMutex, 2, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::OpenMutex, 21, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher,
                  .sleeps = 19},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::OpenMutex, 52, ERROR_ACCESS_DENIED)},
                  .role = Role::launcher,
                  .sleeps = 50},
        EntryCase{.start = Start::unelevated,
                  .faults = {Refused(Call::OpenMutex, 1, kErrorInvalidHandle)},
                  .role = Role::launcher,
                  .sleeps = 51}),
    CaseName);

// The second-stage marker. Only "already exists" stands aside; a marker that cannot be
// made still runs the wizard, with no handle to close afterwards.
INSTANTIATE_TEST_SUITE_P(
    SecondStageMarker, EntryFaultTest,
    ::testing::Values(EntryCase{.start = Start::relaunched,
                                .faults = {Refused(Call::CreateMutex, 2, ERROR_ACCESS_DENIED)},
                                .role = Role::secondStage},
                      EntryCase{.start = Start::relaunched,
                                .faults = {Refused(Call::CreateMutex, 2, kErrorNotEnoughMemory)},
                                .role = Role::secondStage},
                      // Closing the relaunch marker's handle, before the wizard, reports failure.
                      EntryCase{.start = Start::relaunched,
                                .faults = {Refused(Call::CloseMutex, 1, kErrorInvalidHandle)},
                                .role = Role::secondStage,
                                .heldDuringWizard = true},
                      // The second-stage marker's own close, after the wizard or on standing
                      // aside.
                      EntryCase{.start = Start::relaunched,
                                .faults = {Refused(Call::CloseMutex, 2, kErrorInvalidHandle)},
                                .role = Role::secondStage,
                                .heldDuringWizard = true},
                      EntryCase{.start = Start::crowded,
                                .faults = {Refused(Call::CloseMutex, 2, kErrorInvalidHandle)},
                                .role = Role::standAside}),
    CaseName);

}  // namespace
