// The registry class over an in-memory registry: keys, access, and what each read and
// write gives for every kind of stored data.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_kernel.h"
#include "fakes/fake_registry.h"
#include "fakes/fault_plan.h"
#include "runtime/os.h"
#include "runtime/registry.h"
#include "runtime/winconst.h"

namespace {

using namespace std::string_literals;

constexpr const char* kKey = "Software\\Vendor\\Product";

// The message of the ERegistryException `action` raises, or nothing when it returns.
template <class F>
std::optional<std::string> RaisedMessage(F action) {
  // An exception of another type is not caught, so it reaches the test framework as a failure
  // instead of passing for a registry message.
  try {
    action();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return std::nullopt;
}

class RegistryTest : public ::testing::Test {
 protected:
  // `store` is declared before `bound_`, so it exists when its address is taken here and is
  // destroyed only after the binding has gone. Swapping the two members would break both.
  RegistryTest() : bound_(Bindings(store)) {}
  // Takes the interface, so that a test can bind a plain fake or one wrapped to inject faults. The
  // result holds only addresses: the registry passed in must outlive whatever binds it.
  static Os Bindings(RegistryStore& registry) {
    // The kernel converts the text the registry holds into the code page.
    static FakeKernel kernel;
    Os o;
    o.kernel = &kernel;
    o.registry = &registry;
    return o;
  }
  // A fresh object with `kKey` current, opened with the access given.
  void OpenWith(TRegistry& reg, std::uint32_t access = KEY_ALL_ACCESS) {
    // The order matters: a change of root closes the current key, and the access is what the
    // following open asks for. A failed ASSERT leaves only this helper, so the calling test would
    // run on without a current key.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    reg.SetAccess(access);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
  }
  // Reads "Value", stored with this type and these bytes (no type: no such value) in a store
  // of its own, with `read`; the message it raised, if any.
  template <class Read>
  std::optional<std::string> ReadStored(std::optional<std::uint32_t> type, const std::string& bytes,
                                        Read read) {
    // Declared registry, binding, object, and so destroyed in reverse: the object closes its key
    // while its registry is still bound and alive.
    FakeRegistry own;
    OsBinding bound(Bindings(own));
    own.CreateKey(HKEY_LOCAL_MACHINE, kKey);
    // Without a type the key still exists and opens, so the read meets a missing value and not a
    // missing key.
    if (type) own.SetValue(HKEY_LOCAL_MACHINE, kKey, "Value", *type, bytes);
    TRegistry reg;
    OpenWith(reg);
    return RaisedMessage([&] { read(reg); });
  }

  FakeRegistry store;

 private:
  OsBinding bound_;
};

TEST_F(RegistryTest, ANewObjectHasFullAccessAndNoCurrentKey) {
  TRegistry reg;
  EXPECT_EQ(reg.Access(), KEY_ALL_ACCESS);
  EXPECT_EQ(reg.CurrentKey(), kNoHandle);
  // The default root is the current user, which is why the tests that work under
  // HKEY_LOCAL_MACHINE set the root before they open a key.
  EXPECT_EQ(reg.RootKey(), kFakeHkeyCurrentUser);
}

TEST_F(RegistryTest, OpenKeyWithoutCreateFailsOnAMissingKeyAndChangesNothing) {
  store.CreateKey(HKEY_LOCAL_MACHINE, "Software\\Other");
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("Software\\Other", false));
  const Handle before = reg.CurrentKey();
  // The leading backslash makes the path start at the root. Without it the search would be for
  // Software\Other\Software\Missing, and the failure would say nothing about an absolute path.
  EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
  EXPECT_EQ(reg.CurrentKey(), before);
  EXPECT_EQ(reg.CurrentPath(), "Software\\Other");
  EXPECT_FALSE(store.KeyExists(HKEY_LOCAL_MACHINE, "Software\\Missing"));
}

TEST_F(RegistryTest, OpenKeyWithCreateMakesEveryMissingKeyWithTheObjectsAccess) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // Nothing was created beforehand, so this single call has to make Software, A, B and C.
  ASSERT_TRUE(reg.OpenKey("Software\\A\\B\\C", true));
  EXPECT_TRUE(store.KeyExists(HKEY_LOCAL_MACHINE, "Software\\A\\B\\C"));
  ASSERT_FALSE(store.Calls().empty());
  EXPECT_EQ(store.Calls().back().op, "create");
  EXPECT_EQ(store.Calls().back().access, KEY_ALL_ACCESS);
}

TEST_F(RegistryTest, OpenKeyIsRelativeToTheCurrentKeyUnlessItStartsWithADelimiter) {
  // A key named B stands in both places, so a path resolved from the wrong start would still open;
  // only CurrentPath tells the two apart.
  store.CreateKey(HKEY_LOCAL_MACHINE, "Software\\A\\B");
  store.CreateKey(HKEY_LOCAL_MACHINE, "B");
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("Software\\A", false));
  ASSERT_TRUE(reg.OpenKey("B", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\A\\B");
  ASSERT_TRUE(reg.OpenKey("\\B", false));
  EXPECT_EQ(reg.CurrentPath(), "B");
  EXPECT_EQ(store.OpenHandles(), 1) << "each open replaces and closes the previous key";
}

TEST_F(RegistryTest, SettingTheSameRootKeepsTheKeyAndAnotherRootClosesIt) {
  store.CreateKey(HKEY_LOCAL_MACHINE, kKey);
  TRegistry reg;
  OpenWith(reg);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_NE(reg.CurrentKey(), kNoHandle);
  reg.SetRootKey(kFakeHkeyCurrentUser);
  EXPECT_EQ(reg.CurrentKey(), kNoHandle);
  EXPECT_EQ(store.OpenHandles(), 0);
}

TEST_F(RegistryTest, AReadOnlyObjectOpensWithReadAccessOnly) {
  store.CreateKey(HKEY_LOCAL_MACHINE, kKey);
  store.DenyWrite(HKEY_LOCAL_MACHINE, kKey);
  TRegistry full;
  full.SetRootKey(HKEY_LOCAL_MACHINE);
  // A new object asks for full access, which includes writing, so the denied key cannot be opened.
  // The same key opens below with KEY_READ.
  EXPECT_FALSE(full.OpenKey(kKey, false));
  TRegistry reader;
  OpenWith(reader, KEY_READ);
  EXPECT_EQ(store.Calls().back().access, KEY_READ);
}

TEST_F(RegistryTest, TheKeyIsClosedWhenTheObjectGoesAway) {
  store.CreateKey(HKEY_LOCAL_MACHINE, kKey);
  {
    TRegistry reg;
    OpenWith(reg);
    EXPECT_EQ(store.OpenHandles(), 1);
  }
  EXPECT_EQ(store.OpenHandles(), 0);
}

TEST_F(RegistryTest, ReadStringForEveryKindOfStoredData) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> type;  // nothing: no such value
    std::string bytes;
    std::string text;                  // when it reads
    std::optional<std::string> error;  // when it raises
  };
  const std::string longText(5000, 'q');
  // The `s` suffix keeps the zeros inside a literal: "ab\0cd\0"s has six bytes, of which the read
  // must return the two before the first zero. A plain literal would lose the rest on conversion
  // to a string.
  const Case cases[] = {
      {"terminated text", REG_SZ, "C:\\Fennick\0"s, "C:\\Fennick", {}},
      {"unterminated text", REG_SZ, "C:\\Fennick"s, "C:\\Fennick", {}},
      {"text with more after a zero", REG_SZ, "ab\0cd\0"s, "ab", {}},
      {"zero bytes", REG_SZ, ""s, "", {}},
      {"a lone zero", REG_SZ, "\0"s, "", {}},
      {"long, unterminated", REG_SZ, longText, longText, {}},
      {"expandable text, unexpanded",
       REG_EXPAND_SZ,
       "%ProgramFiles%\\Fennick\0"s,
       "%ProgramFiles%\\Fennick",
       {}},
      {"missing value", std::nullopt, ""s, "", {}},
      {"number", REG_DWORD, "\x01\0\0\0"s, "", "Invalid data type for 'Value'"s},
      {"binary", REG_BINARY, "abc\0"s, "", "Invalid data type for 'Value'"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker no case expects: for a missing value or zero bytes the read itself must return the
    // empty text. When it raises, the text is not checked.
    std::string text = "untouched";
    const auto error =
        ReadStored(c.type, c.bytes, [&](TRegistry& reg) { text = reg.ReadString("Value"); });
    EXPECT_EQ(error, c.error);
    if (!c.error) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST_F(RegistryTest, ReadStringWithoutACurrentKeyIsEmpty) {
  TRegistry reg;
  // The same result as for a missing value or an empty text, so a caller cannot tell these apart.
  // ReadInteger raises instead.
  EXPECT_EQ(reg.ReadString("Value"), "");
}

TEST_F(RegistryTest, ReadIntegerForEveryKindOfStoredData) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> type;
    std::string bytes;
    std::int32_t number;
    std::optional<std::string> error;
  };
  // Size counts before type: the 3 bytes of "12\0" fit into a number's four and are refused for
  // their type, while the 11 of "1234567890\0" do not fit and give the data error, as five bytes
  // of REG_DWORD do.
  const Case cases[] = {
      {"little-endian", REG_DWORD, "\x78\x56\x34\x12"s, 0x12345678, {}},
      {"all bits: signed", REG_DWORD, "\xff\xff\xff\xff"s, -1, {}},
      {"smallest", REG_DWORD, "\0\0\0\x80"s, INT_MIN, {}},
      {"53", REG_DWORD, "\x35\0\0\0"s, 53, {}},
      {"five bytes", REG_DWORD, "\x01\0\0\0\0"s, 0, "Failed to get data for 'Value'"s},
      {"missing", std::nullopt, ""s, 0, "Failed to get data for 'Value'"s},
      {"short text", REG_SZ, "12\0"s, 0, "Invalid data type for 'Value'"s},
      {"long text", REG_SZ, "1234567890\0"s, 0, "Failed to get data for 'Value'"s},
      {"four binary bytes", REG_BINARY, "\x01\0\0\0"s, 0, "Invalid data type for 'Value'"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t number = 12345;
    const auto error =
        ReadStored(c.type, c.bytes, [&](TRegistry& reg) { number = reg.ReadInteger("Value"); });
    EXPECT_EQ(error, c.error);
    if (!c.error) {
      EXPECT_EQ(number, c.number);
    }
  }
}

TEST_F(RegistryTest, ReadIntegerWithoutACurrentKeyRaises) {
  TRegistry reg;
  EXPECT_EQ(RaisedMessage([&] { reg.ReadInteger("VersionHi"); }),
            "Failed to get data for 'VersionHi'"s);
}

TEST_F(RegistryTest, WritesStoreTheTypesAndRawBytes) {
  store.CreateKey(HKEY_LOCAL_MACHINE, kKey);
  TRegistry reg;
  OpenWith(reg);
  reg.WriteString("Text", "C:\\Fennick\\Tesselin.plgn");
  reg.WriteString("Empty", "");
  reg.WriteInteger("Two", 2);
  reg.WriteInteger("Negative", -2);

  // Looks into the store itself, since reading back through the class could hide a mistake that
  // its write and read share.
  const auto text = store.GetValue(HKEY_LOCAL_MACHINE, kKey, "Text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, REG_SZ);
  EXPECT_EQ(text->bytes, "C:\\Fennick\\Tesselin.plgn\0"s);
  const auto empty = store.GetValue(HKEY_LOCAL_MACHINE, kKey, "Empty");
  ASSERT_TRUE(empty);
  // An empty text is stored as its terminator alone, one byte and not none.
  EXPECT_EQ(empty->bytes, "\0"s);
  const auto two = store.GetValue(HKEY_LOCAL_MACHINE, kKey, "Two");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->type, REG_DWORD);
  EXPECT_EQ(two->bytes, "\x02\0\0\0"s);
  const auto negative = store.GetValue(HKEY_LOCAL_MACHINE, kKey, "Negative");
  ASSERT_TRUE(negative);
  // -2 is 0xfffffffe, stored lowest byte first.
  EXPECT_EQ(negative->bytes, "\xfe\xff\xff\xff"s);
  EXPECT_EQ(reg.ReadInteger("Negative"), -2);
  EXPECT_EQ(reg.ReadString("Text"), "C:\\Fennick\\Tesselin.plgn");
}

TEST_F(RegistryTest, ValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  // The value exists in capitals before the write, which must replace its data and neither add a
  // second value nor rename the first.
  store.SetString(HKEY_LOCAL_MACHINE, kKey, "PLUGINNAME", "old");
  TRegistry reg;
  OpenWith(reg);
  reg.WriteString("pluginName", "new");
  const auto values = store.Values(HKEY_LOCAL_MACHINE, kKey);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "PLUGINNAME");
  EXPECT_EQ(values[0].bytes, "new\0"s);
}

TEST_F(RegistryTest, AFailedWriteRaisesWithTheValuesName) {
  struct Case {
    const char* what;
    std::uint32_t access;  // 0: no current key at all
    std::vector<PlannedFault> faults;
  };
  // Each write is expected to make one RegSetValue call: the first planned refusal meets
  // WriteString, the second WriteInteger.
  const Case cases[] = {
      {"no current key", 0, {}},
      {"key opened for reading", KEY_READ, {}},
      {"the store refuses",
       KEY_ALL_ACCESS,
       {{Call::RegSetValue, 1, Fault::Refuse, 1016 /* ERROR_REGISTRY_IO_FAILED */},
        {Call::RegSetValue, 2, Fault::Refuse, 1016}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Hides the fixture's store, giving each case an empty one. The object's calls pass through
    // `faulty`, while the test creates the key and checks the values directly on this store.
    FakeRegistry store;
    FakeKernel kernel;
    FaultPlan plan(kernel);
    FaultyRegistry faulty(store, plan);
    OsBinding bound(Bindings(faulty));
    store.CreateKey(HKEY_LOCAL_MACHINE, kKey);
    for (const PlannedFault& f : c.faults) plan.Add(f);
    TRegistry reg;
    if (c.access != 0) OpenWith(reg, c.access);
    EXPECT_EQ(RaisedMessage([&] { reg.WriteString("Name", "x"); }),
              "Failed to set data for 'Name'"s);
    EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("Number", 1); }),
              "Failed to set data for 'Number'"s);
    EXPECT_TRUE(store.Values(HKEY_LOCAL_MACHINE, kKey).empty());
    // Shows that both refusals were really met, so the messages above came from the store's
    // refusal and not from an earlier failure.
    EXPECT_TRUE(plan.AllFired());
  }
}

}  // namespace
