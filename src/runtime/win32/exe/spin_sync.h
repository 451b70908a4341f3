// Once-only calls and a plain lock on one machine word each, for the pthread calls that the
// C++ run-time makes in the setup exe (pthread.cpp). Neither is ever held for long or
// wanted by two threads at once, so a thread that finds one taken sleeps a moment and
// tries again.
#pragma once
#include <cstdint>

namespace spinsync {

// `control` starts at 0. The first caller runs `routine`; any other waits until it has run.
void RunOnce(volatile long* control, void (*routine)());

// `word` is free when 0 or -1 (both count as unlocked), held when 1.
void Lock(volatile std::intptr_t* word);
void Unlock(volatile std::intptr_t* word);

}  // namespace spinsync
