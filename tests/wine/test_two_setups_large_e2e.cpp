// Two setups at once over an earlier install: the one with a 64 MiB first payload, and the
// setup of the real package, both taken past Next. Each file ends whole as one of three
// candidates, the earlier file or either setup's payload, never a mix.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"

using namespace driver;

namespace {

using expected::kPluginKey;

const char kEarlierPlgn[] = "the plugin of the earlier install";
const char kEarlierChm[] = "its help";

// The large setup is the one the harness names; the real package's is beside it.
std::string RealPackageSetup() {
  std::string path = SetupExePath();
  const std::size_t slash = path.find_last_of('\\');
  return path.substr(0, slash + 1) + "TesselinSetup.exe";
}

// A wizard window other than `other`.
HWND WaitForAnotherWizard(HWND other) {
  HWND found = nullptr;
  WaitUntil([&] {
    for (HWND w : VisibleWizards())
      if (w != other) found = w;
    return found != nullptr;
  });
  return found;
}

// Which of the three a file is: "earlier", "large", "real" (the two setups' help files
// are alike: "large or real"), or what else it is.
struct Candidates {
  std::string earlier, large, real;
  std::string Name(const std::string& path) const {
    std::string bytes;
    if (!ReadFileBytes(path, &bytes)) return "absent";
    if (bytes == earlier) return "earlier";
    if (bytes == large && bytes == real) return "large or real";
    if (bytes == large) return "large";
    if (bytes == real) return "real";
    return "a mix of " + std::to_string(bytes.size()) + " bytes";
  }
  // `name`, where the two setups' payloads are alike also the other setup's.
  std::string Either(const std::string& name) const {
    return large == real && (name == "large" || name == "real") ? "large or real" : name;
  }
};

class TwoSetups : public ::testing::Test {
 protected:
  void SetUp() override {
    hostDir = FreshHostDir();
    RegisterHost(hostDir, 1, 53);
    plgn = hostDir + "\\Tesselin.plgn";
    chm = hostDir + "\\Tesselin.chm";
    ASSERT_TRUE(WriteFileBytes(plgn, kEarlierPlgn));
    ASSERT_TRUE(WriteFileBytes(chm, kEarlierChm));
    plgns = {kEarlierPlgn, ResourceOf(SetupExePath(), "FILE1"), OwnResource("FILE1")};
    chms = {kEarlierChm, ResourceOf(SetupExePath(), "FILE2"), OwnResource("FILE2")};
    ASSERT_EQ(plgns.large.size(), 64u * 1024 * 1024) << "the large setup's payload";
    ASSERT_NE(plgns.real, plgns.large);
  }

  // Takes the large setup past Next with its copy held, and lets the copy on until its first
  // file is under way.
  HWND StartLarge() {
    HWND window = WaitForWindow("Install");
    EXPECT_TRUE(window) << "no wizard of the large setup";
    if (!window) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
    largeCopy = std::make_unique<HeldCopy>(window, FindChild(window, "&Next", "Button"));
    EXPECT_TRUE(largeCopy->Holds()) << largeCopy->Failure();
    EXPECT_TRUE(largeCopy->StepUntil([&] {
      return GaugePercent(window) > 0 && FileExists(plgn + ".tmp");
    })) << "the large copy did not get under way: "
        << largeCopy->Failure();
    return window;
  }

  // Waits for the final page of `window`, presses Finish and waits for its process to end.
  void Finish(HWND window, Process& setup) {
    ASSERT_TRUE(
        WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }, 60000))
        << "the final page did not show";
    Click(FindChild(window, "Finish", "Button"));
    ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  }

  std::string hostDir, plgn, chm;
  Candidates plgns, chms;
  std::unique_ptr<HeldCopy> largeCopy;
};

// The real package's setup reaches the temporary file the large one is writing: it is
// refused before it writes a byte, with one report; the large one goes on to its end.
TEST_F(TwoSetups, ASecondSetupDuringTheFirstsCopyIsRefusedAndTheFirstEndsUntouched) {
  Process large(SetupExePath());
  HWND first = StartLarge();
  ASSERT_TRUE(first);

  Process real(RealPackageSetup());
  HWND second = WaitForAnotherWizard(first);
  ASSERT_TRUE(second) << "no wizard of the second setup";
  ASSERT_TRUE(WaitUntil([&] { return FindChild(second, expected::kWelcomeText) != nullptr; }));
  Click(FindChild(second, "&Next", "Button"));
  HWND box = WaitForMessageBox("CREATE FILE: Error ");
  ASSERT_TRUE(box) << "the second setup said nothing";
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, SystemText(ERROR_SHARING_VIOLATION));
  Answer(box, IDOK);
  ASSERT_TRUE(real.WaitExit(kExitDeadline)) << "the refused setup did not end";
  EXPECT_EQ(plgns.Name(plgn), "earlier") << "the refused setup touched the first file";
  EXPECT_EQ(chms.Name(chm), "earlier");

  largeCopy->Release();
  Finish(first, large);
  EXPECT_EQ(plgns.Name(plgn), "large");
  EXPECT_EQ(chms.Name(chm), chms.Either("large"));
  EXPECT_FALSE(FileExists(plgn + ".tmp"));
  EXPECT_FALSE(FileExists(chm + ".tmp"));
  EXPECT_TRUE(ReadValue(kPluginKey, "pluginName").exists);
}

// The large setup has put both files in place and shows its final page when the real
// package's setup runs its whole course: each file is the later setup's, whole.
TEST_F(TwoSetups, ASecondSetupAfterTheFirstsCopyReplacesEachFileWhole) {
  Process large(SetupExePath());
  HWND first = StartLarge();
  ASSERT_TRUE(first);
  largeCopy->Release();
  ASSERT_TRUE(WaitUntil([&] { return FindChild(first, expected::kFinalText) != nullptr; }, 60000));
  EXPECT_EQ(plgns.Name(plgn), "large");

  Process real(RealPackageSetup());
  HWND second = WaitForAnotherWizard(first);
  ASSERT_TRUE(second);
  ASSERT_TRUE(WaitUntil([&] { return FindChild(second, expected::kWelcomeText) != nullptr; }));
  Click(FindChild(second, "&Next", "Button"));
  Finish(second, real);
  Finish(first, large);
  EXPECT_EQ(plgns.Name(plgn), "real");
  EXPECT_EQ(chms.Name(chm), chms.Either("real"));
  EXPECT_FALSE(FileExists(plgn + ".tmp"));
  EXPECT_FALSE(FileExists(chm + ".tmp"));
}

}  // namespace
