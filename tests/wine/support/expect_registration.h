// Checks the plugin's key in this prefix's registry against the shared registration
// oracle, value by value: type and raw bytes as RegQueryValueExA gives them; and an
// install's files against the payloads.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "shared/registration.h"
#include "support/driver.h"

// The five values as a registration for a host installed in `dir` (as its registry entry
// spells it) must leave them; other values of the key are not looked at.
inline void ExpectRegistration(const std::string& dir) {
  for (const expected::RegisteredValue& e : expected::Registration(dir)) {
    const driver::RegValue v = driver::ReadValue(expected::kPluginKey, e.name);
    ASSERT_TRUE(v.exists) << e.name;
    EXPECT_EQ(v.type, e.type) << e.name;
    EXPECT_EQ(v.data, e.bytes) << e.name;
  }
}

// Both files in `dir` are the payloads this test program carries (the setup's own), byte
// for byte, and the plugin is registered for a host in `dir`.
inline void ExpectInstalled(const std::string& dir) {
  std::string plgn, chm;
  ASSERT_TRUE(driver::ReadFileBytes(dir + "\\Tesselin.plgn", &plgn)) << "no Tesselin.plgn";
  ASSERT_TRUE(driver::ReadFileBytes(dir + "\\Tesselin.chm", &chm)) << "no Tesselin.chm";
  EXPECT_TRUE(plgn == driver::OwnResource("FILE1")) << "Tesselin.plgn differs from FILE1";
  EXPECT_TRUE(chm == driver::OwnResource("FILE2")) << "Tesselin.chm differs from FILE2";
  ExpectRegistration(dir);
}
