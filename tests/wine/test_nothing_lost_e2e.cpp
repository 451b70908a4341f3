// The unhappy roads of the real setup exe leave the host's folder as they found it: a copy
// of the setup with one damaged payload byte installs nothing and says so; a fresh install
// whose copy fails leaves no empty file behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"

using namespace driver;

namespace {

using expected::kPluginKey;
// An earlier version's registration, as far as this test needs it.
const char* const kNameValue = expected::kRegisteredNames[2];
const char kEarlierName[] = "Tesselin converter V1.9";

std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, &bytes) ? bytes : std::string("(absent)");
}

// A copy of the setup exe with one bit of FILE1's data flipped, as a broken download
// would leave it; its path, or "" when FILE1 cannot be found in it.
std::string DamagedSetup() {
  std::string exe;
  if (!ReadFileBytes(SetupExePath(), &exe)) return "";
  const std::string payload = OwnResource("FILE1");
  if (payload.size() < 8192) return "";
  // A stretch from the middle of the payload, found once in the exe: its data.
  const std::string probe = payload.substr(payload.size() / 2, 4096);
  const std::size_t at = exe.find(probe);
  if (at == std::string::npos || exe.find(probe, at + 1) != std::string::npos) return "";
  exe[at + 100] = static_cast<char>(exe[at + 100] ^ 0x04);
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string path =
      std::string(temp) + "TesselinSetupDamaged" + std::to_string(GetCurrentProcessId()) + ".exe";
  return WriteFileBytes(path, exe) ? path : "";
}

class NothingLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostDir = FreshHostDir();
    RegisterHost(hostDir, 1, 53);
  }

  // Starts EXE, presses Next on its welcome page, reads the one box that follows and
  // answers it, then waits for the setup to end.
  MessageBoxInfo RunUntilTheBox(const std::string& exe, const char* caption) {
    Process setup(exe);
    MessageBoxInfo info;
    HWND window = WaitForWindow("Install");
    EXPECT_TRUE(window) << "no wizard";
    if (!window) return info;
    EXPECT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
    Click(FindChild(window, "&Next", "Button"));
    HWND box = WaitForMessageBox(caption);
    EXPECT_TRUE(box) << "no box titled \"" << caption << "\"";
    if (!box) return info;
    info = ReadMessageBox(box);
    Answer(box, IDOK);
    EXPECT_TRUE(setup.WaitExit(kExitDeadline)) << "the setup did not end after the failed copy";
    return info;
  }

  std::string hostDir;
};

TEST_F(NothingLostTest, ADamagedSetupInstallsNothingAndSaysSo) {
  const std::string damaged = DamagedSetup();
  ASSERT_FALSE(damaged.empty()) << "could not make a damaged copy of " << SetupExePath();
  const struct {
    const char* name;
    bool earlier;
  } cases[] = {{"over an empty folder", false}, {"over an earlier install", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string plgn = hostDir + "\\Tesselin.plgn", chm = hostDir + "\\Tesselin.chm";
    if (c.earlier) {
      ASSERT_TRUE(WriteFileBytes(plgn, "the plugin of the earlier install"));
      ASSERT_TRUE(WriteFileBytes(chm, "its help"));
      SetString(kPluginKey, kNameValue, kEarlierName);
    }
    const MessageBoxInfo box = RunUntilTheBox(damaged, expected::kSetupDamagedCaption);
    EXPECT_EQ(box.text, expected::kSetupDamagedText);
    EXPECT_TRUE(box.hasOk);
    EXPECT_EQ(Contents(plgn), c.earlier ? "the plugin of the earlier install" : "(absent)");
    EXPECT_EQ(Contents(chm), c.earlier ? "its help" : "(absent)");
    EXPECT_FALSE(FileExists(TempOf(plgn)));
    EXPECT_FALSE(FileExists(TempOf(chm)));
    if (c.earlier) {
      EXPECT_EQ(ValueNames(kPluginKey), std::vector<std::string>{kNameValue})
          << "the earlier registration changed";
      EXPECT_EQ(ReadValue(kPluginKey, kNameValue).data, expected::SzBytes(kEarlierName));
    } else {
      EXPECT_FALSE(KeyExists(kPluginKey));
    }
  }
  DeleteFileA(damaged.c_str());
}

// The write probe makes the first target to learn whether it may; a copy that then fails
// before that file is in place leaves no empty one behind.
TEST_F(NothingLostTest, AFreshInstallWhoseCopyFailsLeavesNoEmptyFile) {
  // A directory where the first file's temporary copy would go: the copy cannot create it.
  const std::string blocker = TempOf(hostDir + "\\Tesselin.plgn");
  ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), nullptr));
  const MessageBoxInfo box = RunUntilTheBox(SetupExePath(), "CREATE FILE: Error ");
  EXPECT_EQ(box.text, SystemText(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn")) << "the probe's empty file was left";
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.chm"));
  EXPECT_FALSE(KeyExists(kPluginKey));
  RemoveDirectoryA(blocker.c_str());
}

// A temporary file that a killed run left behind is written over and put in place.
TEST_F(NothingLostTest, AStrayTemporaryFileIsWrittenOverByTheNextRun) {
  ASSERT_TRUE(WriteFileBytes(TempOf(hostDir + "\\Tesselin.plgn"), std::string(300000, 'k')));
  Process setup(SetupExePath());
  HWND window = WaitForWindow("Install");
  ASSERT_TRUE(window);
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
  Click(FindChild(window, "&Next", "Button"));
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }))
      << "the final page did not show";
  Click(FindChild(window, "Finish", "Button"));
  ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  EXPECT_TRUE(Contents(hostDir + "\\Tesselin.plgn") == OwnResource("FILE1"));
  EXPECT_TRUE(Contents(hostDir + "\\Tesselin.chm") == OwnResource("FILE2"));
  EXPECT_FALSE(FileExists(TempOf(hostDir + "\\Tesselin.plgn")));
}

// Another program (a virus scanner, an indexer) opens the earlier plugin while the new one
// is written, reading it, sharing reading and writing but not deletion: the rename over it
// is refused while it holds it.
class HeldTarget : public NothingLostTest {
 protected:
  void SetUp() override {
    NothingLostTest::SetUp();
    plgn = hostDir + "\\Tesselin.plgn";
    chm = hostDir + "\\Tesselin.chm";
    ASSERT_TRUE(WriteFileBytes(plgn, "the plugin of the earlier install"));
    ASSERT_TRUE(WriteFileBytes(chm, "its help"));
    SetString(kPluginKey, kNameValue, kEarlierName);
  }
  void TearDown() override {
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
  }

  // Takes the setup past Next with its copy held, lets it write the first file's first
  // piece (past the check of the target), and opens the earlier plugin as the scanner does.
  void HoldTheTargetDuringTheCopy(std::unique_ptr<HeldCopy>& copy) {
    window = WaitForWindow("Install");
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
    copy = std::make_unique<HeldCopy>(window, FindChild(window, "&Next", "Button"));
    ASSERT_TRUE(copy->Holds()) << copy->Failure();
    ASSERT_TRUE(copy->StepUntil([&] { return FileExists(TempOf(plgn)); }))
        << "the copy did not get under way: " << copy->Failure();
    holder = CreateFileA(plgn.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  }

  void ExpectTheEarlierInstall() {
    EXPECT_EQ(Contents(plgn), "the plugin of the earlier install");
    EXPECT_EQ(Contents(chm), "its help");
    EXPECT_FALSE(FileExists(TempOf(plgn)));
    EXPECT_FALSE(FileExists(TempOf(chm)));
    EXPECT_EQ(ValueNames(kPluginKey), std::vector<std::string>{kNameValue})
        << "the earlier registration changed";
  }

  std::string plgn, chm;
  HWND window = nullptr;
  HANDLE holder = INVALID_HANDLE_VALUE;
};

// It lets go while the setup waits to try the rename again: the install completes.
TEST_F(HeldTarget, LetGoWhileTheRenameWaitsTheInstallCompletes) {
  Process setup(SetupExePath());
  std::unique_ptr<HeldCopy> copy;
  HoldTheTargetDuringTheCopy(copy);
  if (HasFatalFailure()) return;
  // The worker is stopped, after a step, with the refusal of a rename as its last error:
  // the new file is whole and was refused its name at least once.
  ASSERT_TRUE(copy->StepUntil([&] {
    const DWORD last = copy->WorkerLastError();
    return last == ERROR_ACCESS_DENIED || last == ERROR_SHARING_VIOLATION;
  })) << "no rename was refused: "
      << copy->Failure();
  // Held open by the setup, sharing nothing but deletion: its size is all it shows.
  WIN32_FILE_ATTRIBUTE_DATA temp = {};
  ASSERT_TRUE(GetFileAttributesExA(TempOf(plgn).c_str(), GetFileExInfoStandard, &temp));
  EXPECT_EQ(temp.nFileSizeLow, OwnResource("FILE1").size()) << "refused before it was whole";
  EXPECT_EQ(Contents(plgn), "the plugin of the earlier install");
  CloseHandle(holder);
  holder = INVALID_HANDLE_VALUE;
  copy->Release();

  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }))
      << "the final page did not show";
  Click(FindChild(window, "Finish", "Button"));
  ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  EXPECT_TRUE(Contents(plgn) == OwnResource("FILE1"));
  EXPECT_TRUE(Contents(chm) == OwnResource("FILE2"));
  EXPECT_FALSE(FileExists(TempOf(plgn)));
  EXPECT_FALSE(FileExists(TempOf(chm)));
  EXPECT_EQ(ValueNames(kPluginKey).size(), 5u) << "not registered";
}

// It holds the file through every try: one box, and the earlier install stays whole.
TEST_F(HeldTarget, HeldThroughoutOneBoxAndTheEarlierFilesStay) {
  Process setup(SetupExePath());
  std::unique_ptr<HeldCopy> copy;
  HoldTheTargetDuringTheCopy(copy);
  if (HasFatalFailure()) return;
  copy->Release();
  HWND box = WaitForMessageBox("CREATE FILE: Error ");
  ASSERT_TRUE(box) << "no box";
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, SystemText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(info.hasOk);
  // The box is up, so the tries are over: the earlier files are still those of before.
  EXPECT_EQ(Contents(plgn), "the plugin of the earlier install");
  Answer(box, IDOK);
  // A second box would keep it from ending.
  ASSERT_TRUE(setup.WaitExit(kExitDeadline)) << "the setup did not end after the failed copy";
  CloseHandle(holder);
  holder = INVALID_HANDLE_VALUE;
  ExpectTheEarlierInstall();
}

}  // namespace
