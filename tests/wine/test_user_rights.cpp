// The road most end users take, with real refusals: this program and the setup run as an
// ordinary account that may not write in the Program Files folder (the harness's run-user
// ground). The first copy's probe is refused, it relaunches itself with "runas" (Wine runs
// the copy under the same account, with no prompt), and that copy, refused too, runs the
// wizard as the second stage. Whether the host's folder can be written decides the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/expect_registration.h"
#include "support/held_launches.h"

using namespace driver;

namespace {

using expected::kPluginKey;
using expected::kUninstallKey;
const char kNotice[] = "Please launch the setup program with administrator's rights.";

std::string WritableHost() { return ProgramFilesDir() + "\\Fennick"; }
std::string ReadOnlyHost() { return ProgramFilesDir() + "\\Fennick (read-only)"; }

// The first copy started as a user starts it, and the wizard that its relaunch shows. The
// first copy's launcher is held at its pauses until that wizard is up, and let go then.
struct Launch {
  Launch() : first(launches.Start(SetupExePath())) {
    window = WaitForWindow("Install", "", kRelaunchedWizardDeadline);
    launches.Release();
    if (!window) return;
    second = std::make_unique<WindowOwner>(window);
    next = FindChild(window, "&Next", "Button");
  }
  bool LauncherEnded(DWORD ms) const { return launches.Ended(first, ms); }
  HeldLaunches launches;
  int first;
  HWND window = nullptr;
  HWND next = nullptr;
  std::unique_ptr<WindowOwner> second;
};

void RemoveFile(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

class OrdinaryAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteTree("Software\\Torvane");
    DeleteTree(kUninstallKey);
    for (const std::string& dir : {WritableHost(), ReadOnlyHost()})
      for (const char* name : {"\\Tesselin.plgn", "\\Tesselin.chm"}) RemoveFile(dir + name);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return CountProcesses(SetupExeName()) == 0; }, kExitDeadline))
        << "a copy of the setup is still running";
  }

  void ExpectNoMarkersNorProbeLeft() {
    EXPECT_FALSE(MarkerExists("PLUGINSETUP"));
    EXPECT_FALSE(MarkerExists("SETUPPLUGIN"));
    EXPECT_FALSE(DirExists(ProbeDir())) << "the refused probe left its directory";
  }
};

// Without this ground the other tests would prove nothing.
TEST_F(OrdinaryAccountTest, TheAccountMayNotWriteInProgramFilesButInTheWritableHost) {
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA(ProbeDir().c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  const std::string locked = ReadOnlyHost() + "\\Tesselin.plgn";
  HANDLE h = CreateFileA(locked.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  const std::string open = WritableHost() + "\\Tesselin.plgn";
  h = CreateFileA(open.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  RemoveFile(open);
}

// Wine keeps no access rights on registry keys: an ordinary account writes below
// HKEY_LOCAL_MACHINE as freely as an administrator, so a refused registration can only be
// shown with the native fakes. Should a Wine refuse it one day, this fails and says so.
TEST_F(OrdinaryAccountTest, WineLetsTheAccountWriteBelowLocalMachine) {
  SetString(kPluginKey, "pluginName", "probe");
  EXPECT_TRUE(ReadValue(kPluginKey, "pluginName").exists);
  DeleteTree("Software\\Torvane");
}

TEST_F(OrdinaryAccountTest, TheRelaunchedCopyRunsTheOnlyWizardAndInstalls) {
  RegisterHost(WritableHost(), 1, 53);
  Launch run;
  ASSERT_GE(run.first, 0) << "cannot start " << SetupExePath();
  ASSERT_TRUE(run.window) << "no \"Install\" window";
  EXPECT_NE(run.second->Id(), run.launches.Id(run.first)) << "the relaunched copy runs the wizard";
  EXPECT_TRUE(MarkerExists("SETUPPLUGIN")) << "held by the second stage while it runs";

  std::size_t mostWizards = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        mostWizards = std::max(mostWizards, VisibleWizards().size());
        return run.LauncherEnded(0);
      },
      kExitDeadline))
      << "the launcher did not end";
  EXPECT_LE(run.launches.Pauses(run.first), 1)
      << "the launcher waited on instead of finding the second stage";
  EXPECT_EQ(run.launches.Failure(), "");
  EXPECT_EQ(mostWizards, 1u);
  EXPECT_FALSE(MarkerExists("PLUGINSETUP")) << "the launcher has ended";

  ASSERT_TRUE(run.next);
  Click(run.next);
  ASSERT_TRUE(WaitUntil([&] { return FindChild(run.window, expected::kFinalText) != nullptr; }))
      << "the final page did not show";
  ASSERT_TRUE(WaitUntil([&] { return Text(run.next) == "Finish"; }));
  Click(run.next);
  ASSERT_TRUE(run.second->Ended(kExitDeadline)) << "the wizard did not end after Finish";

  ExpectInstalled(WritableHost());
  ExpectNoMarkersNorProbeLeft();
}

// After Next the write probe is refused: the notice under the application's title, then the
// window closes without asking anything, with nothing copied and nothing registered.
struct RefusedTarget {
  const char* name;
  std::string (*hostDir)();
  bool readOnlyPlugin;  // a Tesselin.plgn already there, read-only
};

class RefusedTargetTest : public OrdinaryAccountTest,
                          public ::testing::WithParamInterface<RefusedTarget> {};

TEST_P(RefusedTargetTest, ShowsTheAdministratorNoticeAndClosesWithoutAQuestion) {
  const std::string host = GetParam().hostDir();
  const std::string plgn = host + "\\Tesselin.plgn";
  const std::string before = "an earlier version";
  if (GetParam().readOnlyPlugin) {
    HANDLE h = CreateFileA(plgn.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, before.data(), static_cast<DWORD>(before.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesA(plgn.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  RegisterHost(host, 1, 53);
  Launch run;
  ASSERT_TRUE(run.window && run.next) << "no \"Install\" window";
  Click(run.next);

  HWND box = WaitForMessageBox("Install");
  ASSERT_NE(box, nullptr) << "no administrator notice";
  MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, kNotice);
  EXPECT_TRUE(info.hasOk);
  EXPECT_FALSE(info.hasYes || info.hasNo);
  Answer(box, IDOK);
  EXPECT_TRUE(run.second->Ended(kExitDeadline)) << "the window did not close";
  EXPECT_TRUE(TopLevelWindows("Confirmation", "#32770").empty()) << "asked a question";

  EXPECT_FALSE(FileExists(host + "\\Tesselin.chm"));
  EXPECT_FALSE(KeyExists(kPluginKey));
  if (GetParam().readOnlyPlugin) {
    std::string after;
    EXPECT_TRUE(ReadFileBytes(plgn, &after));
    EXPECT_EQ(after, before) << "the read-only file was changed";
  } else {
    EXPECT_FALSE(FileExists(plgn));
  }
  EXPECT_TRUE(run.LauncherEnded(kExitDeadline));
  ExpectNoMarkersNorProbeLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedTargetTest,
    ::testing::Values(RefusedTarget{"HostFolderReadOnly", &ReadOnlyHost, false},
                      RefusedTarget{"PluginFileReadOnly", &WritableHost, true}),
    [](const ::testing::TestParamInfo<RefusedTarget>& info) { return info.param.name; });

}  // namespace
