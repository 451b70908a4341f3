// The program entry's roads with the real setup exe in this Wine prefix: the direct run
// (the probe in Program Files succeeds) and the hand-off to a second stage (a leftover
// probe directory makes every probe fail).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/driver.h"
#include "support/held_launches.h"

using namespace driver;

namespace {

// Closes the wizard as the close box does and says yes to the question whether to quit;
// true when the wizard's process has ended within the deadline.
bool CloseWizard(HWND window, const WindowOwner& owner) {
  Close(window);
  return WaitUntil(
      [&] {
        for (HWND box : TopLevelWindows("Confirmation", "#32770"))
          if (IsWindowVisible(box)) Answer(box, IDYES);
        return owner.Ended(0);
      },
      kExitDeadline);
}

class LauncherTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveDirectoryA(ProbeDir().c_str()); }
};

TEST_F(LauncherTest, ADirectRunRemovesItsProbeAndTouchesNoMarker) {
  RemoveDirectoryA(ProbeDir().c_str());
  ASSERT_TRUE(DirExists(ProgramFilesDir())) << ProgramFilesDir();

  Process setup(SetupExePath());
  ASSERT_NE(setup.Id(), 0u) << "cannot start " << SetupExePath();
  HWND window = WaitForWindow("Install");
  ASSERT_NE(window, nullptr) << "no window titled \"Install\"";
  WindowOwner owner(window);
  EXPECT_EQ(owner.Id(), setup.Id()) << "the wizard runs in the started copy itself";
  EXPECT_FALSE(DirExists(ProbeDir()));
  EXPECT_FALSE(MarkerExists("PLUGINSETUP"));
  EXPECT_FALSE(MarkerExists("SETUPPLUGIN"));
  EXPECT_EQ(VisibleWizards().size(), 1u);

  EXPECT_TRUE(CloseWizard(window, owner));
  EXPECT_TRUE(setup.WaitExit(kExitDeadline));
  EXPECT_EQ(CountProcesses(SetupExeName()), 0);
  EXPECT_FALSE(DirExists(ProbeDir()));
}

TEST_F(LauncherTest, ALeftoverProbeHandsTheWizardToASecondStage) {
  ASSERT_TRUE(CreateDirectoryA(ProbeDir().c_str(), nullptr) || DirExists(ProbeDir()));

  HeldLaunches launches;
  const int first = launches.Start(SetupExePath());
  ASSERT_GE(first, 0) << "cannot start " << SetupExePath() << ": error " << GetLastError();
  HWND window = WaitForWindow("Install", "", kRelaunchedWizardDeadline);
  ASSERT_NE(window, nullptr) << "no window titled \"Install\"";
  WindowOwner second(window);
  EXPECT_NE(second.Id(), launches.Id(first)) << "the relaunched copy runs the wizard";
  EXPECT_TRUE(MarkerExists("SETUPPLUGIN")) << "held by the second stage while it runs";

  // Let go with the wizard up, the first copy finds it at its next look and ends, and no
  // other window shows up meanwhile.
  launches.Release();
  std::size_t mostWizards = 0;
  EXPECT_TRUE(WaitUntil(
      [&] {
        mostWizards = std::max(mostWizards, VisibleWizards().size());
        return launches.Ended(first);
      },
      kExitDeadline));
  EXPECT_LE(launches.Pauses(first), 1) << "the launcher looked on after the wizard was up";
  EXPECT_EQ(launches.Failure(), "");
  EXPECT_EQ(mostWizards, 1u);
  EXPECT_FALSE(MarkerExists("PLUGINSETUP")) << "released by both copies";
  EXPECT_TRUE(MarkerExists("SETUPPLUGIN"));
  EXPECT_EQ(VisibleWizards().size(), 1u);
  EXPECT_EQ(CountProcesses(SetupExeName()), 1);

  EXPECT_TRUE(CloseWizard(window, second));
  EXPECT_TRUE(WaitUntil([] { return CountProcesses(SetupExeName()) == 0; }, kExitDeadline))
      << "a copy of the program is still running";
  EXPECT_FALSE(MarkerExists("SETUPPLUGIN"));
  EXPECT_TRUE(DirExists(ProbeDir())) << "a leftover the program did not create stays";
}

}  // namespace
