// The program entry and the elevation hand-off with each platform call failing in turn:
// every failure ends in one of the roles, shows nothing of its own, and the process ends
// holding no marker and no file, with no probe directory left behind unless its removal
// was refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/fake_kernel.h"
#include "fakes/fake_mutex.h"
#include "fakes/fake_shell.h"
#include "fakes/fault_plan.h"
#include "launcher/launcher.h"
#include "runtime/os.h"
#include "runtime/winconst.h"

namespace {

const char kProgramFiles[] = "C:\\Program Files";
const char kProbeDir[] = "C:\\Program Files\\FNK_SETUP";
const char kRelaunchMarker[] = "PLUGINSETUP";
const char kSecondStageMarker[] = "SETUPPLUGIN";

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;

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
  std::vector<PlannedFault> faults;
  Role role;
  int sleeps = 0;                 // pauses of the launcher's wait
  bool probed = true;             // the probe directory's creation was tried
  bool heldDuringWizard = false;  // this copy holds "SETUPPLUGIN" while its wizard runs
  bool probeLeft = false;         // "FNK_SETUP" stays behind
  bool relaunches = true;         // a launcher relaunches (unless a wizard is already up)
};

std::string CodeName(std::uint32_t code) {
  switch (code) {
    case 0:
      return "NoCode";
    case ERROR_FILE_NOT_FOUND:
      return "NotFound";
    case ERROR_ACCESS_DENIED:
      return "AccessDenied";
    case kErrorInvalidHandle:
      return "InvalidHandle";
    case kErrorNotEnoughMemory:
      return "OutOfMemory";
    case 32:
      return "Result32";
    case ERROR_ALREADY_EXISTS:
      return "AlreadyExists";
    default:
      return "Code" + std::to_string(code);
  }
}

std::string CaseName(const ::testing::TestParamInfo<EntryCase>& info) {
  std::string name = StartName(info.param.start);
  if (info.param.faults.empty()) return name + "_NoFault";
  for (const PlannedFault& f : info.param.faults)
    name += std::string("_") + CallName(f.call) + std::to_string(f.nth) + "_" + CodeName(f.code);
  return name;
}

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << CaseName(::testing::TestParamInfo<EntryCase>(c, 0));
}

class EntryFaultTest : public ::testing::TestWithParam<EntryCase> {
 protected:
  EntryFaultTest()
      : plan(kernel),
        files(kernel),
        mutexes(table, kernel),
        faultyFiles(files, plan),
        faultyMutexes(mutexes, plan),
        faultyShell(shell, plan) {
    files.AddDirectory(kProgramFiles);
    const Start start = GetParam().start;
    if (start != Start::elevated) files.DenyAccess(kProgramFiles);
    if (start == Start::relaunched || start == Start::crowded)
      otherLauncher.CreateMutexA(kRelaunchMarker);
    if (start == Start::crowded) otherSecondStage.CreateMutexA(kSecondStageMarker);
    for (const PlannedFault& f : GetParam().faults) plan.Add(f);
  }

  // Runs the entry as the exe does, noting what this copy held when it relaunched itself
  // and while its wizard ran.
  void RunEntry() {
    Os bindings;
    bindings.kernel = &kernel;
    bindings.files = &faultyFiles;
    bindings.mutexes = &faultyMutexes;
    bindings.shell = &faultyShell;
    OsBinding bound(bindings);
    shell.onExecute = [this] {
      handlesAtRelaunch = mutexes.OpenHandles();
      relaunchMarkerHeld = table.Exists(kRelaunchMarker);
    };
    ProgramEntry([this] {
      ++wizardRuns;
      handlesDuringWizard = mutexes.OpenHandles();
      secondStageMarkerHeld = table.Exists(kSecondStageMarker);
    });
    LauncherFinalization();
  }

  FakeKernel kernel;
  FaultPlan plan;
  FakeFileSystem files;
  MutexTable table;
  FakeMutexes mutexes;
  FakeShell shell;
  FaultyFiles faultyFiles;
  FaultyMutexes faultyMutexes;
  FaultyShell faultyShell;
  // Other copies of the program, each a process of its own.
  FakeKernel otherKernel;
  FakeMutexes otherLauncher{table, otherKernel};
  FakeMutexes otherSecondStage{table, otherKernel};

  int wizardRuns = 0;
  int handlesDuringWizard = -1;
  bool secondStageMarkerHeld = false;
  int handlesAtRelaunch = -1;
  bool relaunchMarkerHeld = false;
};

TEST_P(EntryFaultTest, TakesItsRoleAndEndsHoldingNothing) {
  const EntryCase& c = GetParam();
  const int othersHolding = otherLauncher.OpenHandles() + otherSecondStage.OpenHandles();
  RunEntry();

  EXPECT_TRUE(plan.AllFired()) << "a planned fault never struck: the case tests nothing";

  // The role, by what the process did.
  const bool wizard = c.role == Role::direct || c.role == Role::secondStage;
  EXPECT_EQ(wizardRuns, wizard ? 1 : 0);
  EXPECT_EQ(plan.Count(Call::ShellExecute), c.role == Role::launcher && c.relaunches ? 1 : 0)
      << "relaunches";
  for (const FakeShell::ExecuteCall& e : shell.executeCalls) EXPECT_EQ(e.verb, "runas");
  EXPECT_EQ(kernel.Sleeps(), std::vector<std::uint32_t>(static_cast<std::size_t>(c.sleeps), 100u));
  EXPECT_EQ(plan.Count(Call::CreateDirectory), c.probed ? 1 : 0);
  if (c.role == Role::direct) {
    EXPECT_TRUE(mutexes.Calls().empty()) << "a direct run touches no marker";
    EXPECT_EQ(handlesDuringWizard, 0);
  }
  if (c.role == Role::secondStage) {
    EXPECT_EQ(handlesDuringWizard, c.heldDuringWizard ? 1 : 0)
        << "a second stage holds its own marker and nothing else while its wizard runs";
    EXPECT_EQ(secondStageMarkerHeld, c.heldDuringWizard);
  }
  if (!shell.executeCalls.empty()) {
    EXPECT_EQ(handlesAtRelaunch, 1);
    EXPECT_TRUE(relaunchMarkerHeld) << "the relaunch marker stands while the relaunch is under way";
  }
  if (c.role == Role::giveUp || c.role == Role::standAside) {
    EXPECT_EQ(plan.Count(Call::OpenMutex), 0) << "no wait";
  }

  // What every role leaves: no handle of this process, the other copies' markers as they
  // were, no file, and the probe directory only where its removal was refused.
  EXPECT_EQ(mutexes.OpenHandles(), 0) << "a marker handle is left open";
  EXPECT_EQ(files.OpenHandles(), 0);
  EXPECT_EQ(table.HandleCount(kRelaunchMarker) + table.HandleCount(kSecondStageMarker),
            othersHolding);
  EXPECT_TRUE(files.Files().empty());
  EXPECT_EQ(files.IsDirectory(kProbeDir), c.probeLeft);
  for (const auto& call : mutexes.Calls()) {
    if (call.op == "close") {
      EXPECT_FALSE(call.name.empty()) << "closed a marker handle that was not open";
    }
  }
}

// Each start with nothing failing: the roles every case departs from.
INSTANTIATE_TEST_SUITE_P(
    Baseline, EntryFaultTest,
    ::testing::Values(EntryCase{Start::elevated, {}, Role::direct},
                      EntryCase{Start::unelevated, {}, Role::launcher, 51},
                      EntryCase{Start::relaunched, {}, Role::secondStage, 0, true, true},
                      EntryCase{Start::crowded, {}, Role::standAside}),
    CaseName);

// The folder lookup and the probe. A folder that cannot be found or queried skips the
// probe; a probe that cannot be made hands off; one that cannot be removed stays.
INSTANTIATE_TEST_SUITE_P(
    Probe, EntryFaultTest,
    ::testing::Values(
        EntryCase{
            Start::elevated, {{Call::GetFolderPath, 1, Fault::Refuse, 0}}, Role::direct, 0, false},
        EntryCase{Start::unelevated,
                  {{Call::GetFolderPath, 1, Fault::Refuse, 0}},
                  Role::direct,
                  0,
                  false},
        EntryCase{Start::elevated,
                  {{Call::GetFileAttributes, 1, Fault::Refuse, ERROR_FILE_NOT_FOUND}},
                  Role::direct,
                  0,
                  false},
        EntryCase{Start::unelevated,
                  {{Call::GetFileAttributes, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::direct,
                  0,
                  false},
        EntryCase{Start::elevated,
                  {{Call::CreateDirectory, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  51},
        EntryCase{Start::elevated,
                  {{Call::CreateDirectory, 1, Fault::Refuse, ERROR_ALREADY_EXISTS}},
                  Role::launcher,
                  51},
        EntryCase{Start::elevated,
                  {{Call::RemoveDirectory, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::direct,
                  0,
                  true,
                  false,
                  true}),
    CaseName);

// The relaunch marker. Denied counts as taken; any other failure gives up.
INSTANTIATE_TEST_SUITE_P(
    RelaunchMarker, EntryFaultTest,
    ::testing::Values(
        EntryCase{Start::unelevated,
                  {{Call::CreateMutex, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::secondStage,
                  0,
                  true,
                  true},
        EntryCase{Start::unelevated,
                  {{Call::CreateMutex, 1, Fault::Refuse, kErrorNotEnoughMemory}},
                  Role::giveUp},
        EntryCase{Start::unelevated,
                  {{Call::CreateMutex, 1, Fault::Refuse, kErrorInvalidHandle}},
                  Role::giveUp},
        // Its handle's close, at the end of the wait, reports failure: nothing changes.
        EntryCase{Start::unelevated,
                  {{Call::CloseMutex, 1, Fault::Refuse, kErrorInvalidHandle}},
                  Role::launcher,
                  51}),
    CaseName);

// The relaunch and the wait. A relaunch that does not start ends the launcher at once; a
// marker that cannot be opened for lack of rights is found, any other failure is a miss.
INSTANTIATE_TEST_SUITE_P(
    Relaunch, EntryFaultTest,
    ::testing::Values(
        EntryCase{Start::unelevated,
                  {{Call::ShellExecute, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  0},
        EntryCase{
            Start::unelevated, {{Call::ShellExecute, 1, Fault::Refuse, 0}}, Role::launcher, 0},
        EntryCase{
            Start::unelevated, {{Call::ShellExecute, 1, Fault::Refuse, 32}}, Role::launcher, 0},
        // The launcher's look for a wizard already up, before it relaunches: "closed to
        // this account" means one is there, so it does not relaunch; any other refusal
        // means none is.
        EntryCase{Start::unelevated,
                  {{Call::OpenMutex, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  0,
                  true,
                  false,
                  false,
                  false},
        EntryCase{Start::unelevated,
                  {{Call::OpenMutex, 2, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  0},
        EntryCase{Start::unelevated,
                  {{Call::OpenMutex, 21, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  19},
        EntryCase{Start::unelevated,
                  {{Call::OpenMutex, 52, Fault::Refuse, ERROR_ACCESS_DENIED}},
                  Role::launcher,
                  50},
        EntryCase{Start::unelevated,
                  {{Call::OpenMutex, 1, Fault::Refuse, kErrorInvalidHandle}},
                  Role::launcher,
                  51}),
    CaseName);

// The second-stage marker. Only "already exists" stands aside; a marker that cannot be
// made still runs the wizard, with no handle to close afterwards.
INSTANTIATE_TEST_SUITE_P(
    SecondStageMarker, EntryFaultTest,
    ::testing::Values(EntryCase{Start::relaunched,
                                {{Call::CreateMutex, 2, Fault::Refuse, ERROR_ACCESS_DENIED}},
                                Role::secondStage,
                                0,
                                true,
                                false},
                      EntryCase{Start::relaunched,
                                {{Call::CreateMutex, 2, Fault::Refuse, kErrorNotEnoughMemory}},
                                Role::secondStage,
                                0,
                                true,
                                false},
                      // Closing the relaunch marker's handle, before the wizard, reports failure.
                      EntryCase{Start::relaunched,
                                {{Call::CloseMutex, 1, Fault::Refuse, kErrorInvalidHandle}},
                                Role::secondStage,
                                0,
                                true,
                                true},
                      // The second-stage marker's own close, after the wizard or on standing aside.
                      EntryCase{Start::relaunched,
                                {{Call::CloseMutex, 2, Fault::Refuse, kErrorInvalidHandle}},
                                Role::secondStage,
                                0,
                                true,
                                true},
                      EntryCase{Start::crowded,
                                {{Call::CloseMutex, 2, Fault::Refuse, kErrorInvalidHandle}},
                                Role::standAside}),
    CaseName);

}  // namespace
