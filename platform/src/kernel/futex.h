// Futex wait and wake on 32-bit words, private or in a shared mapping (the
// same calls serve both, so one wait can be woken from another process).
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::kernel {

// Blocks while *word == expected, at most timeoutMs (UINT32_MAX: no limit).
// Returns early on a wake, a signal or a spurious wake-up.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutMs);

// Changes the word and wakes every thread blocked on it.
void FutexBumpAndWake(std::atomic<uint32_t>* word);

}  // namespace platform::kernel
