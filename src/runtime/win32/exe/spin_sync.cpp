/*
 * Guards a one-time call and a lock with interlocked swaps on a single word each: whoever swaps
 * the word out of its idle or free value goes ahead, and the rest sleep and retry.
 */
#include "runtime/win32/win.h"

#include "runtime/win32/exe/spin_sync.h"

namespace spinsync {
namespace {

constexpr LONG kOnceIdle = 0;
constexpr LONG kOnceBusy = 1;
constexpr LONG kOnceDone = 2;

void* const kFree = reinterpret_cast<void*>(std::intptr_t{0});
void* const kFreeToo = reinterpret_cast<void*>(std::intptr_t{-1});
void* const kHeld = reinterpret_cast<void*>(std::intptr_t{1});

void* volatile* Word(volatile std::intptr_t* word) {
  return reinterpret_cast<void* volatile*>(word);
}

}  // namespace

void RunOnce(volatile long* control, void (*routine)()) {
  static_assert(sizeof(long) == sizeof(LONG), "a long is the interlocked word");
  auto* word = reinterpret_cast<volatile LONG*>(control);
  for (;;) {
    const LONG seen = InterlockedCompareExchange(word, kOnceBusy, kOnceIdle);
    if (seen == kOnceDone) return;
    if (seen == kOnceIdle) {
      routine();
      // Stored only once the routine has returned, so a caller that sees kOnceDone also sees what
      // it set up.
      InterlockedExchange(word, kOnceDone);
      return;
    }
    Sleep(1);
  }
}

void Lock(volatile std::intptr_t* word) {
  for (;;) {
    if (InterlockedCompareExchangePointer(Word(word), kHeld, kFree) == kFree) return;
    if (InterlockedCompareExchangePointer(Word(word), kHeld, kFreeToo) == kFreeToo) return;
    Sleep(1);
  }
}

// A word that began at -1 is 0 from its first unlock on.
void Unlock(volatile std::intptr_t* word) { InterlockedExchangePointer(Word(word), kFree); }

}  // namespace spinsync
