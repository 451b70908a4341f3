// Win32 codes that only the fakes and the tests speak, with their system numbers: the
// program passes each on as it passes any code, so they are no names of its own.
#pragma once
#include <cstdint>

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
// ERROR_INVALID_WINDOW_HANDLE: what a stray call may leave behind as the last error, as a
// full disk under Wine and a wake-up of the main thread do; a failure must never carry it.
constexpr std::uint32_t kUnrelatedCode = 1400;
