#include "runtime/os.h"

#include <algorithm>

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
