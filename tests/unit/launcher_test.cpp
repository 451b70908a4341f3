// Roles of the program entry and the elevation hand-off, with simulated processes that
// share one table of mutex names.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry_process.h"
#include "fakes/error_codes.h"
#include "launcher/launcher.h"
#include "runtime/os.h"
#include "runtime/winconst.h"

namespace {

// The probe's file calls, as "attributes|create|remove <path>". The entry makes no other.
std::vector<std::string> ProbeCalls(FakeFileSystem& files) {
  std::vector<std::string> calls;
  for (const FileCall& c : files.Calls()) {
    switch (c.op) {
      case FileCall::GetFileAttributes:
        calls.push_back("attributes " + c.path);
        break;
      case FileCall::CreateDirectory:
        calls.push_back("create " + c.path);
        break;
      case FileCall::RemoveDirectory:
        calls.push_back("remove " + c.path);
        break;
      default:
        calls.push_back("unexpected call on " + c.path);
        break;
    }
  }
  return calls;
}

// The copy ended at once: no wizard, no relaunch, no wait, no word.
void ExpectEndedQuietly(EntryProcess& p) {
  EXPECT_EQ(p.wizardRuns, 0);
  EXPECT_TRUE(p.shell.executeExCalls.empty());
  EXPECT_TRUE(p.kernel.Sleeps().empty());
  EXPECT_TRUE(p.shell.messageBoxes.empty());
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgramFilesDir.clear(); }
  void TearDown() override { ProgramFilesDir.clear(); }

  MutexTable table;
};

// A folder not reported: the shell's call fails.
const PlannedFault kFolderNotReported{Call::GetFolderPath, 1, Fault::Refuse, 0};

TEST_F(LauncherTest, ProgramFilesDirComesFromTheShellAndIsNeverCreated) {
  struct Case {
    std::string folder;
    std::string expected;
    bool reported = true;
  };
  const std::string longest(259, 'x');
  const Case cases[] = {
      {.folder = "C:\\Program Files", .expected = "C:\\Program Files"},
      {.folder = "D:\\Programme\\", .expected = "D:\\Programme\\"},
      {.folder = longest, .expected = longest},
      {.folder = "C:\\Program Files", .expected = "", .reported = false},
  };
  for (const auto& c : cases) {
    EntryProcess p(table);
    if (!c.reported) p.plan.Add(kFolderNotReported);
    p.shell.programFiles = c.folder;
    OsBinding bound(p.Bindings());
    EXPECT_EQ(GetProgramFilesDir(), c.expected) << c.folder;
    EXPECT_EQ(p.plan.Count(Call::GetFolderPath), 1);
    if (c.reported) {
      ASSERT_EQ(p.shell.folderCalls.size(), 1u);
      EXPECT_EQ(p.shell.folderCalls[0].csidl, CSIDL_PROGRAM_FILES);
      EXPECT_FALSE(p.shell.folderCalls[0].create);
    }
  }
}

TEST_F(LauncherTest, DirectRoadsRunTheWizardWithoutTouchingTheMarkers) {
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> fileCalls;
    bool reported = true;
  };
  const Case cases[] = {
      {.what = "probe succeeds",
       .folder = "C:\\Program Files",
       .fileCalls = {"attributes C:\\Program Files", "create C:\\Program Files\\FNK_SETUP",
                     "remove C:\\Program Files\\FNK_SETUP"}},
      {.what = "folder ends with a delimiter",
       .folder = "C:\\Program Files\\",
       .fileCalls = {"attributes C:\\Program Files\\", "create C:\\Program Files\\FNK_SETUP",
                     "remove C:\\Program Files\\FNK_SETUP"}},
      {.what = "drive root",
       .folder = "C:\\",
       .fileCalls = {"attributes C:\\", "create C:\\FNK_SETUP", "remove C:\\FNK_SETUP"}},
      {.what = "no folder reported", .folder = "", .fileCalls = {"attributes "}, .reported = false},
      {.what = "folder does not exist",
       .folder = "E:\\Programs",
       .fileCalls = {"attributes E:\\Programs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess p(table);
    if (!c.reported) p.plan.Add(kFolderNotReported);
    p.shell.programFiles = c.folder;
    std::string dirDuringWizard;
    p.duringWizard = [&] {
      dirDuringWizard = ProgramFilesDir;
      EXPECT_FALSE(p.files.Exists("C:\\Program Files\\FNK_SETUP"));
      EXPECT_FALSE(p.files.Exists("C:\\FNK_SETUP"));
    };
    p.RunEntry();
    EXPECT_EQ(p.wizardRuns, 1);
    EXPECT_EQ(dirDuringWizard, c.reported ? c.folder : "");
    EXPECT_EQ(ProbeCalls(p.files), c.fileCalls);
    EXPECT_TRUE(p.mutexes.Calls().empty());
    EXPECT_TRUE(p.shell.executeExCalls.empty());
    EXPECT_TRUE(ProgramFilesDir.empty()) << "emptied by the launcher's finalisation";
  }
}

TEST_F(LauncherTest, AProbeDirectoryThatCannotBeRemovedStays) {
  EntryProcess p(table);
  p.plan.Add({Call::RemoveDirectory, 1, Fault::Refuse, ERROR_ACCESS_DENIED});
  p.RunEntry();
  EXPECT_EQ(p.wizardRuns, 1);
  EXPECT_TRUE(p.files.Exists("C:\\Program Files\\FNK_SETUP"));
  EXPECT_TRUE(p.mutexes.Calls().empty());
}

// The relaunch names the exe and the folder as the system has them, whatever their
// characters and length: the ANSI calls would have made "?" of the first two cases.
TEST_F(LauncherTest, AFailedProbeRelaunchesWithTheVerbRunasAndTheCurrentDirectory) {
  struct Case {
    const char* what;
    std::wstring currentDir;
    std::wstring exe;
    std::wstring expectedDir;
  };
  const std::wstring downloads =
      L"C:\\Users\\user\\\u0417\u0430\u0433\u0440\u0443\u0437\u043a\u0438";
  const std::wstring deep = L"C:\\Users\\user\\" + std::wstring(300, L'\u0436');
  const Case cases[] = {
      {"a folder in Cyrillic", downloads, downloads + L"\\TesselinSetup.exe", downloads + L"\\"},
      {"an exe named in Chinese, started elsewhere", L"C:\\Users\\user\\Downloads",
       L"D:\\Setups\\\u5b89\u88c5.exe", L"C:\\Users\\user\\Downloads\\"},
      {"a drive root keeps its one delimiter", L"C:\\", L"C:\\Setups\\TesselinSetup.exe", L"C:\\"},
      {"longer than MAX_PATH, whole", deep, deep + L"\\TesselinSetup.exe", deep + L"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess p(table);
    p.files.DenyAccess(kProgramFiles);
    p.process.currentDirectory = c.currentDir;
    p.process.moduleFileName = c.exe;
    p.RunEntry();
    EXPECT_EQ(p.wizardRuns, 0);
    EXPECT_FALSE(p.files.Exists("C:\\Program Files\\FNK_SETUP"));
    EXPECT_TRUE(p.shell.executeCalls.empty()) << "the ANSI call is for web addresses only";
    ASSERT_EQ(p.shell.executeExCalls.size(), 1u);
    const auto& call = p.shell.executeExCalls[0];
    EXPECT_EQ(call.owner, kNoHandle);
    EXPECT_TRUE(call.verb == L"runas");
    EXPECT_TRUE(call.file == c.exe);
    EXPECT_TRUE(call.parameters.empty());
    EXPECT_TRUE(call.directory == c.expectedDir);
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
    EXPECT_TRUE(p.shell.messageBoxes.empty());
  }
}

// Every way the relaunch can end. Only a start waits; only the user's own "No" ends
// without a word; every other failure shows the system's text for its code in one box,
// once the relaunch marker has gone, so that the user can start the setup again at once.
TEST_F(LauncherTest, EachRelaunchResultEndsItsOwnWay) {
  const char kCaption[] = "The setup program could not start as administrator";
  const std::string kNotFound = "The system cannot find the file specified.\r\n";
  // The system's text names the file "%1": the box names the exe there.
  const std::string kBadFormat = "TesselinSetup.exe is not a valid Win32 application.\r\n";
  const std::string kDenied = "Access is denied.\r\n";
  const std::string kNoMemory = "Not enough memory resources are available.\r\n";
  constexpr std::uint32_t kBadExeFormat = 193;
  constexpr std::uint32_t kNoSuchText = 0xDEAD;
  struct Case {
    const char* what;
    std::vector<PlannedFault> faults;
    int relaunches;    // calls asking the shell to start the copy
    bool waits;        // the copy started: the 51 attempts follow
    std::string text;  // the box's text; empty: no box
  };
  const Case cases[] = {
      {"started", {}, 1, true, ""},
      {"declined at the prompt",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, ERROR_CANCELLED}},
       1,
       false,
       ""},
      {"file not found",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, ERROR_FILE_NOT_FOUND}},
       1,
       false,
       kNotFound},
      // From ShellExecuteEx this is the system refusing, not the user: the user's "No" is
      // ERROR_CANCELLED.
      {"access denied",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
       1,
       false,
       kDenied},
      {"another code",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, kBadExeFormat}},
       1,
       false,
       kBadFormat},
      {"a code the system has no text for",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, kNoSuchText}},
       1,
       false,
       "Unknown error (code 57005)."},
      {"a failure without a code",
       {{Call::ShellExecuteEx, 1, Fault::Refuse, 0}},
       1,
       false,
       "Unknown error (code 0)."},
      {"own path not read",
       {{Call::GetModuleFileName, 1, Fault::Refuse, kErrorNotEnoughMemory}},
       0,
       false,
       kNoMemory},
      {"current directory not read",
       {{Call::GetCurrentDirectory, 1, Fault::Refuse, ERROR_ACCESS_DENIED}},
       0,
       false,
       kDenied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess p(table);
    p.files.DenyAccess(kProgramFiles);
    p.kernel.messages = {{ERROR_FILE_NOT_FOUND, kNotFound},
                         {ERROR_ACCESS_DENIED, kDenied},
                         {kBadExeFormat, kBadFormat},
                         {kErrorNotEnoughMemory, kNoMemory},
                         {0, "The operation completed successfully.\r\n"}};
    for (const PlannedFault& f : c.faults) p.plan.Add(f);
    // A user who starts the setup again while the box is up gets a relaunch of its own.
    EntryProcess again(table);
    again.files.DenyAccess(kProgramFiles);
    bool markerWhileBoxUp = true;
    p.shell.onMessageBox = [&] {
      markerWhileBoxUp = table.Exists("PLUGINSETUP");
      again.RunEntry();
    };
    p.RunEntry();

    EXPECT_TRUE(p.plan.AllFired());
    EXPECT_EQ(p.wizardRuns, 0);
    EXPECT_EQ(p.plan.Count(Call::ShellExecuteEx), c.relaunches);
    EXPECT_EQ(p.kernel.Sleeps().size(), c.waits ? 51u : 0u);
    if (c.text.empty()) {
      EXPECT_TRUE(p.shell.messageBoxes.empty());
    } else {
      ASSERT_EQ(p.shell.messageBoxes.size(), 1u);
      EXPECT_EQ(p.shell.messageBoxes[0].text, c.text);
      EXPECT_EQ(p.shell.messageBoxes[0].caption, kCaption);
      EXPECT_EQ(p.shell.messageBoxes[0].flags, MB_OK | MB_ICONERROR);
      EXPECT_FALSE(markerWhileBoxUp) << "the relaunch marker still stood while the box was up";
      EXPECT_EQ(again.shell.executeExCalls.size(), 1u) << "a second try did not relaunch";
    }
    EXPECT_FALSE(table.Exists("PLUGINSETUP"));
    EXPECT_EQ(p.mutexes.OpenHandles(), 0);
  }
}

// The system's texts come with their escapes and inserts standing; the box reads as
// FormatMessage would have filled them, "%1" (the file at hand) with the exe's name where
// the code page spells it, and leaves no placeholder in any case.
TEST_F(LauncherTest, TheRelaunchBoxFillsTheSystemsTextAsFormatMessageWould) {
  constexpr std::uint32_t kCode = 193;
  const std::wstring kExe = L"C:\\Setup.exe";
  const struct {
    const char* what;
    std::wstring exe;
    std::string system;  // the system's text for the code
    std::string box;
  } cases[] = {
      {"the exe's name", L"C:\\Users\\user\\Downloads\\TesselinSetup (2).exe",
       "%1 is not a valid Win32 application.\r\n",
       "TesselinSetup (2).exe is not a valid Win32 application.\r\n"},
      {"a name the code page cannot spell", L"C:\\Users\\user\\\u0417\u0430\\\u0423\u0441.exe",
       "%1 is not a valid Win32 application.\r\n",
       "The setup program is not a valid Win32 application.\r\n"},
      {"an insert after the start", kExe, "Cannot run %1.", "Cannot run Setup.exe."},
      {"other inserts, and inserts with a format", kExe, "%2 of %1!s! at %10 and %99.",
       " of Setup.exe at  and ."},
      {"an insert has at most two digits", kExe, "%12 and %100", " and 0"},
      {"a format that does not close is text", kExe, "%1!s done", "Setup.exe!s done"},
      {"%% is a percent sign", kExe, "100%% done", "100% done"},
      {"%% before a digit is no insert", kExe, "%%1 is the file", "%1 is the file"},
      {"%0 ends the text, without its line break", kExe, "Press a key.%0\r\n", "Press a key."},
      {"%0 after an insert", kExe, "%1%0 and the rest", "Setup.exe"},
      {"%n is a line break", kExe, "first%nsecond", "first\r\nsecond"},
      {"%r is a carriage return", kExe, "first%rsecond", "first\rsecond"},
      {"%t is a tab", kExe, "name:%tvalue", "name:\tvalue"},
      {"%space is a space", kExe, "two:% % .", "two:  ."},
      {"%. is a period", kExe, "%.starts with a period", ".starts with a period"},
      {"%! is an exclamation mark, also right after an insert", kExe, "Run %1%!", "Run Setup.exe!"},
      {"% before any other character is that character", kExe, "%q%N", "qN"},
      {"a % that ends the text stands", kExe, "100%", "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess p(table);
    p.files.DenyAccess(kProgramFiles);
    p.process.moduleFileName = c.exe;
    p.kernel.messages = {{kCode, c.system}};
    p.plan.Add({Call::ShellExecuteEx, 1, Fault::Refuse, kCode});
    p.RunEntry();
    ASSERT_EQ(p.shell.messageBoxes.size(), 1u);
    EXPECT_EQ(p.shell.messageBoxes[0].text, c.box);
  }
}

// The wait looks for the second stage, then pauses 100 ms, 51 times, and gives up after the
// 51st pause without another look: a second stage that shows up only during that last pause
// is not seen (one that is there at the 51st look is; see the next test). The looks are
// counted after each pause, so that 51 looks made at once and 51 pauses after them fail.
TEST_F(LauncherTest, TheWaitGivesUpAfter51LooksEachFollowedByAPause) {
  struct Case {
    const char* what;
    std::uint64_t appearsAtMs;  // 0: never
  };
  const Case cases[] = {
      {"never there", 0},
      {"there only from just after the 51st look", 5001},
      {"there only as the 51st pause ends", 5100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess a(table);
    EntryProcess b(table);
    if (c.appearsAtMs) a.kernel.At(c.appearsAtMs, [&] { b.mutexes.CreateMutexA("SETUPPLUGIN"); });
    const auto looks = [&] {
      int opens = 0;
      for (const auto& call : a.mutexes.Calls()) opens += call.op == "open";
      return opens;
    };
    std::vector<int> looksAfterPause;
    for (std::uint64_t pause = 1; pause <= 51; ++pause)
      a.kernel.At(100 * (pause - 1) + 1, [&] { looksAfterPause.push_back(looks()); });
    bool markerHeldWhileWaiting = false;
    a.kernel.At(2500, [&] { markerHeldWhileWaiting = table.Exists("PLUGINSETUP"); });
    a.RunHandOff();

    EXPECT_TRUE(markerHeldWhileWaiting);
    EXPECT_EQ(a.wizardRuns, 0);
    EXPECT_EQ(a.kernel.Sleeps(), std::vector<std::uint32_t>(51, 100));
    EXPECT_EQ(a.kernel.Now(), 5100u);
    // One look before the relaunch, then one look before each pause.
    std::vector<int> expected;
    for (int pause = 1; pause <= 51; ++pause) expected.push_back(1 + pause);
    EXPECT_EQ(looksAfterPause, expected);
    EXPECT_EQ(looks(), 1 + 51) << "no look after the last pause";
    for (const auto& call : a.mutexes.Calls()) {
      if (call.op != "open") continue;
      EXPECT_EQ(call.name, "SETUPPLUGIN");
      EXPECT_EQ(call.access, MUTEX_MODIFY_STATE);
      EXPECT_TRUE(call.inherit);
    }
    EXPECT_FALSE(table.Exists("PLUGINSETUP"));
    EXPECT_EQ(a.mutexes.OpenHandles(), 0);
    b.mutexes.ExitProcess();
  }
}

TEST_F(LauncherTest, TheWaitEndsAtTheFirstAttemptThatFindsTheSecondStage) {
  struct Case {
    const char* what;
    std::uint64_t appearsAtMs;  // 0: already there when the relaunch returns
    std::string account;        // of the second stage
    std::size_t pauses;
  };
  const Case cases[] = {
      {"there at once: no pause before the first attempt", 0, "user", 0},
      {"appears between attempts", 250, "user", 3},
      {"appears just before the last attempt", 5000, "user", 50},
      {"held by another account (access denied)", 250, "admin", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess a(table);
    EntryProcess b(table, c.account);
    auto appear = [&] { b.mutexes.CreateMutexA("SETUPPLUGIN"); };
    if (c.appearsAtMs == 0)
      a.shell.onExecute = appear;
    else
      a.kernel.At(c.appearsAtMs, appear);
    a.RunHandOff();
    EXPECT_EQ(a.kernel.Sleeps().size(), c.pauses);
    EXPECT_EQ(a.mutexes.OpenHandles(), 0) << "the opened marker is closed again";
    EXPECT_TRUE(table.Exists("SETUPPLUGIN"));
    EXPECT_EQ(table.HandleCount("SETUPPLUGIN"), 1) << "only the second stage holds it";
    EXPECT_FALSE(table.Exists("PLUGINSETUP"));
    b.mutexes.ExitProcess();
  }
}

TEST_F(LauncherTest, ALauncherWhoseCopyTakesTheDirectRoadWaitsTheFullTime) {
  EntryProcess a(table);
  EntryProcess b(table);  // elevated: its probe succeeds
  a.files.DenyAccess(kProgramFiles);
  a.shell.onExecute = [&] { b.RunEntry(); };
  {
    OsBinding bound(a.Bindings());
    ProgramEntry(a.wizard);
  }
  EXPECT_EQ(b.wizardRuns, 1);
  EXPECT_TRUE(b.mutexes.Calls().empty());
  EXPECT_EQ(a.wizardRuns, 0);
  EXPECT_EQ(a.kernel.Now(), 5100u);
}

TEST_F(LauncherTest, ACopyThatFindsARelaunchUnderWayRunsTheWizardAsSecondStage) {
  for (const std::string account : {"user", "admin"}) {
    SCOPED_TRACE("launcher's account: " + account);
    EntryProcess a(table, account);
    ASSERT_NE(a.mutexes.CreateMutexA("PLUGINSETUP"), kNoHandle);
    EntryProcess b(table);
    b.files.AddDirectory("C:\\Program Files\\FNK_SETUP");  // a leftover: every probe fails
    b.duringWizard = [&] {
      EXPECT_TRUE(table.Exists("SETUPPLUGIN"));
      EXPECT_EQ(table.HandleCount("PLUGINSETUP"), 1) << "only the launcher's handle";
      // What the waiting launcher sees.
      const Handle seen = a.mutexes.OpenMutexA(MUTEX_MODIFY_STATE, true, "SETUPPLUGIN");
      if (account == "user") {
        EXPECT_NE(seen, kNoHandle);
        a.mutexes.CloseHandle(seen);
      } else {
        EXPECT_EQ(seen, kNoHandle);
        EXPECT_EQ(a.kernel.GetLastError(), ERROR_ACCESS_DENIED);
      }
    };
    b.RunEntry();
    EXPECT_EQ(b.wizardRuns, 1);
    EXPECT_TRUE(b.shell.executeExCalls.empty());
    EXPECT_TRUE(b.kernel.Sleeps().empty());
    EXPECT_TRUE(b.files.Exists("C:\\Program Files\\FNK_SETUP")) << "a leftover is not removed";
    EXPECT_FALSE(table.Exists("SETUPPLUGIN")) << "released when the wizard has ended";
    a.mutexes.ExitProcess();
  }
}

TEST_F(LauncherTest, ASecondStageMarkerThatCannotBeCreatedStillRunsTheWizard) {
  struct Case {
    const char* what;
    std::string holderAccount;  // empty: nobody holds "SETUPPLUGIN"
    std::uint32_t createFailure;
  };
  const Case cases[] = {
      {"marker closed to this account", "admin", 0},
      {"creation fails outright", "", 1450 /* ERROR_NO_SYSTEM_RESOURCES */},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryProcess a(table);
    a.mutexes.CreateMutexA("PLUGINSETUP");
    std::unique_ptr<EntryProcess> holder;
    if (!c.holderAccount.empty()) {
      holder = std::make_unique<EntryProcess>(table, c.holderAccount);
      holder->mutexes.CreateMutexA("SETUPPLUGIN");
    }
    EntryProcess b(table);
    // CreateMutex 1 finds the relaunch marker taken; 2 is the second stage's own.
    if (c.createFailure) b.plan.Add({Call::CreateMutex, 2, Fault::Refuse, c.createFailure});
    b.RunHandOff();
    EXPECT_TRUE(b.plan.AllFired());
    EXPECT_EQ(b.wizardRuns, 1);
    EXPECT_EQ(b.mutexes.OpenHandles(), 0);
    for (const auto& call : b.mutexes.Calls())
      EXPECT_FALSE(call.op == "close" && call.name.empty()) << "closed a handle it never had";
    a.mutexes.ExitProcess();
  }
}

TEST_F(LauncherTest, ACopyStandsAsideWhileASecondStageRuns) {
  EntryProcess a(table);
  a.mutexes.CreateMutexA("PLUGINSETUP");
  EntryProcess second(table);
  second.mutexes.CreateMutexA("SETUPPLUGIN");
  EntryProcess c(table);
  c.files.DenyAccess(kProgramFiles);
  c.RunEntry();
  ExpectEndedQuietly(c);
  EXPECT_EQ(table.HandleCount("SETUPPLUGIN"), 1);
  EXPECT_EQ(table.HandleCount("PLUGINSETUP"), 1);
}

// No launcher waits, but the wizard of an earlier hand-off is up (its marker opened, or
// closed to this account). Relaunching would start a copy that comes after this launcher
// has found the marker and gone: a launcher in turn, and so on while the wizard runs.
TEST_F(LauncherTest, ALauncherThatFindsAWizardAlreadyUpDoesNotRelaunch) {
  for (const char* account : {"user", "admin"}) {
    SCOPED_TRACE(account);
    EntryProcess wizard(table, account);
    wizard.mutexes.CreateMutexA("SETUPPLUGIN");
    EntryProcess c(table);
    c.files.DenyAccess(kProgramFiles);
    c.RunEntry();
    ExpectEndedQuietly(c);
    EXPECT_FALSE(table.Exists("PLUGINSETUP"));
    EXPECT_EQ(table.HandleCount("SETUPPLUGIN"), 1);
    EXPECT_EQ(c.mutexes.OpenHandles(), 0);
  }
}

TEST_F(LauncherTest, ARelaunchMarkerThatCannotBeCreatedEndsTheCopyQuietly) {
  EntryProcess p(table);
  p.files.DenyAccess(kProgramFiles);
  p.plan.Add({Call::CreateMutex, 1, Fault::Refuse, 1450 /* ERROR_NO_SYSTEM_RESOURCES */});
  p.RunEntry();
  ExpectEndedQuietly(p);
  const std::vector<FiredFault> fired = p.plan.Fired();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].subject, "PLUGINSETUP");
  EXPECT_TRUE(p.mutexes.Calls().empty()) << "no marker call after the failed one";
}

}  // namespace
