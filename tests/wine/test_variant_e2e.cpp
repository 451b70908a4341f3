// A setup built for another plugin version and least host version, as a maker's next
// release is: its texts, its registration, its version rule and its version resource must
// all follow the version it was built with. The build tells this program the two versions;
// what they must produce is reckoned here from the shared texts and registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/page_texts.h"
#include "shared/registration.h"
#include "support/driver.h"

using namespace driver;

namespace {

// Both macros must expand to string literals of the form "major.minor", since Parse splits them at
// the dot and the tests append to or compare the raw text.
constexpr char kVersion[] = TESSELIN_VARIANT_VERSION;
constexpr char kLeastHost[] = TESSELIN_VARIANT_LEAST_HOST_VERSION;

struct Version {
  int hi = 0;
  int lo = 0;
};
// Splits at the first dot and reads each side as a whole number, so "1.53" gives {1, 53}, not a
// decimal fraction. std::stoi throws if either side does not start with a number.
Version Parse(const std::string& text) {
  const auto dot = text.find('.');
  return {std::stoi(text.substr(0, dot)), std::stoi(text.substr(dot + 1))};
}

// The default package's texts name "V2.0"; the variant's name its own version instead.
std::string WithVersion(std::string text) {
  const std::string from = "Tesselin converter V2.0";
  const std::string to = std::string("Tesselin converter V") + kVersion;
  // The search resumes after the inserted text, so a replacement is not scanned again. This ends
  // even if kVersion begins with "2.0", where the new text would itself match `from`.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string VersionString(const std::vector<char>& info, const char* name) {
  char* value = nullptr;
  UINT size = 0;
  const std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || !value)
    return "<none>";
  return value;
}

// One run of the setup. The constructor starts the process and then waits for its window. If that
// or the button is not found the handles stay null, so a test must check both before it clicks.
struct Wizard {
  Wizard() : process(SetupExePath()) {
    window = WaitForWindow("Install");
    if (window) next = FindChild(window, "&Next", "Button");
  }
  bool Shows(const std::string& text) {
    return WaitUntil([&] { return FindChild(window, text) != nullptr; });
  }
  Process process;
  HWND window = nullptr;
  HWND next = nullptr;
};

class VariantTest : public ::testing::Test {
 protected:
  // Clears what an earlier test left in the registry and the host folder, so that a file or key
  // found later comes from this run. The folder itself may already exist; that failure is ignored.
  void SetUp() override {
    DeleteTree("Software\\Torvane");
    DeleteTree(expected::kUninstallKey);
    hostDir = ProgramFilesDir() + "\\Fennick";
    CreateDirectoryA(hostDir.c_str(), nullptr);
    for (const char* name : {"\\Tesselin.plgn", "\\Tesselin.chm"})
      DeleteFileA((hostDir + name).c_str());
  }
  std::string hostDir;
};

TEST(VariantBuild, TheTwoVersionsAreNotTheDefaultOnes) {
  // Otherwise the tests below could not tell the variant from the default build.
  EXPECT_NE(std::string(kVersion), "2.0");
  EXPECT_NE(std::string(kLeastHost), "1.53");
  // Also fails if the welcome text lacks the default name, in which case WithVersion would change
  // nothing.
  EXPECT_NE(WithVersion(expected::kWelcomeText), expected::kWelcomeText);
}

TEST(VariantBuild, VersionResourceSaysTheVersion) {
  const std::string exe = SetupExePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &handle);
  ASSERT_GT(size, 0u) << "no version resource in " << exe;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  const Version v = Parse(kVersion);
  // The major version goes in the high word and the minor in the low: 2.1 becomes 0x00020001. The
  // low DWORD checked below holds the last two parts, the ".0.0" of the FileVersion string.
  const DWORD ms = (static_cast<DWORD>(v.hi) << 16) | static_cast<DWORD>(v.lo);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(VersionString(info, "FileVersion"), std::string(kVersion) + ".0.0");
  EXPECT_EQ(VersionString(info, "ProductVersion"), kVersion);
  EXPECT_EQ(VersionString(info, "ProductName"), WithVersion("Tesselin converter V2.0 Setup"));
  EXPECT_EQ(VersionString(info, "FileDescription"), WithVersion("Tesselin converter V2.0 Setup"));
  EXPECT_EQ(VersionString(info, "CompanyName"), "Torvane");
}

TEST_F(VariantTest, HostJustBelowTheLeastVersionGetsTheWarningPage) {
  const Version least = Parse(kLeastHost);
  // One minor version under the limit: a least version of 1.54 registers 1.53. This needs a least
  // minor version of at least 1, or the result is negative.
  RegisterHost(hostDir, least.hi, least.lo - 1);
  Wizard w;
  ASSERT_TRUE(w.window && w.next);
  ASSERT_TRUE(w.Shows(WithVersion(expected::kWelcomeText)));
  Click(w.next);
  ASSERT_TRUE(w.Shows(WithVersion(expected::kWarningText)))
      << "no warning page for host " << least.hi << "." << least.lo - 1;
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline));
  EXPECT_FALSE(FileExists(hostDir + "\\Tesselin.plgn"));
  EXPECT_FALSE(KeyExists(expected::kPluginKey));
}

TEST_F(VariantTest, HostOfTheLeastVersionInstallsAndRegistersTheVersion) {
  const Version least = Parse(kLeastHost);
  RegisterHost(hostDir, least.hi, least.lo);
  Wizard w;
  ASSERT_TRUE(w.window && w.next);
  // The header, with its trailing space.
  EXPECT_TRUE(w.Shows(WithVersion("Tesselin converter V2.0 Install ")));
  ASSERT_TRUE(w.Shows(WithVersion(expected::kWelcomeText)));
  Click(w.next);
  ASSERT_TRUE(w.Shows(WithVersion(expected::kFinalText))) << "the final page did not show";
  // The same button serves each page, so its caption is awaited before the click that should
  // finish the setup.
  ASSERT_TRUE(WaitUntil([&] { return Text(w.next) == "Finish"; }));
  Click(w.next);
  ASSERT_TRUE(w.process.WaitExit(kExitDeadline)) << "the setup did not end after Finish";

  const Version v = Parse(kVersion);
  // The entries are replaced by position: 2 must be the plugin name, 3 the major and 4 the minor
  // version. A change of order in the shared list must be followed here. The other entries are
  // expected unchanged.
  auto want = expected::Registration(hostDir);
  want[2].bytes = expected::SzBytes(WithVersion(expected::kPluginName));
  want[3].bytes = expected::DwordBytes(v.hi);
  want[4].bytes = expected::DwordBytes(v.lo);
  for (const auto& value : want) {
    SCOPED_TRACE(value.name);
    const RegValue got = ReadValue(expected::kPluginKey, value.name);
    ASSERT_TRUE(got.exists);
    EXPECT_EQ(got.type, value.type);
    EXPECT_EQ(got.data, value.bytes);
  }
  // The number is written out here rather than taken from Parse, so a parsing mistake cannot hide
  // on both sides. It ties this test to a variant whose minor version is 1.
  EXPECT_EQ(ReadValue(expected::kPluginKey, "VersionPlgnLo").data, expected::DwordBytes(1))
      << "2.1 registers minor version 1";
  std::string plgn;
  ASSERT_TRUE(ReadFileBytes(hostDir + "\\Tesselin.plgn", &plgn));
  EXPECT_TRUE(plgn == OwnResource("FILE1"));
}

}  // namespace
