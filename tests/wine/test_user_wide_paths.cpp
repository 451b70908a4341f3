// Names that the ANSI code page cannot spell (it is 1252 here, as on a Western Windows),
// as an ordinary account that may not write in Program Files: the setup saved into a
// folder of the user's own language or under a name of its own, started there as Explorer
// starts it, relaunches itself and installs; and a host installed in such a folder.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/expect_registration.h"
#include "support/held_launches.h"
#include "support/unspellable_host.h"

using namespace driver;

namespace {

using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kUninstallKey;

const char kRelaunchFailedCaption[] = "The setup program could not start as administrator";

const wchar_t kDownloads[] = L"\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438";  // Загрузки
const wchar_t kPrograms[] = L"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b";  // Программы
const wchar_t kRussianName[] = L"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430.exe";

// The setup exe copied to `dir`\`name`, the folder made first.
std::wstring CopySetup(const std::wstring& dir, const std::wstring& name) {
  for (std::size_t at = dir.find(L'\\', 3); at != std::wstring::npos; at = dir.find(L'\\', at + 1))
    CreateDirectoryW(dir.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring exe = dir + L"\\" + name;
  if (!CopyFileW(WideOf(SetupExePath()).c_str(), exe.c_str(), FALSE)) return L"";
  return exe;
}

// A process started as Explorer starts one: CreateProcessW with the exe's folder as the
// current directory. Killed, if it still runs, when this goes.
class WideProcess {
 public:
  WideProcess(const std::wstring& exe, const std::wstring& currentDir, bool suspended = false) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr, currentDir.c_str(), &si, &pi)) {
      thread_ = pi.hThread;
      process_ = pi.hProcess;
      pid_ = pi.dwProcessId;
    }
  }
  ~WideProcess() {
    if (thread_) CloseHandle(thread_);
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }
  WideProcess(const WideProcess&) = delete;
  WideProcess& operator=(const WideProcess&) = delete;
  DWORD Id() const { return pid_; }
  bool Resume() { return thread_ && ResumeThread(thread_) != static_cast<DWORD>(-1); }
  bool WaitExit(DWORD ms) { return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD pid_ = 0;
};

std::wstring ImagePathOf(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return L"";
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!QueryFullProcessImageNameW(process, 0, &path[0], &size)) size = 0;
  CloseHandle(process);
  path.resize(size);
  return path;
}

// The head of the process parameters as the system lays them out (the public header hides
// it): the current directory follows five pointer-sized fields, on both builds.
struct ProcessParametersHead {
  BYTE reserved1[16];
  PVOID reserved2[5];
  UNICODE_STRING currentDirectory;
};

// Another process's current directory, read from its own parameters (the test and the
// setup are of one bitness): as the system keeps it, with a trailing delimiter.
std::wstring CurrentDirectoryOf(DWORD pid) {
  using QueryProc = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryProc>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!query || !process) return L"";
  std::wstring dir;
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  ProcessParametersHead parameters{};
  SIZE_T got = 0;
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) &&
      ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) {
    dir.resize(parameters.currentDirectory.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, parameters.currentDirectory.Buffer, &dir[0],
                           parameters.currentDirectory.Length, &got))
      dir.clear();
  }
  CloseHandle(process);
  return dir;
}

void RemoveFile(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

std::string WritableHost() { return ProgramFilesDir() + "\\Fennick"; }

class WidePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree("Software\\Torvane");
    DeleteTree(kUninstallKey);
    for (const char* name : {"\\Tesselin.plgn", "\\Tesselin.chm"})
      RemoveFile(WritableHost() + name);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return CountProcesses(SetupExeName()) == 0; }, kExitDeadline))
        << "a copy of the setup is still running";
  }
};

// Where the setup was saved (below the user's profile) and what it is called; it is started
// there, with that folder as its current directory.
struct Saved {
  const char* what;
  std::wstring dir;
  std::wstring name;
};

std::wstring Profile() {
  wchar_t buffer[MAX_PATH + 6] = {};
  SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PROFILE, FALSE);
  return buffer;
}

void PrintTo(const Saved& saved, std::ostream* os) { *os << saved.what; }

class SavedSetupTest : public WidePathTest, public ::testing::WithParamInterface<Saved> {};

// The first copy relaunches itself; the second, refused by Program Files too, is the second
// stage: it runs the only wizard, from the same exe and in the same folder, and installs.
TEST_P(SavedSetupTest, TheRelaunchedCopyRunsTheWizardAndInstalls) {
  const Saved& saved = GetParam();
  const std::wstring dir = Profile() + L"\\" + saved.dir;
  const std::wstring exe = CopySetup(dir, saved.name);
  ASSERT_FALSE(exe.empty()) << "cannot copy " << SetupExePath() << " to " << Hex(dir) << ": error "
                            << GetLastError();
  ASSERT_NE(AnsiOf(exe).find('?'), std::string::npos)
      << "the ANSI code page spells " << Hex(exe) << ": this case shows nothing";
  RegisterHost(WritableHost(), 1, 53);

  // The launcher is held at its pauses until its copy's wizard is up.
  HeldLaunches launches;
  const int first = launches.Start(exe, dir);
  ASSERT_GE(first, 0) << "cannot start " << Hex(exe) << ": error " << GetLastError();
  HWND window = WaitForWindow("Install", "", kRelaunchedWizardDeadline);
  launches.Release();
  ASSERT_TRUE(window) << "no \"Install\" window: the relaunch did not start its copy";
  WindowOwner second(window);
  EXPECT_NE(second.Id(), launches.Id(first)) << "the relaunched copy runs the wizard";
  EXPECT_TRUE(ImagePathOf(second.Id()) == exe) << Hex(ImagePathOf(second.Id()));
  EXPECT_TRUE(CurrentDirectoryOf(second.Id()) == dir + L"\\")
      << Hex(CurrentDirectoryOf(second.Id()));
  EXPECT_TRUE(TopLevelWindows(kRelaunchFailedCaption).empty());

  std::size_t mostWizards = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        mostWizards = std::max(mostWizards, VisibleWizards().size());
        return launches.Ended(first);
      },
      kExitDeadline))
      << "the launcher did not end";
  EXPECT_LE(launches.Pauses(first), 1)
      << "the launcher waited on instead of finding the second stage";
  EXPECT_EQ(launches.Failure(), "");
  EXPECT_EQ(mostWizards, 1u);

  HWND next = FindChild(window, "&Next", "Button");
  ASSERT_TRUE(next);
  Click(next);
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }))
      << "the final page did not show";
  ASSERT_TRUE(WaitUntil([&] { return Text(next) == "Finish"; }));
  Click(next);
  ASSERT_TRUE(second.Ended(kExitDeadline)) << "the wizard did not end after Finish";

  ExpectInstalled(WritableHost());
  EXPECT_FALSE(MarkerExists("PLUGINSETUP"));
  EXPECT_FALSE(MarkerExists("SETUPPLUGIN"));
  EXPECT_FALSE(DirExists(ProbeDir()));
  EXPECT_TRUE(WaitUntil([&] { return CountProcesses(saved.name) == 0; }, kExitDeadline));
  DeleteFileW(exe.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Names, SavedSetupTest,
    ::testing::Values(Saved{"CyrillicFolder", kDownloads, L"TesselinSetup.exe"},
                      Saved{"CyrillicExeName", L"Downloads", kRussianName},
                      Saved{"BothCyrillic", std::wstring(kDownloads) + L"\\" + kDownloads,
                            kRussianName}),
    [](const ::testing::TestParamInfo<Saved>& info) { return info.param.what; });

// The host installed in a folder of the user's own language, registered as the host's own
// setup would register it: through the wide call. The setup reads it through the ANSI
// one, which gives "?" for each character that the code page lacks.
TEST_F(WidePathTest, AHostFolderOutsideTheCodePageIsNamedBeforeAnythingIsWritten) {
  const std::wstring host = Profile() + L"\\" + kPrograms + L"\\Fennick";
  CreateDirectoryW((Profile() + L"\\" + kPrograms).c_str(), nullptr);
  CreateDirectoryW(host.c_str(), nullptr);
  ASSERT_NE(GetFileAttributesW(host.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(RegisterHostWide(host));
  // What the setup reads: the ANSI call turns each character that the code page lacks into
  // "?" (without the fix, the copy then failed on it with "Invalid name.").
  const RegValue seen = ReadValue(kUninstallKey, "SourceDirectory");
  ASSERT_TRUE(seen.exists);
  EXPECT_EQ(seen.data, AnsiOf(host) + '\0');
  ASSERT_NE(seen.data.find('?'), std::string::npos) << "the code page spells " << Hex(host);

  HeldLaunches launches;
  const int first = launches.Start(SetupExePath());
  HWND window = WaitForWindow("Install", "", kRelaunchedWizardDeadline);
  launches.Release();
  ASSERT_TRUE(window) << "no \"Install\" window";
  WindowOwner second(window);
  HWND next = FindChild(window, "&Next", "Button");
  ASSERT_TRUE(next);

  const Road road = FollowToTheEnd(window, next, [&] { return second.Ended(0); });
  ASSERT_EQ(road.failure, "");
  EXPECT_TRUE(road.ended) << "the wizard did not close";
  const std::vector<MessageBoxInfo>& boxes = road.boxes;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Install");
  EXPECT_EQ(boxes[0].text, kUnspellableHostText);
  EXPECT_TRUE(boxes[0].hasOk && !boxes[0].hasYes && !boxes[0].hasNo);
  EXPECT_FALSE(road.copyStarted) << "the copy page showed";

  EXPECT_EQ(EntriesIn(host), std::vector<std::wstring>{}) << "something was written";
  EXPECT_FALSE(KeyExists(kPluginKey));
  EXPECT_TRUE(launches.Ended(first, kExitDeadline));
}

// The relaunch fails for a reason the user did not choose: the exe is no longer where the
// system says it was started from (moved away between its start and its relaunch). The
// launcher says so, with the system's text, after it has let go of the relaunch marker,
// and ends once the box is answered; no copy starts.
TEST_F(WidePathTest, ARelaunchThatFailsSaysWhyInOneBox) {
  const std::wstring dir = Profile() + L"\\" + kDownloads;
  const std::wstring exe = CopySetup(dir, L"TesselinSetup.exe");
  ASSERT_FALSE(exe.empty());
  const std::wstring moved = exe + L".moved";
  RegisterHost(WritableHost(), 1, 53);
  WideProcess first(exe, dir, true);
  ASSERT_NE(first.Id(), 0u);
  ASSERT_TRUE(MoveFileW(exe.c_str(), moved.c_str()));
  ASSERT_TRUE(first.Resume());

  HWND box = WaitForMessageBox(kRelaunchFailedCaption);
  ASSERT_TRUE(box) << "no box: the failure ended the launcher as if the user had said no";
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, SystemText(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(info.hasOk && !info.hasYes && !info.hasNo);
  EXPECT_FALSE(MarkerExists("PLUGINSETUP")) << "a second try now would stand aside";
  DWORD owner = 0;
  GetWindowThreadProcessId(box, &owner);
  EXPECT_EQ(owner, first.Id());
  EXPECT_FALSE(first.WaitExit(0)) << "the launcher ends once the box is answered";
  Answer(box, IDOK);
  EXPECT_TRUE(first.WaitExit(kExitDeadline));
  EXPECT_TRUE(VisibleWizards().empty());
  EXPECT_EQ(VisibleBoxes().size(), 0u) << "one box only";
  EXPECT_EQ(CountProcesses(L"TesselinSetup.exe.moved"), 0);
  EXPECT_FALSE(MarkerExists("SETUPPLUGIN"));
  DeleteFileW(moved.c_str());
}

}  // namespace
