#include "kernel/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace platform::kernel {

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutMs)
{
    struct timespec relative;
    struct timespec* timeout = nullptr;
    if (timeoutMs != UINT32_MAX) {
        relative.tv_sec = static_cast<time_t>(timeoutMs / 1000);
        relative.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
        timeout = &relative;
    }
    // Not FUTEX_PRIVATE_FLAG: the word may live in a mapping shared with other processes.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, expected, timeout, nullptr, 0);
}

void FutexBumpAndWake(std::atomic<uint32_t>* word)
{
    word->fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform::kernel
