// Conversions from UTF-16 into a code page (WideCharToMultiByte) as Windows and Wine both
// make them, written out once: the Wine tests hold the Win32 binding to them, the native
// tests the fake kernel, so that the fake answers as the system does. Only what the two
// agree on: under UTF-8 Wine also takes flags and a report that Windows refuses.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/os.h"
#include "runtime/winconst.h"

namespace expected {

// A Western Windows' ANSI code page.
inline constexpr std::uint32_t kWestern = 1252;

struct Conversion {
  const char* what;
  std::uint32_t codePage;
  std::uint32_t flags;
  std::wstring text;
  bool report;  // a used-default report is asked for
  bool converts;
  std::string converted;
  bool usedDefault;     // what the report says
  std::uint32_t error;  // the last error when it does not convert
};

inline std::vector<Conversion> Conversions() {
  const std::wstring lookAlikes = L"\u0141\u00f3d\u017a";  // "Łódź"
  const std::wstring loneSurrogate = std::wstring(L"a") + wchar_t(0xD83D) + L"b";
  return {
      {"no look-alikes", kWestern, WC_NO_BEST_FIT_CHARS, lookAlikes, true, true,
       "?\xf3"
       "d?",
       true, 0},
      {"no look-alikes, no report", kWestern, WC_NO_BEST_FIT_CHARS, lookAlikes, false, true,
       "?\xf3"
       "d?",
       false, 0},
      {"best fit", kWestern, 0, lookAlikes, true, true,
       "L\xf3"
       "dz",
       false, 0},
      {"no look-alike to give", kWestern, 0, L"\u041f\u0443\u0442\u044c", true, true, "????", true,
       0},
      {"spelled", kWestern, WC_NO_BEST_FIT_CHARS, L"Caf\u00e9", true, true, "Caf\xe9", false, 0},
      {"UTF-8", CP_UTF8, WC_ERR_INVALID_CHARS, lookAlikes, false, true,
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba",
       false, 0},
      {"UTF-8 beyond the BMP", CP_UTF8, WC_ERR_INVALID_CHARS,
       std::wstring() + wchar_t(0xD83D) + wchar_t(0xDE00), false, true, "\xf0\x9f\x98\x80", false,
       0},
      {"UTF-8, a lone surrogate half refused", CP_UTF8, WC_ERR_INVALID_CHARS, loneSurrogate, false,
       false, "", false, ERROR_NO_UNICODE_TRANSLATION},
      {"UTF-8, a lone surrogate half replaced", CP_UTF8, 0, loneSurrogate, false, true,
       "a\xef\xbf\xbd"
       "b",
       false, 0},
  };
}

// `kernel` makes each conversion of the table as the system does.
inline void ExpectConversions(KernelApi& kernel) {
  for (const Conversion& c : Conversions()) {
    SCOPED_TRACE(c.what);
    std::string converted = "before";
    bool usedDefault = !c.usedDefault;
    kernel.SetLastError(0);
    EXPECT_EQ(kernel.WideCharToMultiByte(c.codePage, c.flags, c.text, &converted,
                                         c.report ? &usedDefault : nullptr),
              c.converts);
    if (c.converts) {
      EXPECT_EQ(converted, c.converted);
      if (c.report) {
        EXPECT_EQ(usedDefault, c.usedDefault);
      }
    } else {
      EXPECT_EQ(kernel.GetLastError(), c.error);
    }
  }
}

}  // namespace expected
