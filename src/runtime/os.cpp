#include "runtime/os.h"

#include <algorithm>

#include "runtime/winconst.h"

namespace {
Os g_os;
constexpr std::uint32_t kMessageBufferSize = 1024;

std::string UnknownErrorText(std::uint32_t code) {
  return "Unknown error (code " + std::to_string(code) + ").";
}
}  // namespace

Os& os() { return g_os; }

OsBinding::OsBinding(const Os& bindings) : saved_(g_os) { g_os = bindings; }
OsBinding::~OsBinding() { g_os = saved_; }

std::string SystemErrorText(std::uint32_t code) {
  // Code 0 has a text, "completed successfully", which is no word for a failure.
  if (code == 0) return UnknownErrorText(code);
  char buffer[kMessageBufferSize] = {};
  const bool found = os().kernel->FormatMessageA(code, buffer, kMessageBufferSize);
  // Up to the first NUL, and never past the buffer even if the lookup filled it.
  std::string text(buffer, std::find(buffer, buffer + kMessageBufferSize, '\0'));
  return found && !text.empty() ? text : UnknownErrorText(code);
}

bool ToAnsiExactly(const std::wstring& text, std::string& ansi) {
  ansi.clear();
  if (text.empty()) return true;  // the system refuses to convert nothing
  KernelApi& kernel = *os().kernel;
  const std::uint32_t codePage = kernel.GetACP();
  // Under UTF-8 every character has a spelling, and the system takes neither the flag nor
  // the report; a lone surrogate half, which has none, is refused instead.
  const bool utf8 = codePage == CP_UTF8;
  bool usedDefault = false;
  if (!kernel.WideCharToMultiByte(codePage, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                                  text, &ansi, utf8 ? nullptr : &usedDefault)) {
    // No text at all would read as none; one that no name can be keeps its length.
    ansi.assign(text.size(), '?');
    return false;
  }
  return !usedDefault;
}
