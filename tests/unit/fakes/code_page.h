// The ANSI code page of the simulated machine: a Western one, in which the code points up to
// U+00FF spell themselves (as in ISO 8859-1, which code page 1252 holds) and nothing else
// has a spelling. The system's conversion with WC_NO_BEST_FIT_CHARS gives "?", its default
// character, for each code unit without one, and reports that it did.
#pragma once
#include <string>

inline void WesternAnsi(const std::wstring& text, std::string* ansi, bool* exact) {
  ansi->clear();
  *exact = true;
  for (const wchar_t unit : text) {
    const bool spelled = static_cast<unsigned long>(unit) <= 0xFF;
    *ansi += spelled ? static_cast<char>(unit) : '?';
    *exact = *exact && spelled;
  }
}

// Text in that code page as the registry holds it: UTF-16, little-endian.
inline std::string WesternToUtf16(const std::string& ansi) {
  std::string bytes;
  for (const char c : ansi) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}
