// The wizard's stage engine, run unchanged against fake controls, a fake registry, a fake
// file system and a test pump that plays the main thread for the real copy worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "install_world.h"
#include "package/package.h"
#include "runtime/thread_sys.h"

namespace {

class StageEngineTest : public ::testing::Test, protected InstallWorld {};

[[noreturn]] void NoneToGive() {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// While it lives, the system has no event to give, so that no thread object can be made.
class EventsFail {
 public:
  EventsFail() : saved_(threadsys::MakeEvent) {
    threadsys::MakeEvent = []() -> threadsys::Event* { NoneToGive(); };
  }
  ~EventsFail() { threadsys::MakeEvent = saved_; }
  EventsFail(const EventsFail&) = delete;
  EventsFail& operator=(const EventsFail&) = delete;

 private:
  threadsys::Event* (*saved_)();
};

TEST_F(StageEngineTest, FormCreateShowsTheWelcomePageWithASuspendedWorker) {
  Open();
  EXPECT_EQ(form->FStage, stWelcome);
  EXPECT_FALSE(form->FInstalled);
  ExpectPage(Page::welcome);
  ASSERT_EQ(FileList->size(), 2u);
  ASSERT_NE(form->FOperations, nullptr);
  EXPECT_EQ(form->FOperations->FFiles.size(), 2u);
  EXPECT_EQ(form->FOperations->Priority(), tpNormal);
  EXPECT_EQ(WorkerStarts(), 0);
  EXPECT_TRUE(form->btnNext->CanFocus());
  EXPECT_TRUE(files.Calls().empty());
  EXPECT_TRUE(registry.Calls().empty());
}

TEST(StageEngine, HostMissingOrTooOldLeadsToTheWarningPage) {
  const struct {
    const char* what;
    std::function<void(InstallWorld&)> arrange;
  } cases[] = {
      {"not installed", [](InstallWorld&) {}},
      {"1.52", [](InstallWorld& t) { t.RegisterHost(kHostDir, 1, 52); }},
      {"0.99", [](InstallWorld& t) { t.RegisterHost(kHostDir, 0, 99); }},
      {"-1.60", [](InstallWorld& t) { t.RegisterHost(kHostDir, -1, 60); }},
      {"0.53", [](InstallWorld& t) { t.RegisterHost(kHostDir, 0, 53); }},
      {"1.-1", [](InstallWorld& t) { t.RegisterHost(kHostDir, 1, -1); }},
      {"lowest major", [](InstallWorld& t) { t.RegisterHost(kHostDir, INT32_MIN, 53); }},
      {"VersionLo missing",
       [](InstallWorld& t) {
         t.registry.SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", kHostDir);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionHi", 3);
       }},
      {"SourceDirectory missing",
       [](InstallWorld& t) {
         t.registry.CreateKey(HKEY_LOCAL_MACHINE, kUninstallKey);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionHi", 1);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionLo", 60);
       }},
      {"SourceDirectory empty", [](InstallWorld& t) { t.RegisterHost("", 2, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;  // each case in a clean world of its own
    c.arrange(w);
    w.Open();
    w.Click(*w.form->btnNext);
    EXPECT_EQ(w.form->FStage, stFinal);
    w.ExpectPage(Page::warning);
    EXPECT_TRUE(w.WriteProbes().empty()) << "no write probe for a rejected host";
    EXPECT_TRUE(w.backend.boxes.empty());
    // Finish closes without a question; nothing was written.
    w.Click(*w.form->btnNext);
    EXPECT_EQ(w.backend.closes, 1);
    EXPECT_EQ(w.Questions(), 0);
    EXPECT_FALSE(w.WorkerTouchedFiles());
    w.ExpectNothingRegistered();
  }
}

TEST_F(StageEngineTest, AcceptedHostCopiesBothFilesAndRegistersOnFinish) {
  RegisterHost(kHostDir, 1, 53);
  registry.SetString(HKEY_LOCAL_MACHINE, kPluginKey, "SourceFile3", "C:\\old\\file");
  Open();
  Click(*form->btnNext);
  EXPECT_EQ(form->FStage, stCopying);
  ExpectPage(Page::copy);
  EXPECT_EQ(form->FOperations->FTargetDir, kHostDir);
  ASSERT_TRUE(PumpUntilStage(stFinal)) << "the copy did not reach the final page";
  EXPECT_TRUE(form->FInstalled);
  ExpectPage(Page::final);
  ExpectInstalledFiles();
  EXPECT_EQ(registry.Values(HKEY_LOCAL_MACHINE, kPluginKey).size(), 1u) << "before Finish";
  Click(*form->btnNext);
  EXPECT_EQ(backend.closes, 1);
  EXPECT_TRUE(backend.boxes.empty());
  // The earlier setup's value stays where it was; the five follow in their order.
  const std::vector<FakeRegistry::Value> values = registry.Values(HKEY_LOCAL_MACHINE, kPluginKey);
  const std::vector<expected::RegisteredValue> registration = expected::Registration(kHostDir);
  ASSERT_EQ(values.size(), 1 + registration.size());
  EXPECT_EQ(values[0].name, "SourceFile3");
  EXPECT_EQ(values[0].bytes, std::string("C:\\old\\file") + '\0');
  for (std::size_t i = 0; i < registration.size(); ++i) {
    EXPECT_EQ(values[i + 1].name, registration[i].name);
    EXPECT_EQ(values[i + 1].type, registration[i].type) << registration[i].name;
    EXPECT_TRUE(values[i + 1].bytes == registration[i].bytes) << registration[i].name;
  }
}

TEST(StageEngine, AcceptedVersionsReachTheCopyPage) {
  const int versions[][2] = {{1, 53}, {1, 54}, {1, 100},       {2, 0},
                             {2, -5}, {7, 0},  {1, INT32_MAX}, {INT32_MAX, INT32_MIN}};
  for (const auto& v : versions) {
    SCOPED_TRACE(std::to_string(v[0]) + "." + std::to_string(v[1]));
    InstallWorld w;
    w.RegisterHost(kHostDir, v[0], v[1]);
    w.Open();
    w.Click(*w.form->btnNext);
    EXPECT_EQ(w.form->FStage, stCopying);
    EXPECT_TRUE(w.PumpUntilStage(stFinal));
  }
}

TEST(StageEngine, WriteAccessRefusedShowsTheNoticeAndClosesWithoutAsking) {
  const struct {
    const char* what;
    std::function<void(InstallWorld&)> arrange;
  } cases[] = {
      {"first target read-only", [](InstallWorld& t) { t.files.AddFile(kPlgn, "old", true); }},
      {"directory closed to writing", [](InstallWorld& t) { t.files.DenyAccess(kHostDir); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    c.arrange(w);
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.backend.boxes.size(), 1u);
    EXPECT_EQ(w.backend.boxes[0].text,
              "Please launch the setup program with administrator's rights.");
    EXPECT_EQ(w.backend.boxes[0].caption, "Install");
    EXPECT_EQ(w.backend.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(w.backend.closes, 1);
    EXPECT_EQ(w.form->FStage, stNoHost);
    EXPECT_FALSE(w.WorkerTouchedFiles());
    EXPECT_EQ(w.WorkerStarts(), 0) << "the worker must never start";
    w.ExpectNothingRegistered();
  }
}

TEST_F(StageEngineTest, MissingFirstTargetIsProbedByANewFileTheSystemRemovesAtItsClose) {
  RegisterHost(kHostDir, 1, 53);
  Open();
  Click(*form->btnNext);
  std::vector<FileCall> probes = WriteProbes();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].disposition, OPEN_EXISTING);
  EXPECT_EQ(probes[0].error, ERROR_FILE_NOT_FOUND);
  // Only a new file, and one the system removes when it is closed, even if the process is
  // killed before it could remove it itself.
  EXPECT_EQ(probes[1].disposition, CREATE_NEW);
  EXPECT_EQ(probes[1].flags,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT);
  EXPECT_EQ(probes[1].share, 0u);
  EXPECT_TRUE(probes[1].ok);
  EXPECT_EQ(files.Calls(FileCall::CloseHandle).at(0).handle, probes[1].handle);
  EXPECT_FALSE(files.Exists(kPlgn)) << "the probe's file is gone with its close";
  EXPECT_TRUE(files.Calls(FileCall::DeleteFile).empty());
  ASSERT_TRUE(PumpUntilStage(stFinal));
  ExpectInstalledFiles();
}

// Another program makes the first target between the probe's open and its creation: the
// probe asks the file that is there, and never empties it.
TEST(StageEngine, AFirstTargetThatAppearsDuringTheProbeIsOpenedNotEmptied) {
  const struct {
    const char* what;
    bool readOnly;
    bool notice;
  } cases[] = {
      {"writable: the copy goes on", false, false},
      {"read-only: the administrator notice", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.Open();
    std::string seenByWorker;
    w.files.onCall = [&](const FileCall& call) {
      if (call.op != FileCall::CreateFile || call.path != kPlgn) return;
      if (call.disposition == CREATE_NEW) w.files.AddFile(kPlgn, "theirs", c.readOnly);
      if (call.access == GENERIC_WRITE && seenByWorker.empty())
        seenByWorker = w.files.Contents(kPlgn);
    };
    w.Click(*w.form->btnNext);
    const std::vector<FileCall> probes = w.WriteProbes();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[1].error, ERROR_FILE_EXISTS);
    EXPECT_EQ(probes[2].disposition, OPEN_EXISTING);
    EXPECT_EQ(probes[2].flags, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    EXPECT_EQ(probes[2].ok, !c.readOnly);
    if (c.notice) {
      ASSERT_EQ(w.backend.boxes.size(), 1u);
      EXPECT_EQ(w.backend.boxes[0].text,
                "Please launch the setup program with administrator's rights.");
      EXPECT_EQ(w.files.Contents(kPlgn), "theirs");
      EXPECT_FALSE(w.WorkerTouchedFiles());
    } else {
      ASSERT_TRUE(w.PumpUntilStage(stFinal));
      EXPECT_EQ(seenByWorker, "theirs") << "the probe emptied a file it did not make";
      EXPECT_TRUE(w.files.Contents(kPlgn) == kPayload1);
    }
    EXPECT_EQ(w.files.OpenHandles(), 0);
  }
}

TEST(StageEngine, ProbeFailuresOtherThanDenialAreLeftToTheWorker) {
  const struct {
    const char* what;
    std::string dir;
    std::function<void(InstallWorld&)> arrange;
    std::uint32_t code;
  } cases[] = {
      {"install directory missing", "C:\\Program Files\\Gone", [](InstallWorld&) {},
       ERROR_PATH_NOT_FOUND},
      {"first target locked by another process", kHostDir,
       [](InstallWorld& t) {
         t.files.AddFile(kPlgn, "old");
         t.files.LockByOtherProcess(kPlgn);
       },
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(c.dir, 1, 60);
    c.arrange(w);
    w.Open();
    w.Click(*w.form->btnNext);
    EXPECT_EQ(w.form->FStage, stCopying) << "not a denial: the copy page comes";
    ASSERT_TRUE(fakes::PumpUntil([&] { return w.backend.closes > 0; }));
    ASSERT_EQ(w.backend.boxes.size(), 1u) << "one warning box, then the window closes";
    EXPECT_EQ(w.backend.boxes[0].caption, "CREATE FILE: Error ");
    EXPECT_EQ(w.backend.boxes[0].flags, MB_ICONWARNING | MB_OK);
    EXPECT_EQ(w.backend.boxes[0].text, w.clockAndTexts.messages[c.code]);
    EXPECT_EQ(w.Questions(), 0);
    EXPECT_FALSE(w.form->FInstalled);
    w.ExpectNothingRegistered();
  }
}

TEST_F(StageEngineTest, CancelOnTheWelcomePageAsksAndOnlyYesCloses) {
  RegisterHost(kHostDir, 1, 53);
  Open();
  backend.Answer(IDNO);
  Click(*form->btnCancel);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].text, "Are you sure you want to quit?");
  EXPECT_EQ(backend.boxes[0].caption, "Confirmation");
  EXPECT_EQ(backend.boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(backend.closes, 0);
  ExpectPage(Page::welcome);
  backend.Answer(IDYES);
  CloseBox();  // the close box asks the same
  EXPECT_EQ(Questions(), 2);
  EXPECT_EQ(backend.closes, 1);
  EXPECT_EQ(WorkerStarts(), 0);
  EXPECT_TRUE(files.Calls().empty());
  EXPECT_TRUE(registry.Calls().empty());
}

TEST(StageEngine, ClosingTheLastPagesAsksNothingAndRegistersNothing) {
  for (bool hostPresent : {true, false}) {
    SCOPED_TRACE(hostPresent ? "final page" : "warning page");
    InstallWorld w;
    if (hostPresent) w.RegisterHost(kHostDir, 1, 53);
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_TRUE(w.PumpUntilStage(stFinal));
    w.CloseBox();
    EXPECT_EQ(w.backend.closes, 1);
    EXPECT_TRUE(w.backend.boxes.empty());
    w.ExpectNothingRegistered();
    if (hostPresent) w.ExpectInstalledFiles();
  }
}

TEST_F(StageEngineTest, RegistrationRefusedIsReportedAndTheFinalPageStays) {
  RegisterHost(kHostDir, 1, 53);
  registry.DenyWrite(HKEY_LOCAL_MACHINE, "Software\\Torvane\\FenKit");  // where the plugin key goes
  Open();
  Click(*form->btnNext);
  ASSERT_TRUE(PumpUntilStage(stFinal));
  Click(*form->btnNext);  // Finish
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].text, "Failed to set data for 'SourceFile1'");
  EXPECT_EQ(backend.boxes[0].caption, "Install");
  EXPECT_EQ(backend.boxes[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(backend.closes, 0);
  EXPECT_EQ(form->FStage, stFinal);
  ExpectPage(Page::final);
  ExpectNothingRegistered();
  CloseBox();
  EXPECT_EQ(backend.closes, 1);
  EXPECT_EQ(Questions(), 0);
}

TEST_F(StageEngineTest, HostLookupFailureKeepsTheWelcomePageAndNextTriesAgain) {
  RegisterHost(kHostDir, 1, 53);
  registry.SetDword(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", 5);
  Open();
  Click(*form->btnNext);
  ASSERT_EQ(backend.boxes.size(), 1u);
  EXPECT_EQ(backend.boxes[0].text, "Invalid data type for 'SourceDirectory'");
  EXPECT_EQ(backend.boxes[0].caption, "Install");
  EXPECT_EQ(backend.boxes[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(form->FStage, stWelcome);
  ExpectPage(Page::welcome);
  EXPECT_EQ(TargetDir, "");
  // Mended meanwhile: the next press runs the lookup again.
  registry.SetString(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", kHostDir);
  Click(*form->btnNext);
  EXPECT_EQ(form->FStage, stCopying);
  EXPECT_TRUE(PumpUntilStage(stFinal));
}

TEST(StageEngine, CopyEndingWhileTheQuestionIsOpenShowsTheFinalPageBehindIt) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.form->FStage, stCopying);
    // The user is slow to answer: the modal box serves the worker until it has ended.
    w.backend.answers.push_back([&w, answer] {
      EXPECT_TRUE(w.PumpUntilStage(stFinal));
      w.ExpectPage(Page::final);
      return answer;
    });
    w.Click(*w.form->btnCancel);
    EXPECT_EQ(w.Questions(), 1);
    EXPECT_TRUE(w.form->FInstalled);
    w.ExpectInstalledFiles();
    w.ExpectNothingRegistered();
    if (answer == IDYES) {
      EXPECT_EQ(w.backend.closes, 1) << "Yes closes, without registration";
    } else {
      EXPECT_EQ(w.backend.closes, 0);
      w.ExpectPage(Page::final);
      w.Click(*w.form->btnNext);
      EXPECT_EQ(w.backend.closes, 1);
      EXPECT_TRUE(w.registry.KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
    }
  }
}

TEST_F(StageEngineTest, CancelAnsweredNoLetsTheCopyGoOn) {
  RegisterHost(kHostDir, 1, 53);
  Open();
  Click(*form->btnNext);
  backend.Answer(IDNO);
  Click(*form->btnCancel);
  EXPECT_EQ(backend.closes, 0);
  ASSERT_TRUE(PumpUntilStage(stFinal));
  EXPECT_TRUE(form->FInstalled);
  ExpectInstalledFiles();
}

// Cancel answered Yes while the worker is held at a chosen call: it must stop, remove
// the file it was writing, keep the ones it finished, and the window closes unregistered.
TEST(StageEngine, CancelAnsweredYesDuringTheCopyStopsTheWorkerAndWaitsForIt) {
  const struct {
    const char* what;
    FileCall::Op op;
    std::string path;
    bool firstFileStays;
  } cases[] = {
      {.what = "while the first file is written",
       .op = FileCall::WriteFile,
       .path = kPlgnTemp,
       .firstFileStays = false},
      {.what = "while the second file is created",
       .op = FileCall::CreateFile,
       .path = kChm,
       .firstFileStays = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.Open();
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    TOperations* worker = w.form->FOperations;
    w.files.onCall = [&](const FileCall& call) {
      if (call.op != c.op || call.path != c.path || held.exchange(true)) return;
      // Holds the worker here until the main thread has asked it to stop.
      // (On the worker's thread: wait, do not serve the main thread's queue.)
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!worker->Terminated() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      released = worker->Terminated();
    };
    w.Click(*w.form->btnNext);
    ASSERT_TRUE(fakes::PumpUntil([&] { return held.load(); }));
    w.backend.Answer(IDYES);
    w.Click(*w.form->btnCancel);
    EXPECT_TRUE(released.load());
    EXPECT_TRUE(worker->Finished()) << "the close waited for the worker";
    EXPECT_EQ(worker->FStatus, osCancelled);
    EXPECT_EQ(w.backend.closes, 1);
    EXPECT_FALSE(w.form->FInstalled);
    EXPECT_FALSE(w.files.Exists(kChm));
    if (c.firstFileStays)
      EXPECT_TRUE(w.files.Contents(kPlgn) == kPayload1);
    else
      EXPECT_FALSE(w.files.Exists(kPlgn));
    EXPECT_EQ(w.files.OpenHandles(), 0);
    w.ExpectNothingRegistered();
  }
}

// Another program holds the earlier plugin through the renames' tries, and the user quits
// while the setup waits to try again: the tries end, and nothing is placed.
TEST(StageEngine, CancelAnsweredYesWhileTheRenameIsTriedAgainPlacesNothing) {
  InstallWorld w;
  w.RegisterHost(kHostDir, 1, 53);
  w.files.AddFile(kPlgn, "older plugin");
  w.files.AddFile(kChm, "older help");
  w.Open();
  TOperations* worker = w.form->FOperations;
  std::atomic<int> renames{0};
  std::atomic<bool> released{false};
  w.files.onCall = [&](const FileCall& call) {
    // Opened once the check before the first byte has passed, sharing all but deletion.
    if (call.op == FileCall::CreateFile && call.path == kPlgnTemp)
      w.files.LockByOtherProcess(kPlgn, GENERIC_READ, kFileShareRead | FILE_SHARE_WRITE);
    if (call.op != FileCall::MoveFile || ++renames != 2) return;
    // The second try: held until the main thread has asked the worker to stop.
    EXPECT_TRUE(fakes::WaitUntil([&] { return worker->Terminated(); }));
    released = worker->Terminated();
  };
  w.Click(*w.form->btnNext);
  ASSERT_TRUE(fakes::PumpUntil([&] { return renames.load() == 2; }));
  w.backend.Answer(IDYES);
  w.Click(*w.form->btnCancel);
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(worker->Finished()) << "the close waited for the worker";
  EXPECT_EQ(worker->FStatus, osCancelled);
  EXPECT_EQ(renames.load(), 2) << "no try after the answer";
  EXPECT_EQ(w.Questions(), 1);
  EXPECT_EQ(w.backend.boxes.size(), 1u) << "the question, and no failure";
  EXPECT_EQ(w.backend.closes, 1);
  EXPECT_EQ(w.files.Contents(kPlgn), "older plugin");
  EXPECT_EQ(w.files.Contents(kChm), "older help");
  EXPECT_FALSE(w.files.Exists(kPlgnTemp));
  EXPECT_EQ(w.files.OpenHandles(), 0);
  w.ExpectNothingRegistered();
}

// The report that the copy cannot start, as box number `boxes`, with the welcome page still
// up.
void ExpectCopyCannotStart(InstallWorld& w, std::size_t boxes) {
  ASSERT_EQ(w.backend.boxes.size(), boxes);
  EXPECT_EQ(w.backend.boxes.back().text,
            "Setup cannot copy the files: the system could not start the thread that copies "
            "them.");
  EXPECT_EQ(w.backend.boxes.back().caption, "Install");
  EXPECT_EQ(w.backend.boxes.back().flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(w.form->FStage, stWelcome);
  w.ExpectPage(Page::welcome);
}

// The worker cannot be made with the form (the system has none of the events a thread
// sleeps on to give). The form reports it; Next on an accepted host reports that the copy
// cannot start and stays on the welcome page, with the target untouched; the user can
// still leave.
TEST(StageEngine, WithoutAWorkerThreadNextStaysOnTheWelcomePageAndTheWindowStillCloses) {
  EventsFail noEvents;
  InstallWorld w;
  w.RegisterHost(kHostDir, 1, 53);
  w.Open();
  EXPECT_EQ(w.form->FOperations, nullptr);
  EXPECT_EQ(w.form->FStage, stWelcome);
  ASSERT_EQ(w.backend.boxes.size(), 1u);
  EXPECT_EQ(w.backend.boxes[0].text, "Resource temporarily unavailable");
  EXPECT_EQ(w.backend.boxes[0].caption, "Install");
  EXPECT_EQ(w.backend.boxes[0].flags, MB_OK | MB_ICONERROR);

  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("Next pressed " + std::to_string(press) + " times");
    w.Click(*w.form->btnNext);
    ExpectCopyCannotStart(w, 1u + press);
  }
  EXPECT_TRUE(w.WriteProbes().empty()) << "no probe for a copy that cannot start";
  EXPECT_FALSE(w.files.Exists(kPlgn));

  w.backend.Answer(IDYES);
  w.Click(*w.form->btnCancel);
  EXPECT_EQ(w.Questions(), 1);
  EXPECT_EQ(w.backend.closes, 1);
  w.ExpectNothingRegistered();
}

// The system has no thread to give when Next starts the copy: the report says the copy
// cannot start, the welcome page stays and the worker never ran; once the system has a
// thread again, Next copies.
TEST(StageEngine, AThreadTheSystemCannotStartKeepsTheWelcomePageAndNextTriesAgain) {
  InstallWorld w;
  w.RegisterHost(kHostDir, 1, 53);
  w.Open();
  ASSERT_NE(w.form->FOperations, nullptr);
  EXPECT_TRUE(w.backend.boxes.empty());
  {
    ThreadStarts noThreads(ThreadStarts::kNoneToGive);
    for (std::size_t press = 1; press <= 2; ++press) {
      SCOPED_TRACE("Next pressed " + std::to_string(press) + " times");
      w.Click(*w.form->btnNext);
      ExpectCopyCannotStart(w, press);
      EXPECT_FALSE(w.WorkerTouchedFiles());
      // Asked once a press and refused: no start is tried twice, and none is skipped.
      EXPECT_EQ(noThreads.Asked(*w.form->FOperations), static_cast<int>(press));
    }
  }
  w.Click(*w.form->btnNext);
  EXPECT_EQ(w.WorkerStarts(), 1);
  ASSERT_TRUE(w.PumpUntilStage(stFinal));
  w.ExpectPage(Page::final);
  w.ExpectInstalledFiles();
  EXPECT_EQ(w.backend.boxes.size(), 2u);
}

// A setup whose copy cannot start gives the lock back at once: it keeps no other setup
// from installing while its welcome page waits, and its own later Next, once that one has
// ended, takes the lock again and installs.
TEST(StageEngine, AThreadTheSystemCannotStartLeavesTheLockToAnotherSetup) {
  InstallWorld w;
  w.RegisterHost(kHostDir, 1, 53);
  w.Open();
  {
    ThreadStarts noThreads(ThreadStarts::kNoneToGive);
    w.Click(*w.form->btnNext);
    ExpectCopyCannotStart(w, 1);
  }
  {
    OtherSetup other(w.mutexTable);
    EXPECT_TRUE(other.Take(kLocalLock)) << "kept by a setup that cannot copy";
    EXPECT_TRUE(other.Take(kGlobalLock)) << "kept by a setup that cannot copy";
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.backend.boxes.size(), 2u);
    EXPECT_EQ(w.backend.boxes.back().text, expected::kInstallLockHeldText);
    EXPECT_EQ(w.form->FStage, stWelcome);
  }  // that setup ends
  w.Click(*w.form->btnNext);
  ASSERT_TRUE(w.PumpUntilStage(stFinal));
  w.ExpectInstalledFiles();
  EXPECT_EQ(w.backend.boxes.size(), 2u);
}

// A worker ended by an exception, one raised below it or one that a handler of its events
// raised and its synchronized call passed back, is reported once with the exception's text,
// through the default report. Ended while running, the copy page stays and Cancel still
// leaves; ended after a failed step (its status says so), the window closes as it does
// after any failed step.
TEST(StageEngine, AWorkerEndedByAnExceptionIsReportedOnce) {
  const struct {
    const char* what;
    PlannedFault fault;
    bool warningBoxFails;  // the box of the failed step raises
    std::vector<std::string> boxesBefore;
    const char* report;
    std::int32_t status;
  } cases[] = {
      {"an allocation fails below a write",
       {Call::WriteFile, 2, Fault::Throws},
       false,
       {},
       "std::bad_alloc",
       osRunning},
      {"an allocation fails below the second file's creation",
       {Call::CreateFile, 4, Fault::Throws},
       false,
       {},
       "std::bad_alloc",
       osRunning},
      {"the warning box of a failed write raises",
       {Call::WriteFile, 2, Fault::Refuse, ERROR_DISK_FULL},
       true,
       {"WRITE TO FILE: Error "},
       "The box cannot be shown.",
       osRunning},
      {"the warning box of a failed creation raises",
       {Call::CreateFile, 3, Fault::Refuse, ERROR_DISK_FULL},
       true,
       {"CREATE FILE: Error "},
       "The box cannot be shown.",
       osFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.plan.Add(c.fault);
    if (c.warningBoxFails) {
      w.backend.answers.push_back([]() -> int { throw Exception("The box cannot be shown."); });
    }
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.form->FStage, stCopying);
    ASSERT_TRUE(w.PumpUntilWorkerEnded());
    EXPECT_TRUE(w.plan.AllFired());
    ASSERT_TRUE(w.form->FOperations->FatalException());
    EXPECT_EQ(w.form->FOperations->FStatus, c.status);

    ASSERT_EQ(w.backend.boxes.size(), c.boxesBefore.size() + 1);
    for (std::size_t i = 0; i < c.boxesBefore.size(); ++i) {
      EXPECT_EQ(w.backend.boxes[i].caption, c.boxesBefore[i]);
    }
    EXPECT_EQ(w.backend.boxes.back().text, c.report);
    EXPECT_EQ(w.backend.boxes.back().caption, "Install");
    EXPECT_EQ(w.backend.boxes.back().flags, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(CheckSynchronize()) << "nothing more is pending";
    if (c.status == osFailed) {
      EXPECT_EQ(w.backend.closes, 1) << "a failed step closes the window";
      EXPECT_EQ(w.Questions(), 0);
    } else {
      EXPECT_EQ(w.form->FStage, stCopying);
      w.ExpectPage(Page::copy);
      EXPECT_TRUE(w.form->btnCancel->Enabled());
      w.backend.Answer(IDYES);
      w.Click(*w.form->btnCancel);
      EXPECT_EQ(w.Questions(), 1);
      EXPECT_EQ(w.backend.closes, 1);
    }
    EXPECT_EQ(w.backend.boxes.size(), c.boxesBefore.size() + 1 + (c.status == osFailed ? 0 : 1))
        << "reported once only";
    w.ExpectNothingRegistered();
  }
}

}  // namespace
