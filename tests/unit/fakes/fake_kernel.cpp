/*
 * Simulates time without waiting: a sleep moves the clock at once, then runs due events on the
 * caller's stack.
 */
#include "fakes/fake_kernel.h"

#include <cstring>

void FakeKernel::Sleep(std::uint32_t ms) {
  sleeps_.push_back(ms);
  // The clock jumps first, so after Sleep(100) from 0 an event set for 30 reads 100.
  nowMs_ += ms;
  while (!events_.empty() && events_.begin()->first <= nowMs_) {
    auto event = std::move(events_.begin()->second);
    // Removed before it runs, so an event that itself calls Sleep or At does not run twice.
    events_.erase(events_.begin());
    event();
  }
}

bool FakeKernel::FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) {
  std::memset(buffer, 0, size);
  const auto found = messages.find(code);
  if (found == messages.end() || size == 0) return false;
  std::strncpy(buffer, found->second.c_str(), size - 1);
  return true;
}

bool FakeKernel::WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags,
                                     const std::wstring& text, std::string* converted,
                                     bool* usedDefault) {
  return ConvertFromUtf16(*this, codePage, flags, text, converted, usedDefault);
}

void FakeKernel::At(std::uint64_t atMs, std::function<void()> event) {
  events_.emplace(atMs, std::move(event));
}
