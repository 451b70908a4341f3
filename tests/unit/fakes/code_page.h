// The ANSI code pages a simulated machine can have, with the system's conversion from
// UTF-16 into them (WideCharToMultiByte):
//
// - kWesternCodePage, 1252, in which the code points up to U+00FF spell themselves (as in
//   ISO 8859-1, which code page 1252 holds). Without WC_NO_BEST_FIT_CHARS the system spells
//   some others by a look-alike, as Windows' best fit for 1252 does ("Ł" as "L", "ź" as
//   "z"); everything else, and everything but those up to U+00FF with the flag, is "?",
//   the default character, which the used-default report tells.
// - CP_UTF8, in which every character is spelled; a lone surrogate half is U+FFFD, or
//   refused with WC_ERR_INVALID_CHARS.
//
// Flags and reports are taken or refused as the system takes them; flags this fake does
// not model are refused too.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/os.h"
#include "runtime/winconst.h"

constexpr std::uint32_t kWesternCodePage = 1252;

namespace code_page_detail {

// Windows' best fit for 1252, for letters of Latin Extended-A that a folder name may hold.
inline char WesternLookAlike(wchar_t unit) {
  struct Fit {
    wchar_t unit;
    char lookAlike;
  };
  static const Fit kFits[] = {
      {L'\u0104', 'A'}, {L'\u0105', 'a'}, {L'\u0106', 'C'}, {L'\u0107', 'c'}, {L'\u010C', 'C'},
      {L'\u010D', 'c'}, {L'\u0118', 'E'}, {L'\u0119', 'e'}, {L'\u011A', 'E'}, {L'\u011B', 'e'},
      {L'\u0141', 'L'}, {L'\u0142', 'l'}, {L'\u0143', 'N'}, {L'\u0144', 'n'}, {L'\u0158', 'R'},
      {L'\u0159', 'r'}, {L'\u015A', 'S'}, {L'\u015B', 's'}, {L'\u0179', 'Z'}, {L'\u017A', 'z'},
      {L'\u017B', 'Z'}, {L'\u017C', 'z'},
  };
  for (const Fit& fit : kFits)
    if (fit.unit == unit) return fit.lookAlike;
  return '\0';
}

inline bool IsSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

inline void AppendUtf8(std::uint32_t point, std::string* out) {
  if (point < 0x80) {
    *out += static_cast<char>(point);
  } else if (point < 0x800) {
    *out += static_cast<char>(0xC0 | point >> 6);
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out += static_cast<char>(0xE0 | point >> 12);
    *out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | point >> 18);
    *out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace code_page_detail

// WideCharToMultiByte(codePage, flags, text, ..., no default character, usedDefault) on the
// simulated machine: 0 and `converted` on success, otherwise the error code that the system
// would leave as the last error. `usedDefault` may be null.
inline std::uint32_t ConvertFromUtf16(std::uint32_t codePage, std::uint32_t flags,
                                      const std::wstring& text, std::string* converted,
                                      bool* usedDefault) {
  using namespace code_page_detail;
  converted->clear();
  if (text.empty()) return ERROR_INVALID_PARAMETER;
  if (codePage == CP_UTF8) {
    if (flags & ~WC_ERR_INVALID_CHARS) return ERROR_INVALID_FLAGS;
    if (usedDefault) return ERROR_INVALID_PARAMETER;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint32_t point = static_cast<std::uint32_t>(text[i]) & 0xFFFF;
      const std::uint32_t next =
          i + 1 < text.size() ? static_cast<std::uint32_t>(text[i + 1]) & 0xFFFF : 0;
      if (point >= 0xD800 && point <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
        point = 0x10000 + ((point - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else if (IsSurrogate(point)) {
        if (flags & WC_ERR_INVALID_CHARS) return ERROR_NO_UNICODE_TRANSLATION;
        point = 0xFFFD;
      }
      AppendUtf8(point, converted);
    }
    return 0;
  }
  if (codePage != kWesternCodePage) return ERROR_INVALID_PARAMETER;  // not on this machine
  if (flags & ~WC_NO_BEST_FIT_CHARS) return ERROR_INVALID_FLAGS;
  const bool bestFit = !(flags & WC_NO_BEST_FIT_CHARS);
  bool defaulted = false;
  for (const wchar_t unit : text) {
    const char lookAlike = bestFit ? WesternLookAlike(unit) : '\0';
    if (static_cast<std::uint32_t>(unit) <= 0xFF) {
      *converted += static_cast<char>(unit);
    } else if (lookAlike != '\0') {
      *converted += lookAlike;
    } else {
      *converted += '?';
      defaulted = true;
    }
  }
  if (usedDefault) *usedDefault = defaulted;
  return 0;
}

// The same as a kernel's call: a failure is left as `kernel`'s last error.
inline bool ConvertFromUtf16(KernelApi& kernel, std::uint32_t codePage, std::uint32_t flags,
                             const std::wstring& text, std::string* converted, bool* usedDefault) {
  const std::uint32_t error = ConvertFromUtf16(codePage, flags, text, converted, usedDefault);
  if (error != 0) kernel.SetLastError(error);
  return error == 0;
}

// Text in the Western code page as the registry holds it: UTF-16, little-endian.
inline std::string WesternToUtf16(const std::string& ansi) {
  std::string bytes;
  for (const char c : ansi) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// A value name, which is ASCII, as the narrow calls take it.
inline std::string AsciiName(const std::wstring& name) {
  std::string narrow;
  for (const wchar_t unit : name) narrow += static_cast<char>(unit);
  return narrow;
}
