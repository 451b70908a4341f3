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
constexpr const wchar_t* kRelaunchVerb = L"runas";
constexpr std::uint32_t kWaitIntervalMs = 100;
// The counter goes past this after the 51st miss: 51 attempts, 51 pauses, about 5.1 s.
constexpr int kWaitAttemptLimit = 50;
// More than the system's path limit of 260, so that whatever the shell writes ends in a zero.
constexpr std::size_t kFolderBufferSize = 266;
// The title of the one box a launcher shows: a relaunch that failed for a reason the user
// did not choose. The text is the system's own for the failure.
constexpr const char* kRelaunchFailedCaption = "The setup program could not start as administrator";

template <class Text>
Text WithTrailingDelimiter(const Text& path) {
  if (!path.empty() && path.back() == kPathDelimiter) return path;
  return path + typename Text::value_type(kPathDelimiter);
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

// Starts this exe again with "runas", named as the system has it (the ANSI calls would
// turn every character outside the code page into "?", a file that does not exist). False
// when it did not start; `error` then holds the failing call's code (0: it gave none), and
// `exe` the path it tried, if it got that far.
bool Relaunch(std::uint32_t& error, std::wstring& exe) {
  KernelApi& kernel = *os().kernel;
  ProcessApi& process = *os().process;
  // Cleared before each call, so that one failing without a code is not blamed on another.
  kernel.SetLastError(0);
  exe = process.GetModuleFileNameW();
  if (exe.empty()) {
    error = kernel.GetLastError();
    return false;
  }
  kernel.SetLastError(0);
  const std::wstring dir = process.GetCurrentDirectoryW();
  if (dir.empty()) {
    error = kernel.GetLastError();
    return false;
  }
  kernel.SetLastError(0);
  if (os().shell->ShellExecuteExW(kNoHandle, kRelaunchVerb, exe, L"", WithTrailingDelimiter(dir),
                                  SW_SHOWNORMAL))
    return true;
  error = kernel.GetLastError();
  return false;
}

// What FormatMessage makes of "%" and one character that is no digit: "%n" a line break,
// "%r" a carriage return, "%t" a tab, and any other ("%%", "% ", "%.", "%!") itself.
String Escaped(char c) {
  switch (c) {
    case 'n':
      return "\r\n";
    case 'r':
      return "\r";
    case 't':
      return "\t";
    default:
      return String(1, c);
  }
}

// The system's text as FormatMessage would fill it; it is fetched with its escapes and
// inserts standing (FORMAT_MESSAGE_IGNORE_INSERTS). "%0" ends the text there, without a
// line break; an insert is "%1" to "%99", each with an optional "!format!". The texts name
// the file at hand "%1" ("%1 is not a valid Win32 application."): the box names the exe
// there, by its file name where the code page spells it exactly, and drops any other
// insert rather than show a placeholder. A "%" that ends the text stands.
String FillInserts(const String& text, const std::wstring& exe) {
  String name;
  const std::wstring file = exe.substr(exe.find_last_of(kPathDelimiter) + 1);
  if (file.empty() || !ToAnsiExactly(file, name)) name.clear();
  const auto isDigit = [&](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  String filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      filled += text[i];
      continue;
    }
    if (text[i + 1] == '0') break;
    if (!isDigit(i + 1)) {
      filled += Escaped(text[++i]);
      continue;
    }
    // One or two digits, then perhaps a printf format between exclamation marks.
    std::size_t end = isDigit(i + 2) ? i + 3 : i + 2;
    const bool first = end == i + 2 && text[i + 1] == '1';
    if (end < text.size() && text[end] == '!') {
      const std::size_t close = text.find('!', end + 1);
      if (close != String::npos) end = close + 1;
    }
    if (first) filled += !name.empty() ? name : i == 0 ? "The setup program" : "the setup program";
    i = end - 1;
  }
  return filled;
}

void ReportRelaunchFailure(std::uint32_t code, const std::wstring& exe) {
  os().shell->MessageBoxA(FillInserts(SystemErrorText(code), exe), kRelaunchFailedCaption,
                          MB_OK | MB_ICONERROR);
}

void RunLauncher(MarkerHandle& relaunchMarker) {
  // A wizard of an earlier hand-off is up. A copy relaunched now would start after this
  // launcher had found that wizard's marker and gone, find no relaunch marker, and become
  // a launcher in turn: one elevation prompt after another for as long as that wizard
  // runs, and a second wizard once it closes.
  if (SecondStageFound()) return;
  std::uint32_t error = 0;
  std::wstring exe;
  if (!Relaunch(error, exe)) {
    // Released before any box, so that the user can start the setup again at once.
    relaunchMarker.Reset();
    // The user's own "No" at the prompt needs no word; any other failure must not look
    // like one, nor like a setup that did nothing.
    if (error != ERROR_CANCELLED) ReportRelaunchFailure(error, exe);
    return;
  }

  // The relaunched copy usually takes the direct road and never shows the marker; the
  // wait is then only the grace period before the relaunch marker goes away.
  int attempts = 0;
  while (!SecondStageFound()) {
    os().kernel->Sleep(kWaitIntervalMs);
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
  RunLauncher(relaunch);
}

void LauncherFinalization() { ProgramFilesDir.clear(); }
