// The package's registry routines and the registry class against this prefix's real
// registry, through the Win32 bindings the exe uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/package.h"
#include "runtime/os.h"
#include "runtime/registry.h"
#include "runtime/win32/os_win32.h"
#include "shared/registration.h"
#include "support/driver.h"
#include "support/expect_registration.h"

using namespace driver;
using namespace std::string_literals;

namespace {

using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kUninstallKey;
// Deleted before and after each test, so what SetRaw leaves here never reaches the next one.
const char kScratch[] = "Software\\TesselinRegistryTest";

// Gives the names as stored, capitals included. A key that cannot be opened yields an empty list,
// the same as one without subkeys.
std::vector<std::string> SubKeyNames(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Goes in as the room in the buffer and comes back as the name's length without its
    // terminator, so it must be set afresh each round: after a six-letter name the next call would
    // have just six bytes to write to.
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

// Stores the bytes with the count given, adding no terminator and not checking that they fit the
// type; that lets a test store a five-byte REG_DWORD. The key is created if it is missing.
void SetRaw(const std::string& path, const std::string& name, DWORD type,
            const std::string& bytes) {
  HKEY key = nullptr;
  // A failure here leaves SetRaw before the null key is used, but the calling test goes on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() : system_(Win32Os()) {}
  void SetUp() override {
    // Cleared here as well as in TearDown: keys left by a run that was cut short would upset the
    // exact value counts and the tests that need a key to be absent.
    DeleteTree("Software\\Torvane");
    DeleteTree(kUninstallKey);
    DeleteTree(kScratch);
    PackageInitialization();
    FillFileList();
  }
  void TearDown() override {
    PackageFinalization();
    DeleteTree("Software\\Torvane");
    DeleteTree(kUninstallKey);
    DeleteTree(kScratch);
  }

 private:
  OsBinding system_;
};

// The bytes are compared whole, so an expected REG_SZ must include its terminating zero.
void ExpectValue(const char* key, const char* name, DWORD type, const std::string& bytes) {
  const RegValue v = ReadValue(key, name);
  ASSERT_TRUE(v.exists) << name;
  EXPECT_EQ(v.type, type) << name;
  EXPECT_EQ(v.data, bytes) << name;
}

TEST_F(RegistryTest, ThePluginKeyGetsTheFiveValuesWithTheirTypesAndBytes) {
  TargetDir = "C:\\Program Files\\Fennick";
  WritePluginRegistry();
  ExpectRegistration("C:\\Program Files\\Fennick");
  EXPECT_EQ(ValueNames(kPluginKey).size(), 5u);
}

TEST_F(RegistryTest, ValuesOfAnEarlierSetupStayAndTheDelimitersAreKept) {
  SetString(kPluginKey, "SourceFile3", "C:\\Old\\Tesselin.txt");
  TargetDir = "D:\\Fennick\\";
  WritePluginRegistry();
  ExpectValue(kPluginKey, "SourceFile3", REG_SZ, "C:\\Old\\Tesselin.txt\0"s);
  // TargetDir already ends in a backslash and the join adds its own, hence two in the stored path.
  ExpectValue(kPluginKey, "SourceFile1", REG_SZ, "D:\\Fennick\\\\Tesselin.plgn\0"s);
  // The five values of the plugin key plus the older SourceFile3.
  EXPECT_EQ(ValueNames(kPluginKey).size(), 6u);
}

TEST_F(RegistryTest, ThePluginKeyGoesBelowTheHostsKeySpelledInCapitals) {
  SetDword("Software\\Torvane\\FENKIT\\MainProgram", "VersionHi", 1);
  TargetDir = "C:\\Fennick";
  WritePluginRegistry();
  // Registry lookups ignore case, but a key keeps the spelling it was created with. One name in
  // capitals shows that the existing key was used and no sibling made.
  EXPECT_EQ(SubKeyNames("Software\\Torvane"), std::vector<std::string>{"FENKIT"});
  EXPECT_EQ(ValueNames(kPluginKey).size(), 5u);
}

TEST_F(RegistryTest, ReadHostRegistryReadsTheHostsKeys) {
  struct Case {
    const char* what;
    DWORD dirType;
    std::string dir;
    std::string versionKey;
    bool found;
    std::string targetDir;
    int hi, lo;
  };
  const Case cases[] = {
      {"as installed", REG_SZ, "C:\\Program Files\\Fennick", kMainProgramKey, true,
       "C:\\Program Files\\Fennick", 1, 53},
      {"version key in capitals", REG_SZ, "C:\\Fennick", "SOFTWARE\\TORVANE\\FENKIT\\MAINPROGRAM",
       true, "C:\\Fennick", 1, 53},
      {"expandable directory, unexpanded", REG_EXPAND_SZ, "%ProgramFiles%\\Fennick",
       kMainProgramKey, true, "%ProgramFiles%\\Fennick", 1, 53},
      {"no version key", REG_SZ, "C:\\Fennick", "", true, "C:\\Fennick", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the last row would still find versions 1 and 53 from the row before.
    DeleteTree("Software\\Torvane");
    DeleteTree(kUninstallKey);
    SetString(kUninstallKey, "SourceDirectory", c.dir, c.dirType);
    if (!c.versionKey.empty()) {
      SetDword(c.versionKey, "VersionHi", 1);
      SetDword(c.versionKey, "VersionLo", 53);
    }
    TargetDir = "before";
    // No row expects 7, so the zeros of the row without a version key must have been written by
    // the call.
    std::int32_t hi = 7, lo = 7;
    bool spelled = false;
    EXPECT_EQ(ReadHostRegistry(hi, lo, spelled), c.found);
    EXPECT_EQ(TargetDir, c.targetDir);
    EXPECT_TRUE(spelled) << "ASCII is spelled in any code page";
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(lo, c.lo);
  }
}

TEST_F(RegistryTest, NoUninstallKeyMeansNoHost) {
  // Version values are present on purpose: they do not make a host without the uninstall key.
  SetDword(kMainProgramKey, "VersionHi", 2);
  SetDword(kMainProgramKey, "VersionLo", 0);
  TargetDir = "kept";
  std::int32_t hi = 7, lo = 7;
  bool spelled = false;
  EXPECT_FALSE(ReadHostRegistry(hi, lo, spelled));
  EXPECT_EQ(TargetDir, "kept");
  EXPECT_FALSE(KeyExists(kUninstallKey)) << "never created";
}

// What the registry class makes of data as the real registry hands it back.
TEST_F(RegistryTest, TheRegistryClassReadsStoredDataWhole) {
  // Longer than 65535, so a length kept in 16 bits would cut it short.
  const std::string longText(70000, 'x');
  SetRaw(kScratch, "Long", REG_SZ, longText + '\0');
  // Ten bytes with no terminator counted; the final "k" must survive the reading.
  SetRaw(kScratch, "Unterminated", REG_SZ, "C:\\Fennick"s);
  SetRaw(kScratch, "TwoTexts", REG_SZ, "ab\0cd\0"s);
  // Little-endian 0xFFFFFFFE, which is -2 as a signed 32-bit number.
  SetRaw(kScratch, "Number", REG_DWORD, "\xfe\xff\xff\xff"s);
  SetRaw(kScratch, "FiveBytes", REG_DWORD, "\x01\0\0\0\0"s);
  // Four bytes, the size of a number, so the refusal below rests on the type alone.
  SetRaw(kScratch, "Binary", REG_BINARY, "\x01\0\0\0"s);

  TRegistry reg;
  reg.SetRootKey(reinterpret_cast<Handle>(HKEY_LOCAL_MACHINE));
  reg.SetAccess(KEY_READ);
  ASSERT_TRUE(reg.OpenKey(kScratch, false));
  EXPECT_EQ(reg.ReadString("Long"), longText);
  EXPECT_EQ(reg.ReadString("Unterminated"), "C:\\Fennick");
  EXPECT_EQ(reg.ReadString("TwoTexts"), "ab");
  EXPECT_EQ(reg.ReadString("Missing"), "");
  EXPECT_EQ(reg.ReadInteger("Number"), -2);
  // Turns the outcome into text, so a call that fails to throw shows up as a mismatch; an
  // exception of another type passes through and fails the test.
  auto message = [](auto read) -> std::string {
    try {
      read();
    } catch (const ERegistryException& e) {
      return e.Message();
    }
    return "no exception";
  };
  EXPECT_EQ(message([&] { reg.ReadInteger("FiveBytes"); }), "Failed to get data for 'FiveBytes'");
  EXPECT_EQ(message([&] { reg.ReadInteger("Binary"); }), "Invalid data type for 'Binary'");
  EXPECT_EQ(message([&] { reg.ReadString("Number"); }), "Invalid data type for 'Number'");
  EXPECT_EQ(message([&] { reg.WriteString("New", "x"); }), "Failed to set data for 'New'")
      << "the key was opened for reading only";
}

}  // namespace
