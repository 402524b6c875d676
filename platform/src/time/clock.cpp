/*
 * Supplies tick counts and wall time from the host clocks, or ticks from a stored value while the
 * virtual clock is on. NowMs chooses between the two tick sources, reading atomics so that it
 * needs no lock. Switching modes wakes the dispatcher, which then looks at the clock again.
 * Advancing is left to the dispatcher, which writes the new time back through SetVirtualNowMs
 * before the hooks run. Wall time is independent of the virtual clock.
 */
#include "time/clock.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "time/clock_internal.h"

#include <errhandlingapi.h>
#include <profileapi.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform::time {

namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualNow{0};

struct Hooks {
    std::mutex lock;
    std::vector<void (*)()> list;
};
Hooks& TheHooks()
{
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochMs = 11644473600000LL;

int64_t HostUtcMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return kUnixEpochMs + static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

namespace detail {

uint64_t RealNowMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void SetVirtualNowMs(uint64_t ms)
{
    g_virtualNow.store(ms);
}

}  // namespace detail

uint64_t NowMs()
{
    if (g_virtual.load())
        return g_virtualNow.load();
    return detail::RealNowMs();
}

void EnableVirtualClock()
{
    EnableVirtualClock(detail::RealNowMs());
}

void EnableVirtualClock(uint64_t startMs)
{
    // The start value goes in before the flag, so a reader that sees the virtual clock enabled
    // cannot pick up a stale time.
    g_virtualNow.store(startMs);
    g_virtual.store(true);
    detail::WakeDispatcher();
}

void DisableVirtualClock()
{
    g_virtual.store(false);
    // Also releases a thread blocked in Dispatcher::Advance, whose wait ends once the virtual
    // clock is off.
    detail::WakeDispatcher();
}

bool VirtualClockEnabled()
{
    return g_virtual.load();
}

void AdvanceVirtualClock(uint64_t ms)
{
    if (!g_virtual.load()) {
        core::TraceLine("AdvanceVirtualClock: the virtual clock is not enabled");
        return;
    }
    detail::AdvanceDispatcher(ms);
    std::vector<void (*)()> hooks;
    {
        Hooks& h = TheHooks();
        std::lock_guard<std::mutex> guard(h.lock);
        // Hooks run from a copy with the lock released, so a hook may itself call
        // AddClockAdvanceHook without deadlock; one added that way first runs on the next advance.
        hooks = h.list;
    }
    for (auto hook : hooks)
        hook();
}

void AddClockAdvanceHook(void (*hook)())
{
    Hooks& h = TheHooks();
    std::lock_guard<std::mutex> guard(h.lock);
    for (auto existing : h.list)
        if (existing == hook)
            return;
    h.list.push_back(hook);
}

int64_t WallClockMs()
{
    int64_t offset = device::HasRoot() ? device::ProfileInt("clock.offset_ms", 0) : 0;
    return HostUtcMs() + offset;
}

void SetWallClockMs(int64_t utcMs)
{
    // Storing the difference keeps the clock running: a time 5 seconds ahead of the host is saved
    // as 5000.
    device::ProfileSetInt("clock.offset_ms", utcMs - HostUtcMs());
}

}  // namespace platform::time

DWORD WINAPI GetTickCount()
{
    // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days.
    return static_cast<DWORD>(platform::time::NowMs());
}

// A microsecond counter on the device clock: enough for the one caller that
// measures intervals with it.
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency)
{
    if (!lpFrequency) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpFrequency->QuadPart = 1000000;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount)
{
    if (!lpPerformanceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Real time is read directly because NowMs has already dropped everything below a millisecond.
    if (platform::time::VirtualClockEnabled()) {
        lpPerformanceCount->QuadPart = static_cast<LONGLONG>(platform::time::NowMs() * 1000);
    } else {
        struct timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        lpPerformanceCount->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    return TRUE;
}
