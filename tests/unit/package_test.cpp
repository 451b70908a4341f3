// The package's file list and naming rule, the host lookup with the version rule, and the
// plugin registration, over an in-memory registry.
#include <gtest/gtest.h>

#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "fakes/fake_registry.h"
#include "fakes/fault_plan.h"
#include "package/package.h"
#include "runtime/os.h"
#include "runtime/winconst.h"
#include "shared/registration.h"

namespace {

using namespace std::string_literals;

using expected::kMainProgramKey;
using expected::kPluginKey;
using expected::kRegisteredNames;
using expected::kUninstallKey;
using expected::RegisteredValue;

// Each test runs the package functions against an in-memory registry, which reaches them through
// the Os built here and held by an OsBinding, since they take no registry argument. The file list
// and the target directory are globals that the fixture initialises before a test and finalises
// after it. A test that registers the plugin therefore fills the list and sets the directory
// first. Results are then read from the fake store itself: its values and their order, its log of
// calls and its count of open handles.
Os Bindings(RegistryStore& registry) {
  // The kernel converts the text the registry holds into the code page.
  static FakeKernel kernel;
  Os o;
  // The static kernel outlives every Os returned here, so the stored pointer stays valid after the
  // function ends. The registry belongs to the caller and has to live as long as the binding.
  o.kernel = &kernel;
  o.registry = &registry;
  return o;
}

class PackageTest : public ::testing::Test {
 protected:
  // Binding comes before initialisation, and the destructor body finalises while the members still
  // exist, so package code runs with a bound Os at both ends.
  PackageTest() : bound_(Bindings(faulty_)) { PackageInitialization(); }
  ~PackageTest() override { PackageFinalization(); }

  FakeRegistry store;
  FakeKernel kernel;
  FaultPlan plan{kernel};

 private:
  // Package calls pass through this wrapper, where a fault added to the plan can strike. Tests
  // that prepare or inspect the store directly go past it.
  FaultyRegistry faulty_{store, plan};
  // Declared last because it is built from the wrapper above; members are destroyed in reverse
  // order, so the binding goes before the registry it refers to.
  OsBinding bound_;
};

TEST_F(PackageTest, TheFileListStartsEmptyAndIsFilledInOrder) {
  ASSERT_NE(FileList, nullptr);
  EXPECT_EQ(FileList->size(), 0u);
  EXPECT_EQ(TargetDir, "");
  FillFileList();
  ASSERT_EQ(FileList->size(), 2u);
  EXPECT_EQ((*FileList)[0], "\\Tesselin.plgn");
  EXPECT_EQ((*FileList)[1], "\\Tesselin.chm");
}

TEST_F(PackageTest, FinalizationFreesTheListAndEmptiesTheTargetDirectory) {
  FillFileList();
  TargetDir = "C:\\Fennick";
  PackageFinalization();
  EXPECT_EQ(FileList, nullptr);
  EXPECT_EQ(TargetDir, "");
  PackageInitialization();  // for the fixture's own finalisation
}

// Numbers start at 1 while the list's indexes start at 0: entry 0, the plugin file, is registered
// as SourceFile1. The two-digit cases show that the number is not padded.
TEST_F(PackageTest, EntriesPairWithResourcesAndValuesByDecimalNumber) {
  EXPECT_EQ(PayloadResourceName(1), "file1");
  EXPECT_EQ(PayloadResourceName(2), "file2");
  EXPECT_EQ(PayloadResourceName(10), "file10");
  EXPECT_EQ(SourceFileValueName(1), "SourceFile1");
  EXPECT_EQ(SourceFileValueName(2), "SourceFile2");
  EXPECT_EQ(SourceFileValueName(12), "SourceFile12");
}

// The minor number counts only when the major is 1, where it must be at least 53. So 2.-7 passes
// and 0.99 fails. The parts compare as numbers: 1.100 passes, although "100" sorts before "53" as
// text.
TEST(VersionRule, AcceptsVersion153AndLaterWithAFoundHostAndADirectory) {
  struct Case {
    bool found;
    std::string dir;
    std::int32_t hi, lo;
    bool accepted;
  };
  const Case cases[] = {
      {true, "C:\\Fennick", 1, 53, true},
      {true, "C:\\Fennick", 1, 54, true},
      {true, "C:\\Fennick", 1, 100, true},
      {true, "C:\\Fennick", 1, 52, false},
      {true, "C:\\Fennick", 2, 0, true},
      {true, "C:\\Fennick", 2, -7, true},
      {true, "C:\\Fennick", 0, 99, false},
      {true, "C:\\Fennick", -1, 60, false},
      {true, "C:\\Fennick", 1, -53, false},
      {true, "C:\\Fennick", 0, 0, false},
      {true, "", 2, 0, false},
      {false, "C:\\Fennick", 2, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HostAccepted(c.found, c.dir, c.hi, c.lo), c.accepted)
        << c.found << " '" << c.dir << "' " << c.hi << "." << c.lo;
}

// A host as the test describes it; unset parts are not stored.
struct Host {
  std::optional<std::uint32_t> dirType = REG_SZ;
  std::string dir = "C:\\Program Files\\Fennick";
  std::string versionKey = kMainProgramKey;  // empty: no version key
  std::optional<std::int32_t> hi = 1;
  std::optional<std::int32_t> lo = 53;
  bool uninstallKey = true;
};

// Without an uninstall key the directory is left out too, but the version key is still written, so
// a test can offer a version without a host.
void Store(FakeRegistry& r, const Host& h) {
  if (h.uninstallKey) r.CreateKey(HKEY_LOCAL_MACHINE, kUninstallKey);
  if (h.uninstallKey && h.dirType) {
    // The s suffix keeps the zero bytes, giving the four bytes of a DWORD; a plain literal would
    // end at its first NUL and leave one. Text is stored with its terminating NUL, as registry
    // strings are.
    const std::string bytes = *h.dirType == REG_DWORD ? "\x01\0\0\0"s : h.dir + '\0';
    r.SetValue(HKEY_LOCAL_MACHINE, kUninstallKey, "SourceDirectory", *h.dirType, bytes);
  }
  if (h.versionKey.empty()) return;
  r.CreateKey(HKEY_LOCAL_MACHINE, h.versionKey);
  if (h.hi) r.SetDword(HKEY_LOCAL_MACHINE, h.versionKey, "VersionHi", *h.hi);
  if (h.lo) r.SetDword(HKEY_LOCAL_MACHINE, h.versionKey, "VersionLo", *h.lo);
}

TEST_F(PackageTest, ReadHostRegistryFindsTheHostAndItsVersion) {
  struct Case {
    const char* what;
    Host host;
    bool found;
    std::string targetDir;
    std::int32_t hi, lo;
    bool accepted;
  };
  // Starts from the default 1.53 host, so each row states just what differs from an accepted one.
  auto host = [](auto change) {
    Host h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"1.53", Host{}, true, "C:\\Program Files\\Fennick", 1, 53, true},
      {"1.52", host([](Host& h) { h.lo = 52; }), true, "C:\\Program Files\\Fennick", 1, 52, false},
      {"2.0", host([](Host& h) { h.hi = 2, h.lo = 0; }), true, "C:\\Program Files\\Fennick", 2, 0,
       true},
      {"0.99", host([](Host& h) { h.hi = 0, h.lo = 99; }), true, "C:\\Program Files\\Fennick", 0,
       99, false},
      {"negative major", host([](Host& h) { h.hi = -1, h.lo = 60; }), true,
       "C:\\Program Files\\Fennick", -1, 60, false},
      {"minor missing: both count as 0", host([](Host& h) { h.hi = 3, h.lo.reset(); }), true,
       "C:\\Program Files\\Fennick", 0, 0, false},
      {"major missing", host([](Host& h) { h.hi.reset(); }), true, "C:\\Program Files\\Fennick", 0,
       0, false},
      {"no version key", host([](Host& h) { h.versionKey.clear(); }), true,
       "C:\\Program Files\\Fennick", 0, 0, false},
      {"version key in capitals",
       host([](Host& h) { h.versionKey = "SOFTWARE\\TORVANE\\FENKIT\\MAINPROGRAM"; }), true,
       "C:\\Program Files\\Fennick", 1, 53, true},
      {"no install directory", host([](Host& h) { h.dirType.reset(); }), true, "", 1, 53, false},
      {"empty install directory", host([](Host& h) { h.dir = ""; }), true, "", 1, 53, false},
      {"directory with a trailing delimiter", host([](Host& h) { h.dir = "D:\\Fennick\\"; }), true,
       "D:\\Fennick\\", 1, 53, true},
      {"expandable directory, unexpanded",
       host([](Host& h) { h.dirType = REG_EXPAND_SZ, h.dir = "%ProgramFiles%\\Fennick"; }), true,
       "%ProgramFiles%\\Fennick", 1, 53, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    // This binding stands in for the fixture's during one round, so each case has its own store
    // and call log.
    OsBinding bound(Bindings(registry));
    Store(registry, c.host);
    // The text and the 77s below are markers: a row expecting an empty directory or version 0.0
    // passes only if the lookup really wrote those results.
    TargetDir = "before";
    std::int32_t hi = 77, lo = 77;
    bool spelled = false;
    const bool found = ReadHostRegistry(hi, lo, spelled);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(TargetDir, c.targetDir);
    EXPECT_TRUE(spelled) << "ASCII is spelled in any code page";
    EXPECT_EQ(hi, c.hi);
    EXPECT_EQ(lo, c.lo);
    // Feeds the lookup's own results to the version rule. With major 3 and no minor the lookup
    // yields 0.0, so the host is refused although 3 alone would pass.
    EXPECT_EQ(HostAccepted(found, TargetDir, hi, lo), c.accepted);
    EXPECT_EQ(registry.OpenHandles(), 0);
    for (const auto& call : registry.Calls()) {
      EXPECT_NE(call.op, "create") << "the host's keys are never created";
      EXPECT_NE(call.op, "set");
      if (call.op == "open") {
        // Asking for more than read access would fail for an account that may not write to the
        // host's keys.
        EXPECT_EQ(call.access, KEY_READ) << call.path;
      }
    }
  }
}

TEST_F(PackageTest, AHostOnlyReadableByThisAccountIsStillFound) {
  Store(store, Host{});
  store.DenyWrite(HKEY_LOCAL_MACHINE, kUninstallKey);
  store.DenyWrite(HKEY_LOCAL_MACHINE, kMainProgramKey);
  std::int32_t hi = 0, lo = 0;
  bool spelled = false;
  EXPECT_TRUE(ReadHostRegistry(hi, lo, spelled));
  EXPECT_EQ(hi, 1);
  EXPECT_EQ(lo, 53);
}

// The first round has no key, the second has one that denies all access. Both end at the failed
// open with the outputs untouched. The version key is present each time, so the single logged call
// proves that it was not consulted.
TEST_F(PackageTest, AMissingOrClosedUninstallKeyMeansNoHostAndReadsNothingElse) {
  for (bool present : {false, true}) {
    FakeRegistry registry;
    OsBinding bound(Bindings(registry));
    Host h;
    h.uninstallKey = present;
    Store(registry, h);
    if (present) registry.DenyAll(HKEY_LOCAL_MACHINE, kUninstallKey);
    TargetDir = "kept";
    std::int32_t hi = 5, lo = 6;
    bool spelled = false;
    EXPECT_FALSE(ReadHostRegistry(hi, lo, spelled));
    EXPECT_EQ(TargetDir, "kept");
    EXPECT_EQ(hi, 5);
    EXPECT_EQ(lo, 6);
    EXPECT_EQ(registry.Calls().size(), 1u) << "only the failed open";
    EXPECT_EQ(registry.OpenHandles(), 0);
  }
}

// The directory is assigned only once its read has succeeded, so a wrong type leaves the old value
// in place. Unlike a wrong type in the version, this error reaches the caller.
TEST_F(PackageTest, AnInstallDirectoryOfTheWrongTypeRaisesAndKeepsTheTargetDirectory) {
  Host h;
  h.dirType = REG_DWORD;
  Store(store, h);
  TargetDir = "kept";
  std::int32_t hi = 0, lo = 0;
  bool spelled = false;
  try {
    ReadHostRegistry(hi, lo, spelled);
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Invalid data type for 'SourceDirectory'");
  }
  EXPECT_EQ(TargetDir, "kept");
  EXPECT_EQ(store.OpenHandles(), 0);
}

TEST_F(PackageTest, AVersionOfTheWrongTypeCountsAsNoVersion) {
  Host h;
  Store(store, h);
  // Replaces the number 53 with text. The major is still a valid 1, yet both parts come back as 0:
  // a version is taken whole or not at all.
  store.SetString(HKEY_LOCAL_MACHINE, kMainProgramKey, "VersionLo", "53");
  std::int32_t hi = 9, lo = 9;
  bool spelled = false;
  EXPECT_TRUE(ReadHostRegistry(hi, lo, spelled));
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(lo, 0);
}

TEST_F(PackageTest, OnlyRegistryExceptionsAreCaughtAroundTheVersionReads) {
  Store(store, Host{});
  // Reads: "SourceDirectory", "VersionHi", "VersionLo".
  plan.Add({Call::RegQueryValue, 3, Fault::Throws});
  std::int32_t hi = 0, lo = 0;
  bool spelled = false;
  // The third query is the minor version. A registry exception there would give 0.0, but bad_alloc
  // is of another kind and passes through to the caller.
  EXPECT_THROW(ReadHostRegistry(hi, lo, spelled), std::bad_alloc);
  EXPECT_EQ(store.OpenHandles(), 0) << "the registry object is freed on the way out";
}

void ExpectValues(const std::vector<FakeRegistry::Value>& values,
                  const std::vector<RegisteredValue>& expected) {
  // The size check guards the indexing below. A fatal assertion leaves just this helper, so the
  // calling test carries on after it.
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(values[i].name, expected[i].name);
    EXPECT_EQ(values[i].type, expected[i].type) << expected[i].name;
    EXPECT_EQ(values[i].bytes, expected[i].bytes) << expected[i].name;
  }
}

TEST_F(PackageTest, WritePluginRegistryStoresTheFiveValuesInOrder) {
  FillFileList();
  TargetDir = "C:\\Program Files\\Fennick";
  WritePluginRegistry();
  ExpectValues(store.Values(HKEY_LOCAL_MACHINE, kPluginKey),
               expected::Registration("C:\\Program Files\\Fennick"));
  EXPECT_EQ(store.StoredPath(HKEY_LOCAL_MACHINE, kPluginKey), kPluginKey);
  EXPECT_EQ(store.OpenHandles(), 0);
  std::vector<std::string> order;
  for (const auto& call : store.Calls())
    if (call.op == "set") order.push_back(call.name);
  // The call log shows the order of the writes themselves, which the stored values cannot show
  // when some of them existed before.
  EXPECT_EQ(order,
            std::vector<std::string>(std::begin(kRegisteredNames), std::end(kRegisteredNames)));
  ASSERT_FALSE(store.Calls().empty());
  EXPECT_EQ(store.Calls().front().op, "create");
  EXPECT_EQ(store.Calls().front().access, KEY_ALL_ACCESS);
}

// List entries begin with a backslash and are appended to the directory unchanged, so one that
// already ends in a backslash gives a doubled one.
TEST_F(PackageTest, ATrailingDelimiterGivesTwoInARow) {
  FillFileList();
  TargetDir = "D:\\Fennick\\";
  WritePluginRegistry();
  const auto first = store.GetValue(HKEY_LOCAL_MACHINE, kPluginKey, "SourceFile1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "D:\\Fennick\\\\Tesselin.plgn\0"s);
}

// Key names match regardless of case. The parts that exist keep their spelling, here FENKIT, and
// the missing ones below are created as the plugin key spells them.
TEST_F(PackageTest, ThePluginKeyGoesBelowTheHostsKeyAsItIsSpelled) {
  store.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Torvane\\FENKIT\\MainProgram");
  FillFileList();
  TargetDir = "C:\\Fennick";
  WritePluginRegistry();
  EXPECT_EQ(store.StoredPath(HKEY_LOCAL_MACHINE, kPluginKey),
            "Software\\Torvane\\FENKIT\\Plugins\\Tesselin converter");
  EXPECT_EQ(store.Values(HKEY_LOCAL_MACHINE, kPluginKey).size(), 5u);
}

// Registration writes two source files, so an old SourceFile3 survives. The other two stored
// values are those written third and fourth, which is why they come ahead of the first, second and
// fifth in the expected list.
TEST_F(PackageTest, ValuesOfAnEarlierSetupAreLeftAlone) {
  store.SetString(HKEY_LOCAL_MACHINE, kPluginKey, "SourceFile3", "C:\\Old\\Tesselin.txt");
  store.SetString(HKEY_LOCAL_MACHINE, kPluginKey, "pluginName", "Tesselin converter V1.0");
  store.SetDword(HKEY_LOCAL_MACHINE, kPluginKey, "VersionPlgnHi", 1);
  FillFileList();
  TargetDir = "C:\\Fennick";
  WritePluginRegistry();
  // Values that were there keep their place and get the new data; new ones follow.
  const std::vector<RegisteredValue> now = expected::Registration("C:\\Fennick");
  ExpectValues(store.Values(HKEY_LOCAL_MACHINE, kPluginKey),
               {{"SourceFile3", REG_SZ, "C:\\Old\\Tesselin.txt\0"s},
                now[2],
                now[3],
                now[0],
                now[1],
                now[4]});
}

TEST_F(PackageTest, AWriteFailingPartWayKeepsEarlierValuesAndReachesTheCaller) {
  FillFileList();
  TargetDir = "C:\\Fennick";
  // The n-th write fails: the values before it stay, in their order.
  for (int nth = 1; nth <= 5; ++nth) {
    const std::string failing = kRegisteredNames[nth - 1];
    SCOPED_TRACE(failing);
    // A fresh registry and plan in each round start the count of writes at one again and leave no
    // values from the round before.
    FakeRegistry registry;
    FaultPlan faults(kernel);
    FaultyRegistry faulty(registry, faults);
    OsBinding bound(Bindings(faulty));
    faults.Add({Call::RegSetValue, nth, Fault::Refuse, 1016 /* ERROR_REGISTRY_IO_FAILED */});
    try {
      WritePluginRegistry();
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for '" + failing + "'");
    }
    const std::vector<RegisteredValue> all = expected::Registration(TargetDir);
    // The expected values are the first nth - 1: none when the first write fails, two when the
    // third does. Nothing is rolled back.
    ExpectValues(registry.Values(HKEY_LOCAL_MACHINE, kPluginKey),
                 {all.begin(), all.begin() + nth - 1});
    EXPECT_EQ(registry.OpenHandles(), 0);
  }
}

// Failure to open or create the key is not reported by itself. It surfaces at the first write, so
// the message names SourceFile1 and not the key.
TEST_F(PackageTest, APluginKeyThatCannotBeOpenedFailsAtTheFirstValue) {
  struct Case {
    const char* what;
    const char* closedKey;
  };
  const Case cases[] = {
      {"cannot be created", "Software\\Torvane"},
      {"exists but is read-only", kPluginKey},
  };
  FillFileList();
  TargetDir = "C:\\Fennick";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRegistry registry;
    OsBinding bound(Bindings(registry));
    registry.DenyWrite(HKEY_LOCAL_MACHINE, c.closedKey);
    try {
      WritePluginRegistry();
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), "Failed to set data for 'SourceFile1'");
    }
    EXPECT_TRUE(registry.Values(HKEY_LOCAL_MACHINE, kPluginKey).empty());
    EXPECT_EQ(registry.OpenHandles(), 0);
  }
}

TEST_F(PackageTest, TheExtraRegistryHookDoesNothing) {
  WriteExtraRegistry("C:\\Fennick");
  EXPECT_TRUE(store.Calls().empty());
}

}  // namespace
