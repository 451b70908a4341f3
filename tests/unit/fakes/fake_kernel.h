// Kernel services of one simulated process: its last-error code, a virtual clock that
// Sleep advances, and events due on that clock.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fakes/code_page.h"
#include "runtime/os.h"

class FakeKernel : public KernelApi {
 public:
  std::uint32_t GetLastError() override { return lastError_; }
  void SetLastError(std::uint32_t code) override { lastError_ = code; }
  // Advances the clock, then runs the events that have come due, in time order.
  void Sleep(std::uint32_t ms) override;
  bool FormatMessageA(std::uint32_t code, char* buffer, std::uint32_t size) override;
  std::uint32_t GetACP() override { return ansiCodePage; }
  bool WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const std::wstring& text,
                           std::string* converted, bool* usedDefault) override;

  // Runs `event` once the clock has reached `atMs`.
  void At(std::uint64_t atMs, std::function<void()> event);
  std::uint64_t Now() const { return nowMs_; }
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }

  // What FormatMessageA knows; other codes have no text.
  std::map<std::uint32_t, std::string> messages;
  // The machine's ANSI code page: kWesternCodePage or CP_UTF8 (fakes/code_page.h).
  std::uint32_t ansiCodePage = kWesternCodePage;

 private:
  std::uint32_t lastError_ = 0;
  std::uint64_t nowMs_ = 0;
  std::vector<std::uint32_t> sleeps_;
  std::multimap<std::uint64_t, std::function<void()>> events_;
};

// The executable and current directory of one simulated process, as the wide calls give
// them. A failing query comes from a FaultPlan.
class FakeProcess : public ProcessApi {
 public:
  std::wstring GetModuleFileNameW() override { return moduleFileName; }
  std::wstring GetCurrentDirectoryW() override { return currentDirectory; }

  std::wstring currentDirectory = L"C:\\Users\\user\\Downloads";
  std::wstring moduleFileName = L"C:\\Users\\user\\Downloads\\TesselinSetup.exe";
};
