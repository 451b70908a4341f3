#include "runtime/os.h"

#include <algorithm>

namespace {
Os g_os;
constexpr std::uint32_t kMessageBufferSize = 1024;
}  // namespace

Os& os() { return g_os; }

OsBinding::OsBinding(const Os& bindings) : saved_(g_os) { g_os = bindings; }
OsBinding::~OsBinding() { g_os = saved_; }

std::string UnknownErrorText(std::uint32_t code) {
  return "Unknown error (code " + std::to_string(code) + ").";
}

std::string SystemErrorText(std::uint32_t code) {
  char buffer[kMessageBufferSize] = {};
  const bool found = os().kernel->FormatMessageA(code, buffer, kMessageBufferSize);
  // Up to the first NUL, and never past the buffer even if the lookup filled it.
  std::string text(buffer, std::find(buffer, buffer + kMessageBufferSize, '\0'));
  return found && !text.empty() ? text : UnknownErrorText(code);
}
