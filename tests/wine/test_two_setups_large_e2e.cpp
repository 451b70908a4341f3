// Two setups at once over an earlier install: the one with a 64 MiB first payload (the
// first), and the setup of the real package (the second). One install at a time: the
// second's Next, while the first holds the lock, shows one box and writes nothing; once the
// first has ended, the second's Next installs. The first's copy is held wherever the test
// needs it, however fast the disk.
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

// The message boxes of a process, whatever their titles: all, or only those shown.
struct BoxSearch {
  DWORD pid;
  bool shownOnly;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM search) {
  auto* s = reinterpret_cast<BoxSearch*>(search);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == s->pid && ClassName(window) == "#32770" &&
      (!s->shownOnly || IsWindowVisible(window)))
    s->found.push_back(window);
  return TRUE;
}

std::vector<HWND> BoxesOf(DWORD pid, bool shownOnly) {
  BoxSearch search{pid, shownOnly, {}};
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The bytes of a file, or "(absent)".
std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, &bytes) ? bytes : std::string("(absent)");
}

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
      return GaugePercent(window) > 0 && FileExists(TempOf(plgn));
    })) << "the large copy did not get under way: "
        << largeCopy->Failure();
    return window;
  }

  // Starts the real package's setup beside `first` and waits for its welcome page.
  HWND StartSecond(HWND first) {
    HWND second = WaitForAnotherWizard(first);
    EXPECT_TRUE(second) << "no wizard of the second setup";
    if (!second) return nullptr;
    EXPECT_TRUE(WaitUntil([&] { return FindChild(second, expected::kWelcomeText) != nullptr; }));
    return second;
  }

  // Presses the second's Next while the first holds the lock: one box, which is answered,
  // and the welcome page stays with Next enabled. Whatever box comes is read and answered,
  // so that a wrong road goes on and the checks after it say what it left.
  void NextIsRefused(HWND second, Process& real) {
    HWND next = FindChild(second, "&Next", "Button");
    ASSERT_TRUE(next);
    Click(next);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      const std::vector<HWND> boxes = BoxesOf(real.Id(), true);
      box = boxes.empty() ? nullptr : boxes.front();
      return box != nullptr;
    })) << "the second setup said nothing";
    const MessageBoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(info.caption, "Install");
    EXPECT_EQ(info.text, expected::kInstallLockHeldText);
    EXPECT_TRUE(info.hasOk && !info.hasYes && !info.hasNo);
    Answer(box, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the box stayed";
    // Answered once the Next handler is done, or in the loop of a box it shows next: a box
    // exists (shown or about to be) from before its loop answers.
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutA(second, WM_NULL, 0, 0, SMTO_NORMAL, kWindowDeadline, &answer))
        << "the second setup's window is gone";
    EXPECT_EQ(BoxesOf(real.Id(), false).size(), 0u) << "more than one box";
    EXPECT_TRUE(FindChild(second, expected::kWelcomeText) != nullptr) << "the welcome page went";
    EXPECT_FALSE(FindChild(second, expected::kCopyText));
    EXPECT_TRUE(IsWindowEnabled(next)) << "Next is disabled";
    EXPECT_EQ(Text(next), "&Next");
    EXPECT_FALSE(real.WaitExit(0)) << "the second setup ended";
  }

  // Waits for the final page of `window`, presses Finish and waits for its process to end.
  void Finish(HWND window, Process& setup) {
    ASSERT_TRUE(
        WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }, 60000))
        << "the final page did not show";
    Click(FindChild(window, "Finish", "Button"));
    ASSERT_TRUE(setup.WaitExit(kExitDeadline));
  }

  // The second's Next, now that the first has ended: it installs whole.
  void SecondInstalls(HWND second, Process& real) {
    HWND next = FindChild(second, "&Next", "Button");
    ASSERT_TRUE(next);
    Click(next);
    Finish(second, real);
    EXPECT_EQ(plgns.Name(plgn), "real");
    EXPECT_EQ(chms.Name(chm), chms.Either("real"));
    EXPECT_FALSE(FileExists(TempOf(plgn)));
    EXPECT_FALSE(FileExists(TempOf(chm)));
    EXPECT_TRUE(ReadValue(kPluginKey, "pluginName").exists);
  }

  std::string hostDir, plgn, chm;
  Candidates plgns, chms;
  std::unique_ptr<HeldCopy> largeCopy;
};

// Where the first is when the second's Next is pressed, and what the host's folder holds
// then (the first's doing alone): each file, and each temporary file ("absent", or
// "first's": the first's unfinished copy, which the second must leave as it is).
struct Moment {
  const char* what;
  enum { kFirstFile, kSecondFile, kFinalPage } where;
  const char* plgn;
  const char* chm;
  bool plgnTmp, chmTmp;
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.what; }

class SecondSetupAtNext : public TwoSetups, public ::testing::WithParamInterface<Moment> {};

TEST_P(SecondSetupAtNext, IsRefusedWritesNothingAndInstallsOnceTheFirstHasEnded) {
  const Moment& m = GetParam();
  Process large(SetupExePath());
  HWND first = StartLarge();
  ASSERT_TRUE(first);
  switch (m.where) {
    case Moment::kFirstFile:
      break;
    case Moment::kSecondFile:
      ASSERT_TRUE(largeCopy->StepUntil([&] { return FileExists(TempOf(chm)); }))
          << "the first never reached its second file: " << largeCopy->Failure();
      break;
    case Moment::kFinalPage:
      largeCopy->Release();
      ASSERT_TRUE(
          WaitUntil([&] { return FindChild(first, expected::kFinalText) != nullptr; }, 60000))
          << "the first's final page did not show";
      break;
  }
  ASSERT_EQ(plgns.Name(plgn), plgns.Either(m.plgn));
  ASSERT_EQ(chms.Name(chm), chms.Either(m.chm));
  ASSERT_EQ(FileExists(TempOf(plgn)), m.plgnTmp);
  ASSERT_EQ(FileExists(TempOf(chm)), m.chmTmp);
  // The first is held, or waits on its final page: whatever changes from here on is the
  // second's doing.
  const std::string plgnTmpBefore = Contents(TempOf(plgn));
  const std::string chmTmpBefore = Contents(TempOf(chm));

  Process real(RealPackageSetup());
  HWND second = StartSecond(first);
  ASSERT_TRUE(second);
  ASSERT_NO_FATAL_FAILURE(NextIsRefused(second, real));
  EXPECT_EQ(plgns.Name(plgn), plgns.Either(m.plgn)) << "the refused setup wrote the plugin";
  EXPECT_EQ(chms.Name(chm), chms.Either(m.chm)) << "the refused setup wrote the help";
  EXPECT_TRUE(Contents(TempOf(plgn)) == plgnTmpBefore) << "the plugin's temporary file changed";
  EXPECT_TRUE(Contents(TempOf(chm)) == chmTmpBefore) << "the help's temporary file changed";
  EXPECT_FALSE(KeyExists(kPluginKey)) << "registered before either Finish";

  // The first goes on to its end, untouched by the second.
  if (largeCopy) largeCopy->Release();
  Finish(first, large);
  EXPECT_EQ(plgns.Name(plgn), "large");
  EXPECT_EQ(chms.Name(chm), chms.Either("large"));
  EXPECT_FALSE(FileExists(TempOf(plgn)));
  EXPECT_FALSE(FileExists(TempOf(chm)));

  SecondInstalls(second, real);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SecondSetupAtNext,
    ::testing::Values(Moment{"WhileTheFirstCopiesItsFirstFile", Moment::kFirstFile, "earlier",
                             "earlier", true, false},
                      Moment{"WhileTheFirstCopiesItsSecondFile", Moment::kSecondFile, "large",
                             "earlier", false, true},
                      Moment{"WhileTheFirstWaitsOnItsFinalPage", Moment::kFinalPage, "large",
                             "large", false, false}),
    [](const ::testing::TestParamInfo<Moment>& info) { return info.param.what; });

// A setup killed while it holds the lock (mid-copy) leaves it to the next: the second's
// Next installs, over the temporary file that the killed one left.
TEST_F(TwoSetups, ASetupKilledMidCopyDoesNotKeepTheLock) {
  Process large(SetupExePath());
  HWND first = StartLarge();
  ASSERT_TRUE(first);
  large.Kill();
  ASSERT_TRUE(large.WaitExit(kExitDeadline)) << "the first setup did not end when killed";
  largeCopy.reset();
  EXPECT_EQ(plgns.Name(plgn), "earlier");
  EXPECT_EQ(chms.Name(chm), "earlier");

  Process real(RealPackageSetup());
  HWND second = StartSecond(nullptr);
  ASSERT_TRUE(second);
  SecondInstalls(second, real);
  EXPECT_TRUE(TopLevelWindows("Install", "#32770").empty()) << "a box was left";
}

}  // namespace
