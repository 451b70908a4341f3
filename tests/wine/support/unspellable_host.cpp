/*
 * Gives tests the means to make, inspect and remove folders with wide names, and to drive a wizard
 * to its end. Names go through the wide calls, so the code page loses nothing; conversion to it
 * happens only on request. FollowToTheEnd polls the screen through VisibleBoxes and records each
 * box it answers.
 */
#include "support/unspellable_host.h"

#include "shared/page_texts.h"
#include "shared/registration.h"

namespace driver {

std::string AnsiOf(const std::wstring& text) {
  // Two bytes per unit cover a double-byte code page; the extra one keeps the buffer size above
  // zero, which would otherwise ask for the length only.
  std::string narrow(text.size() * 2 + 1, '\0');
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                    &narrow[0], static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(n > 0 ? n : 0);
  return narrow;
}

std::wstring WideOf(const std::string& text) {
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
  // Ends the recursion: without it, EntriesIn's "(absent)" would be taken for a name, and followed
  // ever deeper.
  if (GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  for (const std::wstring& name : EntriesIn(dir)) {
    const std::wstring path = dir + L"\\" + name;
    // DeleteFileW fails on a directory, which is how subfolders are told from files.
    if (!DeleteFileW(path.c_str())) RemoveTree(path);
  }
  RemoveDirectoryW(dir.c_str());
}

namespace {

BOOL CALLBACK CollectBox(HWND window, LPARAM boxes) {
  if (IsWindowVisible(window) && ClassName(window) == "#32770")
    reinterpret_cast<std::vector<HWND>*>(boxes)->push_back(window);
  return TRUE;
}

}  // namespace

std::vector<HWND> VisibleBoxes() {
  std::vector<HWND> boxes;
  EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&boxes));
  return boxes;
}

bool RegisterHostWide(const std::wstring& dir) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, expected::kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // In bytes, terminator included: "C:\A" takes (4 + 1) * 2 = 10.
  const DWORD size = static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t));
  const bool set =
      RegSetValueExW(key, L"SourceDirectory", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                     size) == ERROR_SUCCESS;
  RegCloseKey(key);
  SetDword(expected::kMainProgramKey, "VersionHi", 1);
  SetDword(expected::kMainProgramKey, "VersionLo", 53);
  return set;
}

Road FollowToTheEnd(HWND wizard, HWND next, const std::function<bool()>& ended) {
  Road road;
  // Watching begins before the click, so that a thread the click starts is counted.
  ThreadsStarted threads(wizard);
  if (!threads.Watching()) {
    road.failure = threads.Failure();
    return road;
  }
  Click(next);
  road.ended = WaitUntil(
      [&] {
        for (HWND box : VisibleBoxes()) {
          road.boxes.push_back(ReadMessageBox(box));
          Answer(box, road.boxes.back().hasYes ? IDYES : IDOK);
          // Waits so that the next look does not record the same box twice.
          WaitGone(box, 5000);
        }
        if (HWND finish = FindChild(wizard, "Finish", "Button")) Click(finish);
        return ended();
      },
      kExitDeadline);
  road.copyStarted = threads.Count() != 0;
  return road;
}

}  // namespace driver
