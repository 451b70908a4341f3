/*
 * Runs the entry or the hand-off against one copy's fakes, whose state outlasts each run.
 */
#include "entry_process.h"

#include <utility>

EntryProcess::EntryProcess(MutexTable& table, std::string account)
    : mutexes(table, kernel, std::move(account)) {
  files.AddDirectory(kProgramFiles);
}

Os EntryProcess::Bindings() {
  Os o;
  // Bound directly; the other four pass through the fault plan.
  o.kernel = &kernel;
  o.files = &faultyFiles;
  o.mutexes = &faultyMutexes;
  o.shell = &faultyShell;
  o.process = &faultyProcess;
  return o;
}

void EntryProcess::RunEntry() {
  // Stays in scope through the finalisation, which needs the fakes too.
  OsBinding bound(Bindings());
  ProgramEntry(wizard);
  LauncherFinalization();
}

void EntryProcess::RunHandOff() {
  OsBinding bound(Bindings());
  ElevationHandOff(wizard);
}
