// Faults of the real world met by the real setup exe in this Wine prefix: a target file that
// another program holds open, an install directory longer than the system's path limit, and
// a directory name with a letter of the ANSI code page beyond ASCII. (A full disk is
// InstallTest.FullDiskIsReportedOnceAndLeavesNoPartialFile in test_install_e2e.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/expect_registration.h"

using namespace driver;

namespace {

using expected::kPluginKey;
using expected::kUninstallKey;

// Another program that holds a file open for reading and writing and shares nothing
// (support/programs/hold_file.cpp, built beside this test program).
class Holder {
 public:
  explicit Holder(const std::string& path) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string exe = self;
    exe = exe.substr(0, exe.find_last_of('\\') + 1) + "hold_file.exe";
    const std::string name = "TesselinTestHolder" + std::to_string(GetCurrentProcessId());
    held_ = CreateEventA(nullptr, TRUE, FALSE, (name + ".held").c_str());
    release_ = CreateEventA(nullptr, TRUE, FALSE, (name + ".release").c_str());
    std::string commandLine = "\"" + exe + "\" \"" + path + "\" " + name;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    const HANDLE either[] = {held_, process_};
    // The holder ending first means it could not open the file.
    holding_ = WaitForMultipleObjects(2, either, FALSE, kWindowDeadline) == WAIT_OBJECT_0;
  }
  ~Holder() {
    Release();
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 9);
      CloseHandle(process_);
    }
    CloseHandle(held_);
    CloseHandle(release_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holding() const { return holding_; }
  // True when the holder closed the file and ended within the deadline.
  bool Release() {
    SetEvent(release_);
    return process_ && WaitForSingleObject(process_, kExitDeadline) == WAIT_OBJECT_0;
  }

 private:
  HANDLE held_ = nullptr, release_ = nullptr, process_ = nullptr;
  bool holding_ = false;
};

// The page that the wizard shows: its paint box's window text mirrors the painted text.
std::string PageOf(HWND window) {
  for (const char* page :
       {expected::kWelcomeText, expected::kCopyText, expected::kFinalText, expected::kWarningText})
    if (FindChild(window, page)) return page;
  return "";
}

struct SeenBox {
  MessageBoxInfo box;
  std::string page;  // what the wizard showed behind it
};

// Every message box of the setup seen while `until` is false, in order of appearance, each
// answered with OK once read. Stops at the deadline.
template <class Until>
std::vector<SeenBox> AnswerBoxes(HWND window, Until until, DWORD ms = kExitDeadline) {
  std::vector<SeenBox> seen;
  std::vector<HWND> answered;
  WaitUntil(
      [&] {
        for (const char* caption : {"Install", "Confirmation", "CREATE FILE: Error ",
                                    "WRITE TO FILE: Error ", "GET RESOURCE: Error "}) {
          for (HWND box : TopLevelWindows(caption, "#32770")) {
            if (!IsWindowVisible(box)) continue;
            bool known = false;
            for (HWND a : answered) known = known || a == box;
            if (known) continue;
            seen.push_back({ReadMessageBox(box), PageOf(window)});
            answered.push_back(box);
            Answer(box, IDOK);
          }
        }
        return until();
      },
      ms);
  return seen;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override { hostDir = FreshHostDir(); }

  // Waits for the started setup's welcome page and presses Next; the window, or nullptr.
  static HWND PressNextOnTheWelcomePage() {
    HWND window = WaitForWindow("Install");
    if (!window) return nullptr;
    HWND next = FindChild(window, "&Next", "Button");
    if (!next) return nullptr;
    if (!WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }))
      return nullptr;
    Click(next);
    return window;
  }

  std::string hostDir;
};

// The probe meets a sharing violation, which is not a refusal of rights: no administrator
// notice, the copy starts, and the copy's own open fails and is reported with the system's
// text; the file that the other program holds is left as it was.
TEST_F(FaultTest, TargetHeldOpenByAnotherProgramIsReportedByTheCopyNotTheProbe) {
  RegisterHost(hostDir, 1, 53);
  const std::string target = hostDir + "\\Tesselin.plgn";
  const std::string before = "an older plugin, still in use";
  {
    HANDLE h = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, before.data(), static_cast<DWORD>(before.size()), &written, nullptr);
    CloseHandle(h);
  }
  Holder holder(target);
  ASSERT_TRUE(holder.holding()) << "the helper could not hold " << target;

  Process setup(SetupExePath());
  HWND window = PressNextOnTheWelcomePage();
  ASSERT_TRUE(window) << "no welcome page to press Next on";
  const std::vector<SeenBox> boxes = AnswerBoxes(window, [&] { return setup.WaitExit(0); });
  ASSERT_TRUE(setup.WaitExit(0)) << "the setup did not end after the failed copy";
  ASSERT_EQ(boxes.size(), 1u) << "first box: " << (boxes.empty() ? "" : boxes[0].box.caption);
  EXPECT_EQ(boxes[0].box.caption, "CREATE FILE: Error ");
  EXPECT_EQ(boxes[0].box.text, SystemText(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(boxes[0].box.hasOk);
  EXPECT_EQ(boxes[0].page, expected::kCopyText) << "the probe must let the copy start";
  EXPECT_EQ(CountProcesses(SetupExeName()), 0);

  ASSERT_TRUE(holder.Release());
  std::string after;
  ASSERT_TRUE(ReadFileBytes(target, &after));
  EXPECT_EQ(after, before) << "the held file was changed";
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.chm")) << "the copy went on past the failure";
  EXPECT_FALSE(KeyExists(kPluginKey));
}

// An install directory of 300 characters: every target path is longer than the system's
// path limit. The ANSI file calls refuse such a name outright; the copy reports that and
// the window closes, nothing hangs and nothing is registered.
TEST_F(FaultTest, InstallDirectoryLongerThanThePathLimitIsReportedAndTheSetupEnds) {
  std::string dir = hostDir;
  while (dir.size() < 300) dir += "\\" + std::string(40, 'd');
  dir.resize(300);
  if (dir.back() == '\\') dir.back() = 'e';
  RegisterHost(dir, 1, 53);
  ASSERT_EQ(ReadValue(kUninstallKey, "SourceDirectory").data, expected::SzBytes(dir));

  Process setup(SetupExePath());
  HWND window = PressNextOnTheWelcomePage();
  ASSERT_TRUE(window) << "no welcome page to press Next on";
  const std::vector<SeenBox> boxes = AnswerBoxes(window, [&] { return setup.WaitExit(0); });
  ASSERT_TRUE(setup.WaitExit(0)) << "the setup did not end";
  ASSERT_EQ(boxes.size(), 1u) << "first box: " << (boxes.empty() ? "" : boxes[0].box.caption);
  EXPECT_EQ(boxes[0].box.caption, "CREATE FILE: Error ");
  // Wine's ANSI entry points turn a name of MAX_PATH characters or more away before
  // looking at the disk; the probe takes that for "not a refusal of rights".
  EXPECT_EQ(boxes[0].box.text, SystemText(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(boxes[0].page, expected::kCopyText);
  EXPECT_EQ(CountProcesses(SetupExeName()), 0);
  EXPECT_FALSE(KeyExists(kPluginKey));
}

// "Fennick Ü" in the ANSI code page: byte 0xDC. The setup passes the name through as bytes,
// so the directory on disk is the one with the real letter, the files land in it, and the
// registry holds the very bytes it was given.
TEST_F(FaultTest, InstallDirectoryWithALetterBeyondAsciiIsUsedByteForByte) {
  ASSERT_EQ(GetACP(), 1252u) << "the prefix's ANSI code page decides what byte 0xDC means";
  const std::string dir = ProgramFilesDir() + "\\Fennick \xDC";
  CreateDirectoryA(dir.c_str(), nullptr);
  DeleteFileA((dir + "\\Tesselin.plgn").c_str());
  DeleteFileA((dir + "\\Tesselin.chm").c_str());
  RegisterHost(dir, 1, 53);
  // The same directory under its Unicode name: the byte means U+00DC, not something else.
  wchar_t wideFolder[MAX_PATH] = {};
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, ProgramFilesDir().c_str(), -1, wideFolder, MAX_PATH), 0);
  const std::wstring wideDir = std::wstring(wideFolder) + L"\\Fennick \u00DC";
  ASSERT_NE(GetFileAttributesW(wideDir.c_str()), INVALID_FILE_ATTRIBUTES);

  Process setup(SetupExePath());
  HWND window = PressNextOnTheWelcomePage();
  ASSERT_TRUE(window) << "no welcome page to press Next on";
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kFinalText) != nullptr; }))
      << "the final page did not show";
  Click(FindChild(window, "Finish", "Button"));
  ASSERT_TRUE(setup.WaitExit(kExitDeadline)) << "the setup did not end after Finish";

  std::string plgn, chm;
  ASSERT_TRUE(ReadFileBytes(dir + "\\Tesselin.plgn", &plgn));
  ASSERT_TRUE(ReadFileBytes(dir + "\\Tesselin.chm", &chm));
  EXPECT_TRUE(plgn == OwnResource("FILE1")) << "Tesselin.plgn differs from FILE1";
  EXPECT_TRUE(chm == OwnResource("FILE2")) << "Tesselin.chm differs from FILE2";
  EXPECT_NE(GetFileAttributesW((wideDir + L"\\Tesselin.plgn").c_str()), INVALID_FILE_ATTRIBUTES);

  // RegQueryValueExA gives the raw ANSI bytes.
  ExpectRegistration(dir);
  DeleteFileA((dir + "\\Tesselin.plgn").c_str());
  DeleteFileA((dir + "\\Tesselin.chm").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
