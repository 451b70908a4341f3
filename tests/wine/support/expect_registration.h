// Checks the plugin's key in this prefix's registry against the shared registration
// oracle, value by value: type and raw bytes as RegQueryValueExA gives them.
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
