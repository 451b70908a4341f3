// One copy of the program as the entry and the hand-off see it, for native tests: its own
// kernel (with a virtual clock), files, shell, own path and handles into a table of mutex names
// shared with the other copies, each behind one fault plan. Program Files exists and is
// empty; nothing else does.
//
//   MutexTable table;
//   EntryProcess a(table), b(table, "admin");  // b runs under another account
//   a.files.DenyAccess(kProgramFiles);          // a may not write there
//   a.RunEntry();
#pragma once
#include <functional>
#include <string>

#include "fakes/fake_files.h"
#include "fakes/fake_kernel.h"
#include "fakes/fake_mutex.h"
#include "fakes/fake_shell.h"
#include "fakes/fault_plan.h"
#include "launcher/launcher.h"
#include "runtime/os.h"

inline constexpr char kProgramFiles[] = "C:\\Program Files";

struct EntryProcess {
  explicit EntryProcess(MutexTable& table, std::string account = "user");

  Os Bindings();
  // The entry and the launcher's finalisation, as the exe runs them. The process does not
  // end here: what it still holds stays held, for the test to see.
  void RunEntry();
  void RunHandOff();

  FakeKernel kernel;
  FaultPlan plan{kernel};
  FakeFileSystem files{kernel};
  FakeMutexes mutexes;
  FakeShell shell;
  FakeProcess process;
  FaultyFiles faultyFiles{files, plan};
  FaultyMutexes faultyMutexes{mutexes, plan};
  FaultyShell faultyShell{shell, plan};
  FaultyProcess faultyProcess{process, plan};

  // The wizard stands in for the four wizard steps: it counts its runs and calls
  // duringWizard, if set, while it "runs".
  int wizardRuns = 0;
  std::function<void()> duringWizard;
  RunWizardProc wizard = [this] {
    ++wizardRuns;
    if (duringWizard) duringWizard();
  };
};
