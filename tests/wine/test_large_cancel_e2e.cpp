// Cancel during a copy: a setup with a 64 MiB first payload, stopped half-way by the user.
#include <gtest/gtest.h>

#include "shared/registration.h"
#include "support/driver.h"

using namespace driver;

namespace {

using expected::kPluginKey;

class LargeCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    hostDir = FreshHostDir();
    RegisterHost(hostDir, 1, 53);
  }
  // Next, then Cancel half-way through the first file, answered Yes; the copy goes on
  // while the question is open.
  void CancelHalfWay() {
    Process setup(SetupExePath());
    HWND window = WaitForWindow("Install");
    ASSERT_TRUE(window);
    HWND next = FindChild(window, "&Next", "Button");
    HWND cancel = FindChild(window, "Cancel", "Button");
    ASSERT_TRUE(next && cancel);
    Click(next);
    // Catch the copy under way, then ask to quit.
    ASSERT_TRUE(WaitUntil(
        [&] {
          int p = GaugePercent(window);
          return p > 0 && p < 50;
        },
        30000))
        << "the gauge never showed the copy under way";
    Click(cancel);
    HWND box = WaitForMessageBox("Confirmation");
    ASSERT_TRUE(box);
    const int before = GaugePercent(window);
    EXPECT_TRUE(WaitUntil([&] { return GaugePercent(window) > before; }, 10000))
        << "the gauge stood still behind the question";
    Answer(box, IDYES);
    ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  }

  std::string hostDir;
};

TEST_F(LargeCopy, CancelAnsweredYesStopsTheCopyAndRemovesTheUnfinishedFile) {
  CancelHalfWay();
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn")) << "the unfinished file was left";
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn.tmp")) << "the unfinished file was left";
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.chm"));
  EXPECT_FALSE(KeyExists(kPluginKey));
}

// A reinstall cancelled during the first file keeps the earlier install's files whole.
TEST_F(LargeCopy, CancelledReinstallKeepsTheEarlierFiles) {
  ASSERT_TRUE(WriteFileBytes(hostDir + "\\Tesselin.plgn", "the plugin of the earlier install"));
  ASSERT_TRUE(WriteFileBytes(hostDir + "\\Tesselin.chm", "its help"));
  CancelHalfWay();
  std::string plgn, chm;
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.plgn", &plgn)) << "the earlier plugin is gone";
  EXPECT_EQ(plgn, "the plugin of the earlier install");
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.chm", &chm));
  EXPECT_EQ(chm, "its help");
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn.tmp")) << "the unfinished file was left";
  EXPECT_FALSE(KeyExists(kPluginKey));
}

TEST_F(LargeCopy, CancelAnsweredNoLetsTheCopyFinish) {
  Process setup(SetupExePath());
  HWND window = WaitForWindow("Install");
  ASSERT_TRUE(window);
  HWND next = FindChild(window, "&Next", "Button");
  HWND cancel = FindChild(window, "Cancel", "Button");
  Click(next);
  ASSERT_TRUE(WaitUntil(
      [&] {
        int p = GaugePercent(window);
        return p > 0 && p < 50;
      },
      30000));
  Click(cancel);
  HWND box = WaitForMessageBox("Confirmation");
  ASSERT_TRUE(box);
  Answer(box, IDNO);
  ASSERT_TRUE(WaitUntil([&] { return Text(next) == "Finish"; }, 60000));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.plgn", &bytes));
  EXPECT_EQ(bytes.size(), 64u * 1024 * 1024);
  Click(next);
  ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  EXPECT_TRUE(ReadValue(kPluginKey, "pluginName").exists);
}

}  // namespace
