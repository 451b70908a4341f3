// Text into the ANSI code page: the fake kernel's conversion held to the system's, and
// ToAnsiExactly's spelling on a Western and on a UTF-8 machine.
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_kernel.h"
#include "runtime/os.h"
#include "runtime/winconst.h"
#include "shared/conversions.h"

namespace {

TEST(FakeConversion, AnswersAsTheSystemDoes) {
  FakeKernel kernel;
  expected::ExpectConversions(kernel);
}

// Where Wine is more lenient than Windows, the fake is as strict as Windows' documentation.
TEST(FakeConversion, RefusesUnderUtf8WhatWindowsRefuses) {
  const struct {
    const char* what;
    std::uint32_t flags;
    bool report;
    std::uint32_t error;
  } cases[] = {
      {"no look-alikes", WC_NO_BEST_FIT_CHARS, false, ERROR_INVALID_FLAGS},
      {"a used-default report", 0, true, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKernel kernel;
    std::string converted;
    bool usedDefault = false;
    EXPECT_FALSE(kernel.WideCharToMultiByte(CP_UTF8, c.flags, L"abc", &converted,
                                            c.report ? &usedDefault : nullptr));
    EXPECT_EQ(kernel.GetLastError(), c.error);
  }
  FakeKernel kernel;
  std::string converted;
  EXPECT_FALSE(kernel.WideCharToMultiByte(expected::kWestern, WC_ERR_INVALID_CHARS, L"abc",
                                          &converted, nullptr))
      << "the flag is UTF-8's alone";
  EXPECT_EQ(kernel.GetLastError(), ERROR_INVALID_FLAGS);
}

// Spelled exactly or not at all: a look-alike never stands for a character, and where the
// code page is UTF-8 only text that is no text fails.
TEST(ToAnsiExactly, SpellsEachCharacterAsItselfOrSaysItCannot) {
  const std::wstring lookAlikes = L"\u0141\u00f3d\u017a";
  const std::wstring loneSurrogate = std::wstring(L"a") + wchar_t(0xD83D) + L"b";
  const struct {
    const char* what;
    std::uint32_t codePage;
    std::wstring text;
    bool exact;
    std::string ansi;
  } cases[] = {
      {"ASCII", expected::kWestern, L"Fennick", true, "Fennick"},
      {"nothing", expected::kWestern, L"", true, ""},
      {"a letter the code page has", expected::kWestern, L"Caf\u00e9", true, "Caf\xe9"},
      {"letters with look-alikes", expected::kWestern, lookAlikes, false,
       "?\xf3"
       "d?"},
      {"Cyrillic", expected::kWestern, L"\u041f\u0443\u0442\u044c", false, "????"},
      {"letters with look-alikes under UTF-8", CP_UTF8, lookAlikes, true,
       "\xc5\x81\xc3\xb3"
       "d\xc5\xba"},
      {"Cyrillic under UTF-8", CP_UTF8, L"\u041f\u0443\u0442\u044c", true,
       "\xd0\x9f\xd1\x83\xd1\x82\xd1\x8c"},
      // No conversion at all: as many "?" as the text has code units.
      {"a lone surrogate half under UTF-8", CP_UTF8, loneSurrogate, false, "???"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKernel kernel;
    kernel.ansiCodePage = c.codePage;
    Os bindings;
    bindings.kernel = &kernel;
    OsBinding bound(bindings);
    std::string ansi = "before";
    EXPECT_EQ(ToAnsiExactly(c.text, ansi), c.exact);
    EXPECT_EQ(ansi, c.ansi);
  }
}

}  // namespace
