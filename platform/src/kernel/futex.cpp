#include "kernel/futex.h"

#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

namespace platform::kernel {

namespace {

// Threads asleep in epoll rather than on their futex word: a bump of the word
// writes their wake descriptor. The count spares every other bump the lock.
struct EpollSleeper {
    std::atomic<uint32_t>* word;
    int wakeFd;
};

std::mutex& SleepersLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<EpollSleeper>& Sleepers()
{
    static auto* sleepers = new std::vector<EpollSleeper>;
    return *sleepers;
}

std::atomic<int> g_sleeperCount{0};

constexpr uint64_t kWakeKey = UINT64_MAX;

// The thread's epoll set with its wake descriptor in it, closed when the
// thread ends.
struct ThreadEpoll {
    int epollFd = -1;
    int wakeFd = -1;
    bool tried = false;

    ~ThreadEpoll()
    {
        if (epollFd >= 0)
            close(epollFd);
        if (wakeFd >= 0)
            close(wakeFd);
    }

    bool Ready()
    {
        if (tried)
            return epollFd >= 0;
        tried = true;
        int set = epoll_create1(EPOLL_CLOEXEC);
        int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeKey;
        if (set < 0 || wake < 0 || epoll_ctl(set, EPOLL_CTL_ADD, wake, &ev) != 0) {
            if (set >= 0)
                close(set);
            if (wake >= 0)
                close(wake);
            return false;
        }
        epollFd = set;
        wakeFd = wake;
        return true;
    }
};

thread_local ThreadEpoll t_epoll;

}  // namespace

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
    // Ordered after the bump: a sleeper that registered after this load
    // finds the word changed and does not sleep.
    if (g_sleeperCount.load(std::memory_order_seq_cst) == 0)
        return;
    std::lock_guard<std::mutex> guard(SleepersLock());
    for (const EpollSleeper& sleeper : Sleepers()) {
        if (sleeper.word != word)
            continue;
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(sleeper.wakeFd, &one, sizeof one);
    }
}

int ThreadEpollSet()
{
    return t_epoll.Ready() ? t_epoll.epollFd : -1;
}

void FutexWaitOrEpoll(std::atomic<uint32_t>* word, uint32_t expected, uint32_t timeoutMs,
                      void (*ready)(void* context, uint64_t key), void* context)
{
    if (!t_epoll.Ready()) {
        FutexWait(word, expected, timeoutMs);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(SleepersLock());
        Sleepers().push_back({word, t_epoll.wakeFd});
        g_sleeperCount.fetch_add(1, std::memory_order_seq_cst);
    }
    epoll_event events[16];
    int n = 0;
    // Ordered after the registration: a bump before it is seen here, one
    // after it writes the wake descriptor.
    if (word->load(std::memory_order_seq_cst) == expected) {
        const int timeout = timeoutMs == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
        n = epoll_wait(t_epoll.epollFd, events, 16, timeout);
    }
    {
        std::lock_guard<std::mutex> guard(SleepersLock());
        auto& sleepers = Sleepers();
        auto mine = std::find_if(sleepers.begin(), sleepers.end(), [&](const EpollSleeper& s) {
            return s.word == word && s.wakeFd == t_epoll.wakeFd;
        });
        if (mine != sleepers.end())
            sleepers.erase(mine);
        g_sleeperCount.fetch_sub(1, std::memory_order_seq_cst);
    }
    // Only now, unregistered: what ready() sets wakes nobody through the
    // descriptor, and a wake written before is drained here.
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeKey) {
            uint64_t count = 0;
            [[maybe_unused]] ssize_t r = read(t_epoll.wakeFd, &count, sizeof count);
        } else {
            ready(context, events[i].data.u64);
        }
    }
}

}  // namespace platform::kernel
