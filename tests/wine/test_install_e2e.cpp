// The whole install, end to end: the real setup exe in this Wine prefix, driven like a
// user would drive it, then its files and registry values checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/expect_registration.h"
#include "support/held_launches.h"

using namespace driver;

namespace {

using expected::kFinalText;
using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kUninstallKey;
using expected::kWarningText;
using expected::kWelcomeText;
using expected::SzBytes;

// The running wizard and its controls.
struct Wizard {
  explicit Wizard(const std::string& workingDir = "") : process(SetupExePath(), workingDir) {
    window = WaitForWindow("Install");
    if (!window) return;
    next = FindChild(window, "&Next", "Button");
    cancel = FindChild(window, "Cancel", "Button");
  }
  // The paint box shows `text` (its window text mirrors the painted page text).
  bool Shows(const char* text, DWORD ms = kWindowDeadline) {
    return WaitUntil([&] { return FindChild(window, text) != nullptr; }, ms);
  }
  bool Visible(const std::string& text) {
    HWND w = FindChild(window, text);
    return w && IsWindowVisible(w);
  }
  Process process;
  HWND window = nullptr;
  HWND next = nullptr;
  HWND cancel = nullptr;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { hostDir = FreshHostDir(); }

  void ExpectNothingInstalled() {
    EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.chm"));
    EXPECT_FALSE(KeyExists(kPluginKey));
  }

  void ExpectFilesInstalled(const std::string& dir) {
    std::string plgn, chm;
    ASSERT_TRUE(ReadFileBytes(dir + "\\Tesselin.plgn", &plgn));
    ASSERT_TRUE(ReadFileBytes(dir + "\\Tesselin.chm", &chm));
    EXPECT_EQ(plgn.size(), 461824u);
    EXPECT_EQ(chm.size(), 11467u);
    EXPECT_TRUE(plgn == OwnResource("FILE1")) << "Tesselin.plgn differs from FILE1";
    EXPECT_TRUE(chm == OwnResource("FILE2")) << "Tesselin.chm differs from FILE2";
  }

  // Welcome -> Next -> (copy) -> final page, checking what the final page shows.
  void RunToFinalPage(Wizard& w) {
    ASSERT_TRUE(w.window) << "no \"Install\" window";
    ASSERT_TRUE(w.next && w.cancel);
    ASSERT_TRUE(w.Shows(kWelcomeText));
    Click(w.next);
    ASSERT_TRUE(w.Shows(kFinalText)) << "the final page did not show";
    EXPECT_TRUE(WaitUntil([&] { return Text(w.next) == "Finish"; }));
    EXPECT_TRUE(IsWindowEnabled(w.next));
    EXPECT_FALSE(IsWindowEnabled(w.cancel));
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(w.window) == w.next; }));
  }

  // Next, then the copy's one warning box with the system's text for `code`; after OK the
  // setup ends, with no second box.
  void NextUntilTheOneWarning(Wizard& w, const char* caption, DWORD code) {
    Click(w.next);
    HWND box = WaitForMessageBox(caption);
    ASSERT_TRUE(box) << "no box titled \"" << caption << "\"";
    EXPECT_EQ(ReadMessageBox(box).text, SystemText(code));
    Answer(box, IDOK);
    ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "a second box, or the window stayed";
  }

  std::string hostDir;
};

TEST_F(InstallTest, TypicalInstallCopiesBothFilesAndRegistersOnFinish) {
  RegisterHost(hostDir, 1, 53);
  // Left by an earlier setup: stays as it is.
  SetString(kPluginKey, "SourceFile3", "C:\\old\\Tesselin.extra");
  Wizard w;
  RunToFinalPage(w);
  ExpectFilesInstalled(hostDir);
  EXPECT_EQ(ValueNames(kPluginKey), std::vector<std::string>{"SourceFile3"})
      << "registered before Finish";
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "the setup did not end after Finish";
  ExpectRegistration(hostDir);
  RegValue old = ReadValue(kPluginKey, "SourceFile3");
  EXPECT_TRUE(old.exists);
  EXPECT_EQ(old.data, SzBytes("C:\\old\\Tesselin.extra"));
  EXPECT_EQ(ValueNames(kPluginKey).size(), 6u);
}

TEST_F(InstallTest, HostDirectoryWithTrailingDelimiterIsUsedAsStored) {
  RegisterHost(hostDir + "\\", 2, 0);
  Wizard w;
  RunToFinalPage(w);
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  ExpectFilesInstalled(hostDir);
  ExpectRegistration(hostDir + "\\");  // two delimiters before the file names
}

// A host folder of 244 characters: the targets' full names (258 and 257 characters) just
// fit the ANSI calls' MAX_PATH, and so must every name the setup writes them under.
TEST_F(InstallTest, AHostFolderTheTargetsJustFitInstalls) {
  std::string deep = hostDir;
  for (char letter = 'a'; deep.size() < 244; ++letter) {
    deep += "\\" + std::string(std::min<std::size_t>(80, 244 - deep.size() - 1), letter);
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << deep;
  }
  ASSERT_EQ(deep.size(), 244u);
  RegisterHost(deep, 1, 53);
  Wizard w;
  RunToFinalPage(w);
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  ExpectFilesInstalled(deep);
  ExpectRegistration(deep);
  EXPECT_FALSE(FileExists(TempOf(deep + "\\Tesselin.plgn")));
  EXPECT_FALSE(FileExists(TempOf(deep + "\\Tesselin.chm")));
}

// Another account that may create files in the host's folder places hard links to files
// elsewhere on the volume at every name the setup writes, before it runs: the setup takes
// each away as a name, or replaces it, and writes none of the linked files.
TEST_F(InstallTest, HardLinksPlacedAtEveryNameTheSetupWritesLeaveTheirFilesUnchanged) {
  RegisterHost(hostDir, 1, 53);
  const std::string plgn = hostDir + "\\Tesselin.plgn", chm = hostDir + "\\Tesselin.chm";
  const std::string elsewhere = ProgramFilesDir() + "\\Elsewhere";
  CreateDirectoryA(elsewhere.c_str(), nullptr);
  const struct Link {
    std::string name, file, bytes;
  } links[] = {{TempOf(plgn), elsewhere + "\\one.dat", std::string(4000, '1')},
               {TempOf(chm), elsewhere + "\\two.dat", std::string(4000, '2')},
               {plgn, elsewhere + "\\three.dat", std::string(4000, '3')},
               {chm, elsewhere + "\\four.dat", std::string(4000, '4')}};
  for (const Link& link : links) {
    ASSERT_TRUE(WriteFileBytes(link.file, link.bytes)) << link.file;
    ASSERT_TRUE(CreateHardLinkA(link.name.c_str(), link.file.c_str(), nullptr))
        << link.name << ": " << GetLastError();
  }
  Wizard w;
  RunToFinalPage(w);
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  for (const Link& link : links) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(link.file, &bytes) && bytes == link.bytes)
        << link.file << " was written through " << link.name;
    DeleteFileA(link.file.c_str());
  }
  RemoveDirectoryA(elsewhere.c_str());
  ExpectFilesInstalled(hostDir);
  ExpectRegistration(hostDir);
  EXPECT_FALSE(FileExists(TempOf(plgn)));
  EXPECT_FALSE(FileExists(TempOf(chm)));
}

// A folder at the temporary name cannot be taken away as a file: one box with the system's
// text, and the earlier files stay as they were.
TEST_F(InstallTest, AFolderAtTheTemporaryNameIsReportedAndChangesNothing) {
  RegisterHost(hostDir, 1, 53);
  const std::string plgn = hostDir + "\\Tesselin.plgn", chm = hostDir + "\\Tesselin.chm";
  ASSERT_TRUE(WriteFileBytes(plgn, "the plugin of an earlier version"));
  ASSERT_TRUE(WriteFileBytes(chm, "its help"));
  ASSERT_TRUE(CreateDirectoryA(TempOf(plgn).c_str(), nullptr));
  Wizard w;
  ASSERT_TRUE(w.window && w.Shows(kWelcomeText));
  NextUntilTheOneWarning(w, "CREATE FILE: Error ", ERROR_ACCESS_DENIED);
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(plgn, &bytes) && bytes == "the plugin of an earlier version");
  EXPECT_TRUE(ReadFileBytes(chm, &bytes) && bytes == "its help");
  EXPECT_TRUE(DirExists(TempOf(plgn))) << "the folder is not ours to remove";
  EXPECT_FALSE(KeyExists(kPluginKey));
  RemoveDirectoryA(TempOf(plgn).c_str());
}

TEST_F(InstallTest, MissingOrOldHostShowsTheWarningPageAndWritesNothing) {
  const struct {
    const char* what;
    bool registered;
    int hi, lo;
    bool dropVersionLo;
  } cases[] = {
      {"host missing", false, 0, 0, false},
      {"host 1.52", true, 1, 52, false},
      {"VersionLo missing", true, 1, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.registered) RegisterHost(hostDir, c.hi, c.lo);
    if (c.dropVersionLo) {
      HKEY key;
      ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMainProgramKey, 0, KEY_ALL_ACCESS, &key), 0);
      RegDeleteValueA(key, "VersionLo");
      RegCloseKey(key);
    }
    Wizard w;
    ASSERT_TRUE(w.window);
    ASSERT_TRUE(w.Shows(kWelcomeText));
    Click(w.next);
    ASSERT_TRUE(w.Shows(kWarningText));
    HWND download = FindChild(w.window, "Download \"Fennick\"", "Button");
    ASSERT_TRUE(download);
    EXPECT_TRUE(IsWindowVisible(download));
    EXPECT_TRUE(w.Visible("Torvane homepage"));
    EXPECT_TRUE(w.Visible("Warning!"));
    EXPECT_TRUE(w.Visible("Installation aborted!!!"));
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(w.window) == download; }));
    EXPECT_EQ(Text(w.next), "Finish");
    EXPECT_FALSE(IsWindowEnabled(w.cancel));
    Click(w.next);
    ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
    EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn"));
    ExpectNothingInstalled();
  }
}

TEST_F(InstallTest, CancelOnTheWelcomePageAsksFirst) {
  RegisterHost(hostDir, 1, 53);
  Wizard w;
  ASSERT_TRUE(w.window);
  Click(w.cancel);
  HWND box = WaitForMessageBox("Confirmation");
  ASSERT_TRUE(box);
  MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, "Are you sure you want to quit?");
  EXPECT_TRUE(info.hasYes && info.hasNo);
  Answer(box, IDNO);
  ASSERT_TRUE(WaitGone(box));
  EXPECT_FALSE(w.process.WaitExit(500)) << "No must keep the window";
  EXPECT_TRUE(IsWindowVisible(w.window));
  Close(w.window);  // the close box asks the same question
  box = WaitForMessageBox("Confirmation");
  ASSERT_TRUE(box);
  Answer(box, IDYES);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn"));
  ExpectNothingInstalled();
}

TEST_F(InstallTest, MissingInstallDirectoryReportsTheCreateStepAndCloses) {
  RegisterHost(ProgramFilesDir() + "\\NoSuchFennick", 1, 53);
  Wizard w;
  ASSERT_TRUE(w.window);
  Click(w.next);
  HWND box = WaitForMessageBox("CREATE FILE: Error ");
  ASSERT_TRUE(box) << "no warning box for the failed create";
  MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, SystemText(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(info.hasOk);
  Answer(box, IDOK);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "the window did not close after the failure";
  EXPECT_TRUE(TopLevelWindows("Confirmation", "#32770").empty());
  EXPECT_FALSE(KeyExists(kPluginKey));
}

// A disk too small for the plugin (a drive of its own): one warning box for the failed
// write, with the system's text for a full disk, then the window closes; no partial file
// stays behind and nothing is registered.
TEST_F(InstallTest, FullDiskIsReportedOnceAndLeavesNoPartialFile) {
  const char* small = std::getenv("TESSELIN_SMALL_DISK");
  if (!small || !*small) GTEST_SKIP() << "no small disk given in TESSELIN_SMALL_DISK";
  const std::string dir = std::string(small) + "\\Fennick";
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr) || DirExists(dir)) << dir;
  RegisterHost(dir, 1, 53);
  Wizard w;
  ASSERT_TRUE(w.window);
  NextUntilTheOneWarning(w, "WRITE TO FILE: Error ", ERROR_DISK_FULL);
  EXPECT_FALSE(FileExists(dir + "\\Tesselin.plgn")) << "the unfinished file is removed";
  EXPECT_FALSE(FileExists(dir + "\\Tesselin.chm"));
  EXPECT_FALSE(KeyExists(kPluginKey));
}

TEST_F(InstallTest, AccessDeniedOnTheFirstTargetShowsTheNoticeAndCloses) {
  RegisterHost(hostDir, 1, 53);
  // A directory where the file is expected: a real access denial, also for root.
  ASSERT_TRUE(CreateDirectoryA((hostDir + "\\Tesselin.plgn").c_str(), nullptr));
  Wizard w;
  ASSERT_TRUE(w.window);
  Click(w.next);
  HWND box = WaitForMessageBox("Install");
  ASSERT_TRUE(box);
  MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, "Please launch the setup program with administrator's rights.");
  EXPECT_TRUE(info.hasOk);
  Answer(box, IDOK);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "the window did not close";
  EXPECT_TRUE(TopLevelWindows("Confirmation", "#32770").empty());
  ExpectNothingInstalled();
  RemoveDirectoryA((hostDir + "\\Tesselin.plgn").c_str());
}

TEST_F(InstallTest, InstallDirectoryOfTheWrongTypeIsReportedAndTheWelcomePageStays) {
  RegisterHost(hostDir, 1, 53);
  SetDword(kUninstallKey, "SourceDirectory", 5);
  Wizard w;
  ASSERT_TRUE(w.window);
  Click(w.next);
  HWND box = WaitForMessageBox("Install");
  ASSERT_TRUE(box);
  EXPECT_EQ(ReadMessageBox(box).text, "Invalid data type for 'SourceDirectory'");
  Answer(box, IDOK);
  ASSERT_TRUE(WaitGone(box));
  EXPECT_FALSE(w.process.WaitExit(300));
  EXPECT_TRUE(w.Shows(kWelcomeText, 2000));
  EXPECT_EQ(Text(w.next), "&Next");
  Click(w.cancel);
  box = WaitForMessageBox("Confirmation");
  ASSERT_TRUE(box);
  Answer(box, IDYES);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  ExpectNothingInstalled();
}

TEST_F(InstallTest, CloseBoxOnTheFinalPageClosesWithoutRegistering) {
  RegisterHost(hostDir, 1, 53);
  Wizard w;
  RunToFinalPage(w);
  Close(w.window);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "closing the final page asked something";
  ExpectFilesInstalled(hostDir);
  EXPECT_FALSE(KeyExists(kPluginKey));
}

TEST_F(InstallTest, LeftoverProbeDirectoryTakesTheSecondStageRoad) {
  RegisterHost(hostDir, 1, 53);
  const std::string leftover = ProgramFilesDir() + "\\FNK_SETUP";
  ASSERT_TRUE(CreateDirectoryA(leftover.c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  {
    // The relaunched copy shows the wizard; the first copy, held at its pauses until then,
    // ends by itself at its next look.
    HeldLaunches launches;
    const int launcher = launches.Start(SetupExePath());
    HWND window = WaitForWindow("Install", "", kRelaunchedWizardDeadline);
    launches.Release();
    ASSERT_TRUE(window);
    EXPECT_TRUE(launches.Ended(launcher, kExitDeadline)) << "the first copy did not end by itself";
    EXPECT_LE(launches.Pauses(launcher), 1) << "the first copy waited on with the wizard up";
    EXPECT_EQ(launches.Failure(), "");
    int shown = 0;
    for (HWND t : TopLevelWindows("Install"))
      if (IsWindowVisible(t) && ClassName(t) != "#32770") ++shown;
    EXPECT_EQ(shown, 1) << "exactly one wizard window";
    HWND next = FindChild(window, "&Next", "Button");
    ASSERT_TRUE(next);
    Click(next);
    ASSERT_TRUE(WaitUntil([&] { return FindChild(window, kFinalText) != nullptr; }));
    Click(next);
    EXPECT_TRUE(WaitUntil([] { return CountProcesses("TesselinSetup.exe") == 0; }))
        << "a copy of the setup is still running";
  }
  ExpectFilesInstalled(hostDir);
  ExpectRegistration(hostDir);
  EXPECT_TRUE(DirExists(leftover)) << "the leftover is not ours to remove";
  RemoveDirectoryA(leftover.c_str());
}

}  // namespace
