// One install at a time: the lock that a setup takes on Next, after the host check and
// before it probes or writes anything, met by other setups of this plugin as processes of
// one machine (one table of mutex names), some of other accounts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "install_world.h"
#include "shared/page_texts.h"

namespace {

class InstallLockTest : public ::testing::Test, protected InstallWorld {
 protected:
  InstallLockTest() { RegisterHost(kHostDir, 1, 53); }

  // Next while another setup installs: the one box, and this setup stays as it was.
  void ExpectRefused() {
    ASSERT_EQ(backend.boxes.size(), 1u);
    EXPECT_EQ(backend.boxes[0].text, expected::kInstallLockHeldText);
    EXPECT_EQ(backend.boxes[0].caption, "Install");
    EXPECT_EQ(backend.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(form->FStage, stWelcome);
    ExpectPage(Page::welcome);
    EXPECT_TRUE(form->btnNext->Enabled());
    EXPECT_EQ(backend.closes, 0);
    EXPECT_TRUE(files.Calls(FileCall::CreateFile).empty()) << "not a byte, not even a probe";
    EXPECT_EQ(WorkerStarts(), 0) << "the worker must never start";
    EXPECT_EQ(mutexes.OpenHandles(), 0) << "a refused setup keeps no lock alive";
  }

  void ExpectInstalls() {
    backend.boxes.clear();
    Click(*form->btnNext);
    EXPECT_TRUE(backend.boxes.empty());
    ASSERT_TRUE(PumpUntilStage(stFinal));
    ExpectInstalledFiles();
    Click(*form->btnNext);
    EXPECT_TRUE(registry.KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
    EXPECT_TRUE(mutexTable.Owned(kLocalLock)) << "held through the registration";
  }
};

TEST_F(InstallLockTest, TakenOnNextAndHeldUntilTheProcessEnds) {
  Open();
  Click(*form->btnNext);
  EXPECT_EQ(form->FStage, stCopying);
  EXPECT_TRUE(mutexTable.Owned(kLocalLock));
  EXPECT_TRUE(mutexTable.Owned(kGlobalLock));
  ASSERT_TRUE(PumpUntilStage(stFinal));
  Click(*form->btnNext);  // Finish: registers, closes the window
  EXPECT_TRUE(registry.KeyExists(HKEY_LOCAL_MACHINE, kPluginKey));
  EXPECT_TRUE(mutexTable.Owned(kLocalLock) && mutexTable.Owned(kGlobalLock));
  // Another setup that meets it now is refused; the process's end frees it.
  OtherSetup later(mutexTable);
  EXPECT_FALSE(later.Take(kLocalLock));
  mutexes.ExitProcess();
  EXPECT_TRUE(later.Take(kLocalLock));
}

TEST(InstallLock, ASetupThatFindsItHeldSaysSoWritesNothingAndInstallsOnceItIsFree) {
  const struct {
    const char* what;
    std::string name;
    std::string account;
  } holders[] = {
      {"a setup of this session", kLocalLock, "user"},
      {"a setup of this session with other rights", kLocalLock, "administrators"},
      {"a setup of another session", kGlobalLock, "user"},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    auto other = std::make_unique<OtherSetup>(w.mutexTable, h.account);
    ASSERT_TRUE(other->Take(h.name));
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.backend.boxes.size(), 1u);
    EXPECT_EQ(w.backend.boxes[0].text, expected::kInstallLockHeldText);
    EXPECT_EQ(w.form->FStage, stWelcome);
    EXPECT_TRUE(w.form->btnNext->Enabled());
    EXPECT_TRUE(w.files.Calls(FileCall::CreateFile).empty());
    EXPECT_EQ(w.mutexes.OpenHandles(), 0);

    other.reset();  // that setup ends
    w.backend.boxes.clear();
    w.Click(*w.form->btnNext);
    EXPECT_TRUE(w.backend.boxes.empty());
    ASSERT_TRUE(w.PumpUntilStage(stFinal));
    w.ExpectInstalledFiles();
  }
}

TEST_F(InstallLockTest, RefusedWhileAnotherSetupInstallsThenInstallsWhenItHasReleasedIt) {
  OtherSetup other(mutexTable);
  ASSERT_TRUE(other.Take(kLocalLock));
  Open();
  Click(*form->btnNext);
  ExpectRefused();
  Click(*form->btnNext);  // asked again, still held
  EXPECT_EQ(backend.boxes.size(), 2u);
  EXPECT_TRUE(files.Calls(FileCall::CreateFile).empty());

  ASSERT_TRUE(other.mutexes.ReleaseMutex(other.handle));  // it ended its install
  ExpectInstalls();
}

// A setup killed while it held the lock leaves it abandoned (a refused setup may have a
// handle open at that moment, keeping the name): the next one takes it and installs.
TEST_F(InstallLockTest, ALockAbandonedByAKilledSetupIsTaken) {
  OtherSetup killed(mutexTable);
  ASSERT_TRUE(killed.Take(kLocalLock));
  OtherSetup looking(mutexTable);
  looking.handle = looking.mutexes.CreateMutexA(kLocalLock);
  killed.mutexes.ExitProcess();
  ASSERT_TRUE(mutexTable.Exists(kLocalLock));
  Open();
  ExpectInstalls();
}

// A lock given back is free at once, for a setup that has its names open meanwhile too
// (made, about to wait): such a handle keeps a name alive after this setup's own is
// closed, and a mutex closed without being released stays its owner's until that process
// ends, then it is abandoned. Either way that setup takes it as released.
TEST_F(InstallLockTest, GivenBackItIsReleasedForASetupThatHasItsNamesOpen) {
  for (const bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "this setup has ended since" : "this setup lives on");
    TInstallLock lock;
    std::uint32_t code = 0;
    ASSERT_EQ(lock.Take(code), TInstallLock::ltTaken);
    OtherSetup next(mutexTable);
    const Handle names[] = {next.mutexes.CreateMutexA(kLocalLock),
                            next.mutexes.CreateMutexA(kGlobalLock)};
    lock.Release();
    EXPECT_FALSE(lock.Taken());
    EXPECT_EQ(mutexes.OpenHandles(), 0);
    if (ended) mutexes.ExitProcess();
    for (const Handle name : names)
      EXPECT_EQ(next.mutexes.WaitForSingleObject(name, 0), WAIT_OBJECT_0)
          << "not released: " << (ended ? "abandoned" : "still owned");
  }
}

// The machine-wide name of another account that this one may not open: anyone may have
// made it, so it takes nobody's right to install; the session's lock still holds.
TEST_F(InstallLockTest, AMachineWideNameClosedToThisAccountDoesNotStopTheInstall) {
  OtherSetup elsewhere(mutexTable, "another account");
  ASSERT_TRUE(elsewhere.Take(kGlobalLock));
  Open();
  ExpectInstalls();
  EXPECT_EQ(mutexTable.HandleCount(kGlobalLock), 1) << "that name stays the other account's alone";
}

TEST(InstallLock, ALockThatCannotBeAskedIsReportedOnceAndNothingIsWritten) {
  const std::string prefix =
      "Setup cannot make sure that no other setup program of \"Tesselin converter V2.0\" is "
      "installing it at the same time, so it has installed nothing. ";
  const struct {
    PlannedFault fault;
    std::string text;
  } cases[] = {
      {{Call::CreateMutex, 1, Fault::Refuse, 8}, SystemTexts().at(8)},
      {{Call::CreateMutex, 2, Fault::Refuse, 8}, SystemTexts().at(8)},
      {{Call::WaitMutex, 1, Fault::Refuse, 6}, "Unknown error (code 6)."},
      {{Call::CreateMutex, 1, Fault::Refuse, 0}, "Unknown error (code 0)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FaultsName({c.fault}));
    InstallWorld w;
    w.RegisterHost(kHostDir, 1, 53);
    w.plan.Add(c.fault);
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.backend.boxes.size(), 1u);
    EXPECT_EQ(w.backend.boxes[0].text, prefix + c.text);
    EXPECT_EQ(w.backend.boxes[0].caption, "Install");
    EXPECT_EQ(w.backend.boxes[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(w.form->FStage, stWelcome);
    EXPECT_TRUE(w.files.Calls(FileCall::CreateFile).empty());
    EXPECT_EQ(w.mutexes.OpenHandles(), 0) << "nothing kept of a lock not taken";
    // The fault was one call: the next Next takes the lock and installs.
    w.backend.boxes.clear();
    w.Click(*w.form->btnNext);
    EXPECT_TRUE(w.backend.boxes.empty());
    ASSERT_TRUE(w.PumpUntilStage(stFinal));
  }
}

// Nothing to install, nothing to lock: the host check comes first.
TEST_F(InstallLockTest, AHostMissingOrTooOldTakesNoLock) {
  RegisterHost(kHostDir, 1, 52);
  Open();
  Click(*form->btnNext);
  ExpectPage(Page::warning);
  EXPECT_TRUE(mutexes.Calls().empty());
}

}  // namespace
