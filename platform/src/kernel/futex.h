// Futex wait and wake on 32-bit words, private or in a shared mapping (the
// same calls serve both, so one wait can be woken from another process).
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::kernel {

// Blocks while *word == expected, at most timeoutMs (UINT32_MAX: no limit).
// Returns early on a wake, a signal or a spurious wake-up.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutMs);

// Changes the word and wakes every thread blocked on it, including one that
// sleeps in FutexWaitOrEpoll on the word.
void FutexBumpAndWake(std::atomic<uint32_t>* word);

// The calling thread's own epoll set, made on first use: host descriptors a
// thread watches while it waits for a word. -1 when the host refuses one.
int ThreadEpollSet();

// FutexWait on a word of this process that also ends when a descriptor of the
// thread's epoll set (ThreadEpollSet) becomes ready; ready(key) then runs for
// each, with the epoll data of its registration. Only bumps made by
// FutexBumpAndWake in this process end the sleep: a word in a mapping other
// processes bump is waited on with FutexWait.
void FutexWaitOrEpoll(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutMs,
                      void (*ready)(void* context, uint64_t key), void* context);

}  // namespace platform::kernel
