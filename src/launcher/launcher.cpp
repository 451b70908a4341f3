#include "launcher/launcher.h"

#include <cstdint>
#include <cstring>

#include "runtime/os.h"
#include "runtime/unique.h"
#include "runtime/winconst.h"

String ProgramFilesDir;

namespace {

constexpr char kPathDelimiter = '\\';
constexpr const char* kProbeDirName = "FNK_SETUP";
constexpr const char* kRelaunchMarker = "PLUGINSETUP";
constexpr const char* kSecondStageMarker = "SETUPPLUGIN";
constexpr std::uint32_t kWaitIntervalMs = 100;
// The counter goes past this after the 51st miss: 51 attempts, 51 pauses, about 5.1 s.
constexpr int kWaitAttemptLimit = 50;
// More than the system's path limit of 260, so that whatever the shell writes ends in a zero.
constexpr std::size_t kFolderBufferSize = 266;

String WithTrailingDelimiter(const String& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + kPathDelimiter;
}

String ProbePath() { return WithTrailingDelimiter(ProgramFilesDir) + kProbeDirName; }

// A marker's handle, closed when its role is over. Closing the last handle of a name
// removes the name, which is how other copies learn that the role has ended.
void CloseMarker(Handle h) { os().mutexes->CloseHandle(h); }
using MarkerHandle = Unique<Handle, CloseMarker, kNoHandle>;

void RunSecondStage(const RunWizardProc& runWizard) {
  MarkerHandle secondStage(os().mutexes->CreateMutexA(kSecondStageMarker));
  // Only a marker that certainly exists means another wizard is up. A marker closed to
  // this account may belong to a stale run of another user; showing the wizard is the
  // safer mistake.
  if (os().kernel->GetLastError() == ERROR_ALREADY_EXISTS) return;
  runWizard();
}

bool SecondStageFound() {
  const Handle marker = os().mutexes->OpenMutexA(MUTEX_MODIFY_STATE, true, kSecondStageMarker);
  if (marker != kNoHandle) {
    os().mutexes->CloseHandle(marker);
    return true;
  }
  // Held by a copy running under another account: it is there, we just may not open it.
  return os().kernel->GetLastError() == ERROR_ACCESS_DENIED;
}

void RunLauncher() {
  // A wizard of an earlier hand-off is up. A copy relaunched now would start after this
  // launcher had found that wizard's marker and gone, find no relaunch marker, and become
  // a launcher in turn: one elevation prompt after another for as long as that wizard
  // runs, and a second wizard once it closes.
  if (SecondStageFound()) return;
  KernelApi& kernel = *os().kernel;
  const std::intptr_t started = os().shell->ShellExecuteA(
      kNoHandle, "runas", kernel.GetModuleFileNameA(), "",
      WithTrailingDelimiter(kernel.GetCurrentDirectoryA()), SW_SHOWNORMAL);
  if (started <= 32) return;  // declined at the prompt, or the start failed

  // The relaunched copy usually takes the direct road and never shows the marker; the
  // wait is then only the grace period before the relaunch marker goes away.
  int attempts = 0;
  while (!SecondStageFound()) {
    kernel.Sleep(kWaitIntervalMs);
    if (++attempts > kWaitAttemptLimit) return;
  }
}

}  // namespace

String GetProgramFilesDir() {
  char buffer[kFolderBufferSize] = {};
  os().shell->SHGetSpecialFolderPathA(buffer, CSIDL_PROGRAM_FILES, false);
  const void* end = std::memchr(buffer, 0, sizeof buffer);
  return String(buffer, end ? static_cast<const char*>(end) - buffer : sizeof buffer);
}

void ProgramEntry(const RunWizardProc& runWizard) {
  ProgramFilesDir = GetProgramFilesDir();
  FileSystemApi& files = *os().files;
  if (files.GetFileAttributesA(ProgramFilesDir) != INVALID_FILE_ATTRIBUTES) {
    if (!files.CreateDirectoryA(ProbePath())) {
      ElevationHandOff(runWizard);
      return;
    }
    files.RemoveDirectoryA(ProbePath());
  }
  runWizard();
}

void ElevationHandOff(const RunWizardProc& runWizard) {
  // Creating the name and learning whether it existed is one step, so of two copies
  // racing here exactly one becomes the launcher.
  MarkerHandle relaunch(os().mutexes->CreateMutexA(kRelaunchMarker));
  const std::uint32_t error = os().kernel->GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    // The launcher's own handle keeps the name alive.
    relaunch.Reset();
    RunSecondStage(runWizard);
    return;
  }
  if (!relaunch) return;  // cannot create the marker at all: give up quietly
  RunLauncher();
}

void LauncherFinalization() { ProgramFilesDir.clear(); }
