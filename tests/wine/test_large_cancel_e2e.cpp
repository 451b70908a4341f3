// Cancel during a copy: a setup with a 64 MiB first payload, stopped part-way by the user.
// The copy is held from its start and let on one piece at a time, so each test sees it at
// the point it needs however fast the disk.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"

using namespace driver;

namespace {

using expected::kPluginKey;

class LargeCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    hostDir = FreshHostDir();
    plgnTemp = TempOf(hostDir + "\\Tesselin.plgn");
    RegisterHost(hostDir, 1, 53);
  }

  // Starts the setup, takes it past Next with its copy held, and lets the copy on until its
  // first file is under way; then clicks Cancel and returns the question.
  HWND CancelDuringTheFirstFile(std::unique_ptr<HeldCopy>& copy) {
    window = WaitForWindow("Install");
    EXPECT_TRUE(window);
    if (!window) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
    next = FindChild(window, "&Next", "Button");
    HWND cancel = FindChild(window, "Cancel", "Button");
    EXPECT_TRUE(next && cancel);
    if (!next || !cancel) return nullptr;
    copy = std::make_unique<HeldCopy>(window, next);
    EXPECT_TRUE(copy->Holds()) << copy->Failure();
    if (!copy->Holds()) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return FindChild(window, expected::kCopyText) != nullptr; }));
    // Held before its first piece: the window is on the copy page and nothing is written.
    EXPECT_FALSE(FileExists(plgnTemp));
    EXPECT_LE(GaugePercent(window), 0);
    EXPECT_TRUE(copy->StepUntil([&] { return GaugePercent(window) > 0 && FileExists(plgnTemp); }))
        << "the copy did not get under way: " << copy->Failure();
    EXPECT_LT(GaugePercent(window), 50);
    Click(cancel);
    HWND box = WaitForMessageBox("Confirmation");
    EXPECT_TRUE(box) << "no question";
    if (!box) return nullptr;
    // The copy goes on behind the question.
    const int before = GaugePercent(window);
    EXPECT_TRUE(copy->StepUntil([&] { return GaugePercent(window) > before; }))
        << "the gauge stood still behind the question: " << copy->Failure();
    EXPECT_LT(GaugePercent(window), 50);
    return box;
  }

  // Answers the question Yes; the copy is let go once the answer has been taken, and the
  // setup must end without finishing it.
  void AnswerYes(Process& setup, HWND box, HeldCopy& copy) {
    Answer(box, IDYES);
    ASSERT_TRUE(WaitGone(box)) << "the question stayed";
    copy.Release();
    ASSERT_TRUE(setup.WaitExit(kExitDeadline)) << "the setup did not end after Yes";
  }

  std::string hostDir;
  std::string plgnTemp;  // where the first file is written until it is whole
  HWND window = nullptr, next = nullptr;
};

TEST_F(LargeCopy, CancelAnsweredYesStopsTheCopyAndRemovesTheUnfinishedFile) {
  Process setup(SetupExePath());
  std::unique_ptr<HeldCopy> copy;
  HWND box = CancelDuringTheFirstFile(copy);
  ASSERT_TRUE(box);
  AnswerYes(setup, box, *copy);
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn")) << "the unfinished file was put in place";
  EXPECT_FALSE(FileExists(plgnTemp)) << "the unfinished file was left";
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.chm"));
  EXPECT_FALSE(FileExists(TempOf(hostDir + "\\Tesselin.chm")));
  EXPECT_FALSE(KeyExists(kPluginKey));
}

// A reinstall cancelled during the first file keeps the earlier install's files whole.
TEST_F(LargeCopy, CancelledReinstallKeepsTheEarlierFiles) {
  ASSERT_TRUE(WriteFileBytes(hostDir + "\\Tesselin.plgn", "the plugin of the earlier install"));
  ASSERT_TRUE(WriteFileBytes(hostDir + "\\Tesselin.chm", "its help"));
  Process setup(SetupExePath());
  std::unique_ptr<HeldCopy> copy;
  HWND box = CancelDuringTheFirstFile(copy);
  ASSERT_TRUE(box);
  AnswerYes(setup, box, *copy);
  std::string plgn, chm;
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.plgn", &plgn)) << "the earlier plugin is gone";
  EXPECT_EQ(plgn, "the plugin of the earlier install");
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.chm", &chm));
  EXPECT_EQ(chm, "its help");
  EXPECT_FALSE(FileExists(plgnTemp)) << "the unfinished file was left";
  EXPECT_FALSE(KeyExists(kPluginKey));
}

TEST_F(LargeCopy, CancelAnsweredNoLetsTheCopyFinish) {
  Process setup(SetupExePath());
  std::unique_ptr<HeldCopy> copy;
  HWND box = CancelDuringTheFirstFile(copy);
  ASSERT_TRUE(box);
  Answer(box, IDNO);
  ASSERT_TRUE(WaitGone(box));
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn")) << "the first file was in place early";
  copy->Release();
  ASSERT_TRUE(WaitUntil([&] { return Text(next) == "Finish"; }, 60000));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.plgn", &bytes));
  EXPECT_EQ(bytes.size(), 64u * 1024 * 1024);
  EXPECT_FALSE(FileExists(plgnTemp));
  Click(next);
  ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  EXPECT_TRUE(ReadValue(kPluginKey, "pluginName").exists);
}

}  // namespace
