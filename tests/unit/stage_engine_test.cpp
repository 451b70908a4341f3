// The wizard's stage engine, run unchanged against fake controls, a fake registry, a fake
// file system and a test pump that plays the main thread for the real copy worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "fakes/fake_files.h"
#include "fakes/fake_kernel.h"
#include "fakes/fake_registry.h"
#include "fakes/fake_shell.h"
#include "fakes/main_thread.h"
#include "fakes/scripted_backend.h"
#include "package/package.h"
#include "runtime/forms.h"
#include "runtime/os.h"
#include "runtime/thread_sys.h"
#include "shared/page_texts.h"
#include "wizard/frm_install.h"

namespace {

using expected::kCopyText;
using expected::kFinalText;
using expected::kWarningText;
using expected::kWelcomeText;

const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Fennick";
const char kMainProgram[] = "Software\\Torvane\\fenkit\\MainProgram";
const char kPlugin[] = "Software\\Torvane\\FenKit\\Plugins\\Tesselin converter";
const char kHostDir[] = "C:\\Program Files\\Fennick";
const std::string kPlgn = std::string(kHostDir) + "\\Tesselin.plgn";
const std::string kChm = std::string(kHostDir) + "\\Tesselin.chm";

std::string Payload(char salt, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(salt + i * 7 + i / 251);
  return bytes;
}

enum class Page { welcome, copy, final, warning };

// One program's world: its OS, its application object and its wizard form.
struct World {
  World()
      : kernel(&clockAndTexts),
        files(kernel),
        resources(kernel),
        bound(Os{&kernel, &files, &resources, nullptr, &shell, &registry}),
        app(backend) {
    app.SetTitle("Install");
    clockAndTexts.messages[ERROR_PATH_NOT_FOUND] = "The system cannot find the path specified.\r\n";
    clockAndTexts.messages[ERROR_SHARING_VIOLATION] = "The process cannot access the file.\r\n";
    PackageInitialization();
    resources.Add("FILE1", Payload('a', 461824));
    resources.Add("FILE2", Payload('z', 11467));
    files.AddDirectory(kHostDir);
  }

  ~World() {
    // The program never frees its worker; a test must, after its last call has run.
    if (form && form->FOperations) {
      form->FOperations->Terminate();
      form->FOperations->WaitFor();
      delete form->FOperations;
      form->FOperations = nullptr;
    }
    PackageFinalization();
  }

  void RegisterHost(const std::string& dir, int hi, int lo) {
    registry.SetString(HKEY_LOCAL_MACHINE, kUninstall, "SourceDirectory", dir);
    registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgram, "VersionHi", hi);
    registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgram, "VersionLo", lo);
  }

  // As Application.CreateForm and the first show do it.
  void Open() {
    app.CreateForm(frmInstall);
    form = frmInstall;
    form->SetVisible(true);
    form->DoShow();
  }

  // A user's click: the event goes through the application's dispatch, as the message
  // loop sends it.
  void Click(TButton& button) {
    app.Dispatch([&] { button.Click(); });
  }
  void CloseBox() {
    app.Dispatch([&] { form->Close(); });
  }

  std::string Text() const { return form->FMessageText ? form->FMessageText : ""; }

  bool PumpUntilStage(int stage) {
    return fakes::PumpUntil([&] { return form->FStage == stage; });
  }

  bool PumpUntilWorkerEnded() {
    return fakes::PumpUntil([&] { return form->FOperations->Finished(); });
  }

  std::vector<FileCall> WriteProbes() {
    std::vector<FileCall> probes;
    for (const FileCall& c : files.Calls(FileCall::CreateFile))
      if (c.access == (GENERIC_READ | GENERIC_WRITE)) probes.push_back(c);
    return probes;
  }

  bool WorkerTouchedFiles() {
    for (const FileCall& c : files.Calls(FileCall::CreateFile))
      if (c.access == GENERIC_WRITE) return true;
    return false;
  }

  int Questions() const {
    int n = 0;
    for (const ScriptedBackend::Box& b : backend.boxes) n += b.caption == "Confirmation";
    return n;
  }

  // What each page shows, as the page table has it.
  void ExpectPage(Page page) {
    const bool warning = page == Page::warning;
    const char* text = page == Page::welcome ? kWelcomeText
                       : page == Page::copy  ? kCopyText
                       : page == Page::final ? kFinalText
                                             : kWarningText;
    EXPECT_EQ(Text(), text);
    EXPECT_EQ(form->pb->Caption(), text) << "the paint box's window text mirrors the page";
    EXPECT_EQ(form->pb->Tag(), warning ? 38 : 22);
    EXPECT_EQ(form->pb->Font().Color, warning ? clBlue : clWindowText);
    EXPECT_EQ(form->Label2->Visible(), warning);
    EXPECT_EQ(form->Label3->Visible(), warning);
    EXPECT_EQ(form->btnDownLoad->Visible(), warning);
    EXPECT_EQ(form->btnHomePage->Visible(), warning);
    EXPECT_EQ(form->gbxProgress->Visible(), page == Page::copy);
    const bool last = page == Page::final || warning;
    EXPECT_EQ(form->btnNext->Caption(), last ? "Finish" : "&Next");
    EXPECT_EQ(form->btnNext->Enabled(), page != Page::copy);
    EXPECT_EQ(form->btnCancel->Enabled(), !last);
    if (page == Page::final) {
      EXPECT_TRUE(form->btnNext->Focused());
    }
    if (warning) {
      EXPECT_TRUE(form->btnDownLoad->Focused());
    }
  }

  void ExpectNothingRegistered() { EXPECT_FALSE(registry.KeyExists(HKEY_LOCAL_MACHINE, kPlugin)); }

  void ExpectInstalledFiles() {
    EXPECT_TRUE(files.Contents(kPlgn) == Payload('a', 461824));
    EXPECT_TRUE(files.Contents(kChm) == Payload('z', 11467));
  }

  FakeKernel clockAndTexts;
  FakeThreadKernel kernel;
  FakeFileSystem files;
  FakeResources resources;
  FakeRegistry registry;
  FakeShell shell;
  OsBinding bound;
  ScriptedBackend backend;
  TApplication app;
  TfrmInstall* form = nullptr;
};

class StageEngineTest : public ::testing::Test, protected World {};

// While it lives, every start of a thread fails as the system fails it when it has no
// thread to give.
class ThreadStartsFail {
 public:
  ThreadStartsFail() : saved_(threadsys::StartThread) {
    threadsys::StartThread = [](void (*)(void*), void*) -> threadsys::Thread* {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  }
  ~ThreadStartsFail() { threadsys::StartThread = saved_; }
  ThreadStartsFail(const ThreadStartsFail&) = delete;
  ThreadStartsFail& operator=(const ThreadStartsFail&) = delete;

 private:
  threadsys::Thread* (*saved_)(void (*)(void*), void*);
};

TEST_F(StageEngineTest, FormCreateShowsTheWelcomePageWithASuspendedWorker) {
  Open();
  EXPECT_EQ(form->FStage, stWelcome);
  EXPECT_FALSE(form->FInstalled);
  ExpectPage(Page::welcome);
  ASSERT_EQ(FileList->Count(), 2);
  ASSERT_NE(form->FOperations, nullptr);
  EXPECT_EQ(form->FOperations->FFiles.Count(), 2);
  EXPECT_EQ(form->FOperations->Priority(), tpNormal);
  EXPECT_FALSE(form->FOperations->Finished());
  EXPECT_TRUE(form->btnNext->CanFocus());
  EXPECT_TRUE(files.Calls().empty());
  EXPECT_TRUE(registry.Calls().empty());
}

TEST(StageEngine, HostMissingOrTooOldLeadsToTheWarningPage) {
  const struct {
    const char* what;
    std::function<void(World&)> arrange;
  } cases[] = {
      {"not installed", [](World&) {}},
      {"1.52", [](World& t) { t.RegisterHost(kHostDir, 1, 52); }},
      {"0.99", [](World& t) { t.RegisterHost(kHostDir, 0, 99); }},
      {"-1.60", [](World& t) { t.RegisterHost(kHostDir, -1, 60); }},
      {"VersionLo missing",
       [](World& t) {
         t.registry.SetString(HKEY_LOCAL_MACHINE, kUninstall, "SourceDirectory", kHostDir);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgram, "VersionHi", 3);
       }},
      {"SourceDirectory missing",
       [](World& t) {
         t.registry.CreateKey(HKEY_LOCAL_MACHINE, kUninstall);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgram, "VersionHi", 1);
         t.registry.SetDword(HKEY_LOCAL_MACHINE, kMainProgram, "VersionLo", 60);
       }},
      {"SourceDirectory empty", [](World& t) { t.RegisterHost("", 2, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World world;  // each case in a clean world of its own
    World* fresh = &world;
    c.arrange(*fresh);
    fresh->Open();
    fresh->Click(*fresh->form->btnNext);
    EXPECT_EQ(fresh->form->FStage, stFinal);
    fresh->ExpectPage(Page::warning);
    EXPECT_TRUE(fresh->WriteProbes().empty()) << "no write probe for a rejected host";
    EXPECT_TRUE(fresh->backend.boxes.empty());
    // Finish closes without a question; nothing was written.
    fresh->Click(*fresh->form->btnNext);
    EXPECT_EQ(fresh->backend.closes, 1);
    EXPECT_EQ(fresh->Questions(), 0);
    EXPECT_FALSE(fresh->WorkerTouchedFiles());
    fresh->ExpectNothingRegistered();
  }
}

TEST_F(StageEngineTest, AcceptedHostCopiesBothFilesAndRegistersOnFinish) {
  RegisterHost(kHostDir, 1, 53);
  registry.SetString(HKEY_LOCAL_MACHINE, kPlugin, "SourceFile3", "C:\\old\\file");
  Open();
  Click(*form->btnNext);
  EXPECT_EQ(form->FStage, stCopying);
  ExpectPage(Page::copy);
  EXPECT_EQ(form->FOperations->FTargetDir, kHostDir);
  ASSERT_TRUE(PumpUntilStage(stFinal)) << "the copy did not reach the final page";
  EXPECT_TRUE(form->FInstalled);
  ExpectPage(Page::final);
  EXPECT_EQ(form->gProgress->Progress(), 100);
  ExpectInstalledFiles();
  EXPECT_FALSE(registry.GetValue(HKEY_LOCAL_MACHINE, kPlugin, "pluginName")) << "before Finish";
  Click(*form->btnNext);
  EXPECT_EQ(backend.closes, 1);
  EXPECT_TRUE(backend.boxes.empty());
  std::vector<std::string> names;
  for (const auto& v : registry.Values(HKEY_LOCAL_MACHINE, kPlugin)) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"SourceFile3", "SourceFile1", "SourceFile2",
                                             "pluginName", "VersionPlgnHi", "VersionPlgnLo"}));
  EXPECT_EQ(registry.GetValue(HKEY_LOCAL_MACHINE, kPlugin, "SourceFile1")->bytes,
            kPlgn + std::string(1, '\0'));
}

TEST(StageEngine, AcceptedVersionsReachTheCopyPage) {
  const int versions[][2] = {{1, 53}, {1, 54}, {1, 100}, {2, 0}, {2, -5}, {7, 0}};
  for (const auto& v : versions) {
    SCOPED_TRACE(std::to_string(v[0]) + "." + std::to_string(v[1]));
    World world;
    world.RegisterHost(kHostDir, v[0], v[1]);
    world.Open();
    world.Click(*world.form->btnNext);
    EXPECT_EQ(world.form->FStage, stCopying);
    EXPECT_TRUE(world.PumpUntilStage(stFinal));
  }
}

TEST(StageEngine, WriteAccessRefusedShowsTheNoticeAndClosesWithoutAsking) {
  const struct {
    const char* what;
    std::function<void(World&)> arrange;
  } cases[] = {
      {"first target read-only", [](World& t) { t.files.AddFile(kPlgn, "old", true); }},
      {"directory closed to writing", [](World& t) { t.files.DenyAccess(kHostDir); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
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
    EXPECT_FALSE(w.form->FOperations->Finished()) << "the worker must never start";
    w.ExpectNothingRegistered();
  }
}

TEST_F(StageEngineTest, MissingFirstTargetIsCreatedEmptyByTheProbeThenCopied) {
  RegisterHost(kHostDir, 1, 53);
  Open();
  Click(*form->btnNext);
  std::vector<FileCall> probes = WriteProbes();
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].disposition, OPEN_EXISTING);
  EXPECT_EQ(probes[0].error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(probes[1].disposition, CREATE_ALWAYS);
  EXPECT_EQ(probes[1].share, 0u);
  EXPECT_TRUE(probes[1].ok);
  EXPECT_EQ(files.Calls(FileCall::CloseHandle).at(0).handle, probes[1].handle);
  ASSERT_TRUE(PumpUntilStage(stFinal));
  ExpectInstalledFiles();
}

TEST(StageEngine, ProbeFailuresOtherThanDenialAreLeftToTheWorker) {
  const struct {
    const char* what;
    std::string dir;
    std::function<void(World&)> arrange;
    std::uint32_t code;
  } cases[] = {
      {"install directory missing", "C:\\Program Files\\Gone", [](World&) {}, ERROR_PATH_NOT_FOUND},
      {"first target locked by another process", kHostDir,
       [](World& t) {
         t.files.AddFile(kPlgn, "old");
         t.files.LockByOtherProcess(kPlgn);
       },
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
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
  EXPECT_FALSE(form->FOperations->Finished());
  EXPECT_TRUE(files.Calls().empty());
  EXPECT_TRUE(registry.Calls().empty());
}

TEST(StageEngine, ClosingTheLastPagesAsksNothingAndRegistersNothing) {
  for (bool hostPresent : {true, false}) {
    SCOPED_TRACE(hostPresent ? "final page" : "warning page");
    World w;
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
  registry.SetDword(HKEY_LOCAL_MACHINE, kUninstall, "SourceDirectory", 5);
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
  registry.SetString(HKEY_LOCAL_MACHINE, kUninstall, "SourceDirectory", kHostDir);
  Click(*form->btnNext);
  EXPECT_EQ(form->FStage, stCopying);
  EXPECT_TRUE(PumpUntilStage(stFinal));
}

TEST(StageEngine, CopyEndingWhileTheQuestionIsOpenShowsTheFinalPageBehindIt) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    World w;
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
      EXPECT_TRUE(w.registry.KeyExists(HKEY_LOCAL_MACHINE, kPlugin));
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
      {"while the first file is written", FileCall::WriteFile, kPlgn, false},
      {"while the second file is created", FileCall::CreateFile, kChm, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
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
      EXPECT_TRUE(w.files.Contents(kPlgn) == Payload('a', 461824));
    else
      EXPECT_FALSE(w.files.Exists(kPlgn));
    EXPECT_EQ(w.files.OpenHandles(), 0);
    w.ExpectNothingRegistered();
  }
}

// The system has no thread to give when the form is made. The form reports it; Next on an
// accepted host reports that the copy cannot start and stays on the welcome page, with
// the target untouched; the user can still leave.
TEST(StageEngine, WithoutAWorkerThreadNextStaysOnTheWelcomePageAndTheWindowStillCloses) {
  ThreadStartsFail noThreads;
  World w;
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
    ASSERT_EQ(w.backend.boxes.size(), 1u + press);
    EXPECT_EQ(w.backend.boxes.back().text,
              "Setup cannot copy the files: the system could not start the thread that copies "
              "them.");
    EXPECT_EQ(w.backend.boxes.back().caption, "Install");
    EXPECT_EQ(w.backend.boxes.back().flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(w.form->FStage, stWelcome);
    w.ExpectPage(Page::welcome);
  }
  EXPECT_TRUE(w.WriteProbes().empty()) << "no probe for a copy that cannot start";
  EXPECT_FALSE(w.files.Exists(kPlgn));

  w.backend.Answer(IDYES);
  w.Click(*w.form->btnCancel);
  EXPECT_EQ(w.Questions(), 1);
  EXPECT_EQ(w.backend.closes, 1);
  w.ExpectNothingRegistered();
}

}  // namespace
