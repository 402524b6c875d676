// Java heap blocks, the VM wake event, the VM event lock and the clocks.

#include "zv_system.h"

#include "utils/reg_util.h"
#include "utils/time_util.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// 2 MB, used when the heap size setting reads 0.
constexpr DWORD kDefaultHeapSize = 0x200000;
constexpr DWORD kSecondBlockSize = 102400;
// A signal from within this distance of the waiter's stack mark comes from
// the waiting thread itself.
constexpr intptr_t kStackMarkReach = 999;

// Single process-wide state behind the wake, lock and clock functions. The created flags let
// kjava_core_init skip what already exists and kjava_core_fini tear it down once.
struct WakeBlock {
    // Handles are read by any thread that signals or locks; kjava_core_fini
    // takes them out before closing, so a late caller finds none rather than
    // a closed handle.
    std::atomic<HANDLE> wakeEvent{nullptr};
    // Stack address of the first thread to wait since the event was created; 0 while none has
    // waited.
    std::atomic<uintptr_t> stackMark{0};
    CRITICAL_SECTION portingLock;
    // A critical section has no null value to test, so this flag does for it what a null handle
    // does for the others.
    std::atomic<bool> portingLockLive{false};
    std::atomic<HANDLE> semaphoreLock{nullptr};
    std::atomic<HANDLE> spareSemaphore{nullptr};
    std::atomic<DWORD> timeBase{0};
    // Needed beside timeBase because 0 is a valid tick count. kjava_core_fini leaves both alone,
    // so uptime runs on across a fini and a new init.
    std::atomic<bool> timeBaseTaken{false};
    std::atomic<bool> wakeEventCreated{false};
    std::atomic<bool> locksCreated{false};
};

WakeBlock g_wake;

// Only roughly the caller's position, since the frame measured depends on inlining; it is fit for
// comparing distances, not for equality.
uintptr_t StackPosition()
{
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

// Either half may be null and is then skipped. 0x100000002 gives high 1 and low 2.
void SplitMillis(uint64_t value, DWORD* high, DWORD* low)
{
    if (high)
        *high = static_cast<DWORD>(value >> 32);
    if (low)
        *low = static_cast<DWORD>(value);
}

}  // namespace

// ---- Java heap ---------------------------------------------------------------------

int kjava_core_allocateHugeMemory(KJavaHugeMemory* memory)
{
    if (!memory) {
        std::printf("[kjava_core_allocateHugeMemory] kjavaHugeMemory_p == NULL\n");
        return 0;
    }
    std::printf("[kjava_core_allocateHugeMemory] (kjavaHugeMemory_p) = (0x%08X)\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(memory)));
    // Cleared before anything can fail, so a caller that gets 0 finds no stale addresses.
    std::memset(memory, 0, sizeof(*memory));
    // A size of 0 would make VirtualAlloc fail, hence the default.
    DWORD heapSize = RegUtil::GetSettingDword(SettingName::kJavaHeapSize);
    if (heapSize == 0)
        heapSize = kDefaultHeapSize;

    void* first = VirtualAlloc(nullptr, heapSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!first) {
        std::printf("[kjava_core_allocateHugeMemory] failed to allocate firstBlock\n");
        return 0;
    }
    memory->heapAddress = static_cast<uint8_t*>(first);
    memory->heapSize = heapSize;
    void* second = VirtualAlloc(nullptr, kSecondBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!second) {
        // The caller gets both blocks or none. MEM_RELEASE requires a size of 0, and the record is
        // wiped because it already holds the address just freed.
        VirtualFree(first, 0, MEM_RELEASE);
        std::memset(memory, 0, sizeof(*memory));
        std::printf("[kjava_allocateHugeMemory] failed to allocate secondBlock\n");
        return 0;
    }
    memory->secondAddress = static_cast<uint8_t*>(second);
    memory->secondSize = kSecondBlockSize;
    return 1;
}

// ---- Start and end -------------------------------------------------------------------

void kjava_core_init()
{
    // Each group has its own guard, so a repeated init does nothing and one after fini rebuilds
    // only what was closed. Test and store are separate steps, so init calls must not overlap.
    if (!g_wake.timeBaseTaken.load()) {
        // Stored before the flag, so an uptime reader that sees the flag also finds the base.
        g_wake.timeBase.store(GetTickCount());
        g_wake.timeBaseTaken.store(true);
    }
    if (!g_wake.wakeEventCreated.load()) {
        g_wake.stackMark.store(0);
        // Manual reset, initially unsignalled: a signal sent before anyone waits is kept until
        // kjava_resetVmEvent.
        g_wake.wakeEvent.store(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        g_wake.wakeEventCreated.store(true);
    }
    if (!g_wake.locksCreated.load()) {
        // Count 1 of at most 1: the first lock passes and the next blocks until the release.
        g_wake.semaphoreLock.store(CreateSemaphoreW(nullptr, 1, 1, nullptr));
        g_wake.spareSemaphore.store(CreateSemaphoreW(nullptr, 1, 1, nullptr));
        InitializeCriticalSection(&g_wake.portingLock);
        // Set only after initialization, because kjava_lock enters the section on the strength of
        // this flag.
        g_wake.portingLockLive.store(true);
        g_wake.locksCreated.store(true);
    }
}

void kjava_core_fini()
{
    // The exchange lets one caller through; a second fini finds false and closes nothing twice.
    if (g_wake.locksCreated.exchange(false)) {
        if (HANDLE h = g_wake.semaphoreLock.exchange(nullptr))
            CloseHandle(h);
        if (HANDLE h = g_wake.spareSemaphore.exchange(nullptr))
            CloseHandle(h);
        if (g_wake.portingLockLive.exchange(false))
            DeleteCriticalSection(&g_wake.portingLock);
    }
    if (g_wake.wakeEventCreated.exchange(false)) {
        if (HANDLE h = g_wake.wakeEvent.exchange(nullptr))
            CloseHandle(h);
    }
}

// ---- Wake-up ---------------------------------------------------------------------------

int kjava_waitVmEvent(int ms)
{
    HANDLE event = g_wake.wakeEvent.load();
    // Without an event the result is 0 at once, the same as a signalled wait; -1 stands for a
    // timeout or a failed wait.
    if (!event)
        return 0;
    uintptr_t expected = 0;
    // Succeeds only while the mark is 0, so later waits, even from other threads, leave the first
    // mark in place.
    g_wake.stackMark.compare_exchange_strong(expected, StackPosition());
    // An ms of -1 converts to INFINITE. The event stays signalled after a successful wait.
    return WaitForSingleObject(event, static_cast<DWORD>(ms)) == WAIT_OBJECT_0 ? 0 : -1;
}

int ZvSystemWaitEvent(int ms)
{
    if (kjava_waitVmEvent(ms) != 0)
        return -1;
    // Reset only after a successful wait. Several signals sent before this point merge into one
    // wake-up.
    kjava_resetVmEvent();
    return 0;
}

void kjava_signalVmEvent()
{
    uintptr_t mark = g_wake.stackMark.load();
    if (mark != 0) {
        // Signed, since the signaller may be deeper or shallower than the mark. With a mark of
        // 0x5000, a position of 0x4F00 is -256 away and the signal is dropped; 0x4000 is -4096
        // away and sets the event.
        intptr_t distance = static_cast<intptr_t>(StackPosition() - mark);
        if (distance >= -kStackMarkReach && distance <= kStackMarkReach)
            return;
    }
    if (HANDLE event = g_wake.wakeEvent.load())
        SetEvent(event);
}

void ZvSystemNotify()
{
    kjava_signalVmEvent();
}

void kjava_resetVmEvent()
{
    if (HANDLE event = g_wake.wakeEvent.load())
        ResetEvent(event);
}

void ZvSystemResetEvent()
{
    kjava_resetVmEvent();
}

// ---- Locks -------------------------------------------------------------------------------

void kjava_lock(int kind)
{
    // The porting lock may be entered again by the thread that holds it, once per matching unlock.
    // An unknown kind locks nothing.
    if (kind == KJAVA_LOCK_PORTING) {
        if (g_wake.portingLockLive.load())
            EnterCriticalSection(&g_wake.portingLock);
    } else if (kind == KJAVA_LOCK_SEMAPHORE) {
        // A semaphore has no owner: a thread that locks twice without unlocking waits for itself
        // forever.
        if (HANDLE h = g_wake.semaphoreLock.load())
            WaitForSingleObject(h, INFINITE);
    }
}

void kjava_unlock(int kind)
{
    if (kind == KJAVA_LOCK_PORTING) {
        if (g_wake.portingLockLive.load())
            LeaveCriticalSection(&g_wake.portingLock);
    } else if (kind == KJAVA_LOCK_SEMAPHORE) {
        // Any thread may release it; an extra release fails at the maximum of 1 and leaves the
        // count as it was.
        if (HANDLE h = g_wake.semaphoreLock.load())
            ReleaseSemaphore(h, 1, nullptr);
    }
}

void ZvSystemLock()
{
    kjava_lock(KJAVA_LOCK_PORTING);
}

void ZvSystemUnlock()
{
    kjava_unlock(KJAVA_LOCK_PORTING);
}

// ---- Clocks ------------------------------------------------------------------------------

void kjava_getUptimeMillis(DWORD* high, DWORD* low)
{
    if (!g_wake.timeBaseTaken.load()) {
        SplitMillis(0, high, low);
        return;
    }
    // 32-bit arithmetic on purpose: the tick count wraps and so does uptime.
    DWORD elapsed = GetTickCount() - g_wake.timeBase.load();
    // The high half is therefore 0. A base of 0xFFFFFF00 and a tick count of 0x100 give 0x200, or
    // 512 ms, across the wrap.
    SplitMillis(elapsed, high, low);
}

void ZvSystemGetUptime(DWORD* high, DWORD* low)
{
    kjava_getUptimeMillis(high, low);
}

void kjava_getCurrentTimeMillis(DWORD* high, DWORD* low)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    FILETIME fileTime{};
    // Stays 0 if the system time cannot be converted, so the caller then reads a time of 0.
    int64_t millis = 0;
    if (SystemTimeToFileTime(&now, &fileTime))
        TimeUtil::FileTimeToJavaMillis(&fileTime, &millis);
    SplitMillis(static_cast<uint64_t>(millis), high, low);
}

void ZvSystemGetCurrentTime(DWORD* high, DWORD* low)
{
    kjava_getCurrentTimeMillis(high, low);
}
