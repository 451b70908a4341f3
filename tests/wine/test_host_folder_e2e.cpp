// A host registered in a folder whose name the ANSI code page spells only by look-alikes
// ("Łódź" reads "Lódz" under code page 1252): the ANSI registry call names another, valid
// folder, with no "?" in it. The setup must tell the host's own folder from the look-alike,
// whether or not a folder of the look-alike's name exists, and install into neither.
#include "runtime/win32/win.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/unspellable_host.h"

using namespace driver;

namespace {

using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kUninstallKey;

const wchar_t kLodz[] = L"\u0141\u00f3d\u017a";  // Łódź

std::wstring ProgramFilesW() {
  wchar_t buffer[MAX_PATH + 6] = {};
  SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE);
  return buffer;
}

struct LookAlike {
  const char* what;
  bool exists;  // a folder of the look-alike's name, with a "Fennick" in it, stands beside
};

void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.what; }

class LookAlikeHostFolder : public ::testing::TestWithParam<LookAlike> {};

TEST_P(LookAlikeHostFolder, IsNamedBeforeAnythingIsWrittenAndNothingIsInstalled) {
  const std::wstring own = ProgramFilesW() + L"\\" + kLodz;
  const std::string spelled = AnsiOf(kLodz);
  ASSERT_EQ(spelled.find('?'), std::string::npos)
      << "the code page has no look-alike for " << Hex(kLodz) << ": this case shows nothing";
  const std::wstring lookAlike = ProgramFilesW() + L"\\" + WideOf(spelled);
  ASSERT_NE(lookAlike, own);
  RemoveTree(own);
  RemoveTree(lookAlike);
  DeleteTree("Software\\Torvane");
  DeleteTree(kUninstallKey);
  const std::wstring host = own + L"\\Fennick";
  ASSERT_TRUE(CreateDirectoryW(own.c_str(), nullptr) && CreateDirectoryW(host.c_str(), nullptr))
      << "cannot make " << Hex(host);
  if (GetParam().exists) {
    ASSERT_TRUE(CreateDirectoryW(lookAlike.c_str(), nullptr) &&
                CreateDirectoryW((lookAlike + L"\\Fennick").c_str(), nullptr))
        << "cannot make " << Hex(lookAlike);
  }
  ASSERT_TRUE(RegisterHostWide(host));
  // What the ANSI call reads: the look-alike, a valid name without "?".
  const RegValue seen = ReadValue(kUninstallKey, "SourceDirectory");
  ASSERT_TRUE(seen.exists);
  EXPECT_EQ(seen.data, AnsiOf(host) + '\0');
  EXPECT_EQ(seen.data.find('?'), std::string::npos);

  Process setup(SetupExePath());
  HWND window = WaitForWindow("Install");
  ASSERT_TRUE(window) << "no \"Install\" window";
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
  HWND next = FindChild(window, "&Next", "Button");
  ASSERT_TRUE(next);

  const Road road = FollowToTheEnd(window, next, [&] { return setup.WaitExit(0); });
  ASSERT_EQ(road.failure, "");
  EXPECT_TRUE(road.ended) << "the wizard did not close";
  const std::vector<MessageBoxInfo>& boxes = road.boxes;
  // Looked at whole, so that a wrong road also says where it wrote.
  EXPECT_EQ(boxes.size(), 1u);
  if (!boxes.empty()) {
    EXPECT_EQ(boxes[0].caption, "Install");
    EXPECT_EQ(boxes[0].text, kUnspellableHostText);
    EXPECT_TRUE(boxes[0].hasOk && !boxes[0].hasYes && !boxes[0].hasNo);
  }
  EXPECT_FALSE(road.copyStarted) << "the copy page showed";

  EXPECT_EQ(EntriesIn(host), std::vector<std::wstring>{}) << "written into the host's folder";
  EXPECT_EQ(EntriesIn(lookAlike + L"\\Fennick"), GetParam().exists
                                                     ? std::vector<std::wstring>{}
                                                     : std::vector<std::wstring>{L"(absent)"})
      << "written into the look-alike folder";
  EXPECT_FALSE(KeyExists(kPluginKey)) << "registered";
  EXPECT_FALSE(DirExists(ProbeDir()));
  RemoveTree(own);
  RemoveTree(lookAlike);
}

INSTANTIATE_TEST_SUITE_P(Folders, LookAlikeHostFolder,
                         ::testing::Values(LookAlike{"LookAlikeFolderExists", true},
                                           LookAlike{"NoLookAlikeFolder", false}),
                         [](const ::testing::TestParamInfo<LookAlike>& info) {
                           return info.param.what;
                         });

}  // namespace
