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

// The code page's best-fit spelling, as the ANSI calls give it, and back in UTF-16.
std::string BestFit(const std::wstring& text) {
  std::string narrow(text.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                    &narrow[0], static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(n > 0 ? n : 0);
  return narrow;
}

std::wstring Widen(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? n : 0);
  return wide;
}

std::string Hex(const std::wstring& text) {
  std::string out;
  char buffer[8];
  for (wchar_t c : text) {
    wsprintfA(buffer, c < 0x80 ? "%c" : "\\u%04x", c);
    out += buffer;
  }
  return out;
}

// The names in a folder, "." and ".." aside; "(absent)" when it does not exist.
std::vector<std::wstring> EntriesIn(const std::wstring& dir) {
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return {L"(absent)"};
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void RemoveTree(const std::wstring& dir) {
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  for (const std::wstring& name : EntriesIn(dir)) {
    const std::wstring path = dir + L"\\" + name;
    if (!DeleteFileW(path.c_str())) RemoveTree(path);
  }
  RemoveDirectoryW(dir.c_str());
}

BOOL CALLBACK CollectBox(HWND window, LPARAM boxes) {
  if (IsWindowVisible(window) && ClassName(window) == "#32770")
    reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
  return TRUE;
}

std::vector<HWND> VisibleBoxes() {
  std::vector<HWND> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

// The host's folder registered as the host's own setup registers it: through the wide call.
void RegisterHostWide(const std::wstring& dir) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD size = static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(RegSetValueExW(key, L"SourceDirectory", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(dir.c_str()), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  SetDword(kMainProgramKey, "VersionHi", 1);
  SetDword(kMainProgramKey, "VersionLo", 53);
}

struct LookAlike {
  const char* what;
  bool exists;  // a folder of the look-alike's name, with a "Fennick" in it, stands beside
};

void PrintTo(const LookAlike& c, std::ostream* os) { *os << c.what; }

class LookAlikeHostFolder : public ::testing::TestWithParam<LookAlike> {};

TEST_P(LookAlikeHostFolder, IsNamedBeforeAnythingIsWrittenAndNothingIsInstalled) {
  const std::wstring own = ProgramFilesW() + L"\\" + kLodz;
  const std::string spelled = BestFit(kLodz);
  ASSERT_EQ(spelled.find('?'), std::string::npos)
      << "the code page has no look-alike for " << Hex(kLodz) << ": this case shows nothing";
  const std::wstring lookAlike = ProgramFilesW() + L"\\" + Widen(spelled);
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
  ASSERT_NO_FATAL_FAILURE(RegisterHostWide(host));
  // What the ANSI call reads: the look-alike, a valid name without "?".
  const RegValue seen = ReadValue(kUninstallKey, "SourceDirectory");
  ASSERT_TRUE(seen.exists);
  EXPECT_EQ(seen.data, BestFit(host) + '\0');
  EXPECT_EQ(seen.data.find('?'), std::string::npos);

  Process setup(SetupExePath());
  HWND window = WaitForWindow("Install");
  ASSERT_TRUE(window) << "no \"Install\" window";
  ASSERT_TRUE(WaitUntil([&] { return FindChild(window, expected::kWelcomeText) != nullptr; }));
  HWND next = FindChild(window, "&Next", "Button");
  ASSERT_TRUE(next);
  Click(next);

  // Every box that shows is read and answered (a question with Yes), so that a wrong road
  // ends too and the checks below say what it did.
  std::vector<MessageBoxInfo> boxes;
  bool copyPageShown = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (FindChild(window, expected::kCopyText)) copyPageShown = true;
        for (HWND box : VisibleBoxes()) {
          boxes.push_back(ReadMessageBox(box));
          Answer(box, boxes.back().hasYes ? IDYES : IDOK);
          WaitGone(box, 5000);
        }
        if (HWND finish = FindChild(window, "Finish", "Button")) Click(finish);
        return setup.WaitExit(0);
      },
      kExitDeadline))
      << "the wizard did not close";
  // Looked at whole, so that a wrong road also says where it wrote.
  EXPECT_EQ(boxes.size(), 1u);
  if (!boxes.empty()) {
    EXPECT_EQ(boxes[0].caption, "Install");
    EXPECT_EQ(boxes[0].text, kUnspellableHostText);
    EXPECT_TRUE(boxes[0].hasOk && !boxes[0].hasYes && !boxes[0].hasNo);
  }
  EXPECT_FALSE(copyPageShown);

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
