// The host's folder as its own setup registers it, in UTF-16, on a machine whose ANSI code
// page is a Western one: a folder that the code page spells exactly is installed into and
// registered byte for byte as before; any other, also one whose name the code page could
// only approximate by a look-alike, is named in a box before anything is written. Where the
// ANSI code page is UTF-8, every character is spelled, and only text that is no text (a
// lone surrogate half) is named so.
#include <gtest/gtest.h>

#include <string>

#include "install_world.h"
#include "package/package.h"
#include "shared/page_texts.h"

namespace {

const char kUnspellableText[] =
    "Setup cannot install into the folder of \"Fennick\": its name has characters that "
    "this setup program cannot use with the language for non-Unicode programs of this "
    "computer. Nothing was installed. Please set that language to the language of the "
    "folder's name, or install \"Fennick\" into a folder with another name, and run "
    "this setup program again.";

struct Folder {
  const char* what;
  std::uint32_t codePage;   // the machine's ANSI code page
  std::wstring registered;  // as the host's setup wrote it
  std::string ansi;         // its spelling in the code page; empty: it has none
  std::string lookAlike;    // a folder whose name a looser spelling gives, made beside it
};

const std::wstring kCyrillic =
    L"C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\Fennick";
const std::wstring kLookAlikes = L"C:\\Program Files\\\u0141\u00f3d\u017a\\Fennick";
// A character beyond the BMP, as the registry holds it: two UTF-16 code units.
const std::wstring kBeyondTheBmp =
    std::wstring(L"C:\\Program Files\\") + wchar_t(0xD83D) + wchar_t(0xDE00) + L"\\Fennick";
// Half of that character alone: no text in any encoding.
const std::wstring kLoneSurrogate =
    std::wstring(L"C:\\Program Files\\") + wchar_t(0xD83D) + L"\\Fennick";

const Folder kFolders[] = {
    {"ASCII", kWesternCodePage, L"C:\\Program Files\\Fennick", "C:\\Program Files\\Fennick", ""},
    {"a letter the code page has", kWesternCodePage, L"C:\\Program Files\\Caf\u00e9\\Fennick",
     "C:\\Program Files\\Caf\xe9\\Fennick", ""},
    {"Cyrillic", kWesternCodePage, kCyrillic, "", ""},
    // Best fit would spell it "L\xf3" "dz": another, existing folder.
    {"letters with look-alikes", kWesternCodePage, kLookAlikes, "",
     "C:\\Program Files\\L\xf3"
     "dz\\Fennick"},
    {"Chinese", kWesternCodePage, L"C:\\\u7a0b\u5e8f\\Fennick", "", ""},
    {"outside the BMP", kWesternCodePage, kBeyondTheBmp, "", ""},
    {"Cyrillic under UTF-8", CP_UTF8, kCyrillic,
     "C:\\\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd1\x8b\\Fennick", ""},
    {"letters with look-alikes under UTF-8", CP_UTF8, kLookAlikes,
     "C:\\Program Files\\\xc5\x81\xc3\xb3"
     "d\xc5\xba\\Fennick",
     ""},
    {"outside the BMP under UTF-8", CP_UTF8, kBeyondTheBmp,
     "C:\\Program Files\\\xf0\x9f\x98\x80\\Fennick", ""},
    // Converted leniently, the half would be U+FFFD, the replacement character: a folder
    // of that name may exist.
    {"a lone surrogate half under UTF-8", CP_UTF8, kLoneSurrogate, "",
     "C:\\Program Files\\\xef\xbf\xbd\\Fennick"},
};

// One install from the folder as registered, up to the end or to the box that names it.
void InstallFrom(const Folder& f) {
  InstallWorld w;
  w.clockAndTexts.ansiCodePage = f.codePage;
  if (!f.ansi.empty()) w.files.AddDirectory(f.ansi);
  if (!f.lookAlike.empty()) w.files.AddDirectory(f.lookAlike);
  w.RegisterHost(f.registered, 1, 53);
  w.Open();
  w.Click(*w.form->btnNext);

  if (!f.ansi.empty()) {
    EXPECT_EQ(TargetDir, f.ansi);
    ASSERT_TRUE(w.PumpUntilStage(stFinal));
    EXPECT_EQ(w.files.Contents(f.ansi + "\\Tesselin.plgn"), kPayload1);
    EXPECT_EQ(w.files.Contents(f.ansi + "\\Tesselin.chm"), kPayload2);
    w.Click(*w.form->btnNext);
    for (const expected::RegisteredValue& v : expected::Registration(f.ansi)) {
      const auto stored = w.registry.GetValue(HKEY_LOCAL_MACHINE, kPluginKey, v.name);
      ASSERT_TRUE(stored) << v.name;
      EXPECT_EQ(stored->type, v.type) << v.name;
      EXPECT_EQ(stored->bytes, v.bytes) << v.name;
    }
    EXPECT_TRUE(w.backend.boxes.empty());
    EXPECT_EQ(w.WorkerStarts(), 1);
    return;
  }
  ASSERT_EQ(w.backend.boxes.size(), 1u);
  EXPECT_EQ(w.backend.boxes[0].text, kUnspellableText);
  EXPECT_EQ(w.backend.boxes[0].caption, "Install");
  EXPECT_EQ(w.backend.boxes[0].flags, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(w.backend.closes, 1);
  EXPECT_EQ(w.Questions(), 0) << "this close asks nothing";
  EXPECT_TRUE(w.files.Calls(FileCall::CreateFile).empty()) << "no probe, no copy";
  EXPECT_EQ(w.WorkerStarts(), 0) << "the worker must never start";
  EXPECT_FALSE(w.mutexTable.Exists(kLocalLock))
      << "a setup that will not install keeps nobody else from it";
  if (!f.lookAlike.empty()) {
    EXPECT_FALSE(w.files.Exists(f.lookAlike + "\\Tesselin.plgn"));
  }
  w.ExpectNothingRegistered();
}

TEST(HostFolder, ASpelledFolderInstallsAndRegistersAsBeforeAndAnyOtherIsNamedFirst) {
  for (const Folder& f : kFolders) {
    SCOPED_TRACE(f.what);
    InstallFrom(f);
  }
}

// The value's type rules are those of any text the setup reads.
TEST(HostFolder, TheWideReadKeepsTheTypeRules) {
  {
    SCOPED_TRACE("REG_EXPAND_SZ, used as it stands, with its trailing delimiter");
    InstallWorld w;
    w.files.AddDirectory("C:\\%ProgramFiles%\\Fennick\\");
    w.RegisterHost(L"C:\\%ProgramFiles%\\Fennick\\", 1, 53);
    w.registry.SetWideString(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory",
                             L"C:\\%ProgramFiles%\\Fennick\\", REG_EXPAND_SZ);
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_TRUE(w.PumpUntilStage(stFinal));
    w.Click(*w.form->btnNext);
    const auto stored = w.registry.GetValue(HKEY_LOCAL_MACHINE, kPluginKey, "SourceFile1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bytes, std::string("C:\\%ProgramFiles%\\Fennick\\\\Tesselin.plgn") + '\0');
  }
  {
    SCOPED_TRACE("text stored without its zero, and more after a zero");
    InstallWorld w;
    w.RegisterHost(std::string(kHostDir), 1, 53);
    w.registry.SetValue(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", REG_SZ,
                        std::string(kHostDir) + '\0' + "rest");
    std::int32_t hi = 0, lo = 0;
    bool spelled = false;
    EXPECT_TRUE(ReadHostRegistry(hi, lo, spelled));
    EXPECT_EQ(TargetDir, kHostDir);
    EXPECT_TRUE(spelled);
  }
  {
    SCOPED_TRACE("another type");
    InstallWorld w;
    w.RegisterHost(std::string(kHostDir), 1, 53);
    w.registry.SetValue(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", REG_BINARY, "C:\\x");
    w.Open();
    w.Click(*w.form->btnNext);
    ASSERT_EQ(w.backend.boxes.size(), 1u);
    EXPECT_EQ(w.backend.boxes[0].text, "Invalid data type for 'SourceDirectory'");
    EXPECT_EQ(w.form->FStage, stWelcome);
  }
}

}  // namespace
