// A host folder whose name the ANSI code page cannot spell, as the tests make it and watch
// the setup meet it: the box the setup shows (titled "Install", the warning icon, an OK
// button) before anything is written, and the tools to name, register and look into such
// folders.
#pragma once
#include "runtime/win32/win.h"

#include <functional>
#include <string>
#include <vector>

#include "support/driver.h"

inline constexpr char kUnspellableHostText[] =
    "Setup cannot install into the folder of \"Fennick\": its name has characters that this "
    "setup program cannot use with the language for non-Unicode programs of this computer. "
    "Nothing was installed. Please set that language to the language of the folder's name, or "
    "install \"Fennick\" into a folder with another name, and run this setup program again.";

namespace driver {

// How the ANSI calls spell a name: a look-alike where the code page has one, "?" where it
// has none.
std::string AnsiOf(const std::wstring& text);
std::wstring WideOf(const std::string& text);
// ASCII as it is, anything else as \uXXXX, for messages.
std::string Hex(const std::wstring& text);

// The names in a folder, "." and ".." aside; "(absent)" when it does not exist.
std::vector<std::wstring> EntriesIn(const std::wstring& dir);
void RemoveTree(const std::wstring& dir);

// Every message box on the screen, whatever its title.
std::vector<HWND> VisibleBoxes();

// Fennick 1.53 with its folder registered as the host's own setup registers it: through
// the wide call. False when the folder could not be registered.
bool RegisterHostWide(const std::wstring& dir);

// What a wizard did from Next to its end: Next is clicked, every box that showed was read
// and answered (a question with Yes), and Finish pressed if it came, so that a wrong road
// ends too and the test can say what it did.
struct Road {
  std::string failure;  // why the road could not be watched; then nothing else is known
  std::vector<MessageBoxInfo> boxes;
  // The setup started a thread in its own code, its copy worker: the copy page showed, if
  // only for a moment (see ThreadsStarted).
  bool copyStarted = false;
  bool ended = false;  // before kExitDeadline
};
Road FollowToTheEnd(HWND wizard, HWND next, const std::function<bool()>& ended);

}  // namespace driver
