// Program entry and the elevation hand-off: decides which role this process takes.
#pragma once
#include <functional>

#include "runtime/classes.h"

// The Program Files folder as the shell reports it, or empty. Set by the entry.
extern String ProgramFilesDir;

String GetProgramFilesDir();

// The four wizard steps: initialise the application object, title "Install", create the
// form, run the message loop. Given by the caller so that the role logic runs unchanged
// where there are no windows.
using RunWizardProc = std::function<void()>;

// Runs the roles of the entry (probe, direct run or hand-off) and returns when this
// process's road is over.
void ProgramEntry(const RunWizardProc& runWizard);
void ElevationHandOff(const RunWizardProc& runWizard);

void LauncherFinalization();
