/*
 * Exercises the VM's run-wide services: the wake-up event, the two locks, the uptime and wall
 * clocks and the allocation of the Java heap. ZvSystem and kjava calls are mixed because they act
 * on the same state; ZvSystemNotify and kjava_signalVmEvent both end a ZvSystemWaitEvent. The
 * fixture brackets its tests with kjava_core_init and kjava_core_fini, but the uptime base
 * outlives a run, so tests that need a fresh base use child processes. A signal's effect depends
 * on the sender's stack position, which is why some are sent from short-lived threads.
 */
#include "wait_until.h"
#include "zv_system.h"

#include "core/fault.h"
#include "device_root.h"
#include "run_child.h"
#include "time/clock.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

uint64_t Join(DWORD high, DWORD low)
{
    // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(high) << 32) | low;
}

class KJavaCore : public ::testing::Test {
protected:
    void SetUp() override { kjava_core_init(); }
    void TearDown() override { kjava_core_fini(); }
    test_support::DeviceRoot device_;
};

// ---- Wake-up --------------------------------------------------------------------

TEST_F(KJavaCore, WaitWithoutSignalTimesOutAtOnce)
{
    // The argument is the time limit: 0 polls and -1 waits without limit. During a run the result
    // is 0 after a signal and -1 on a time-out.
    EXPECT_EQ(ZvSystemWaitEvent(0), -1);
}

TEST_F(KJavaCore, SignalBeforeWaitIsKeptAndResetByTheWait)
{
    // A separate thread keeps the signal away from this thread's stack depth, and the join makes
    // sure it was sent before the wait.
    std::thread([] { kjava_signalVmEvent(); }).join();
    EXPECT_EQ(ZvSystemWaitEvent(0), 0);
    EXPECT_EQ(ZvSystemWaitEvent(0), -1);
}

TEST_F(KJavaCore, SignalFromAnotherThreadWakesAnUnlimitedWait)
{
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int result = 1;
    std::thread waiter([&] {
        // Set just before the wait, so the notify may arrive either before or during it. Both
        // orders must wake the waiter, because an early signal is kept.
        SetEvent(waiting);
        result = ZvSystemWaitEvent(-1);
    });
    ASSERT_EQ(WaitForSingleObject(waiting, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    ZvSystemNotify();
    waiter.join();
    EXPECT_EQ(result, 0);
    CloseHandle(waiting);
}

TEST_F(KJavaCore, ResetClearsAPendingSignal)
{
    std::thread([] { kjava_signalVmEvent(); }).join();
    ZvSystemResetEvent();
    EXPECT_EQ(ZvSystemWaitEvent(0), -1);
}

// Signals at a given depth below the caller's frame.
__attribute__((noinline)) void SignalDeeper(int kilobytes)
{
    if (kilobytes == 0) {
        kjava_signalVmEvent();
        return;
    }
    // Each level takes at least 1024 bytes of stack. The volatile accesses keep the array, and the
    // one after the call stops the recursion from becoming a tail call that reuses the frame.
    // SignalDeeper(4) therefore signals more than 4 KB below its caller.
    volatile char pad[1024];
    pad[0] = 1;
    SignalDeeper(kilobytes - 1);
    pad[1] = pad[0];
}

TEST_F(KJavaCore, WaiterSignallingItselfNearItsWaitDepthLeavesTheEventClear)
{
    // A fresh thread makes the first wait of the run, so its depth becomes the mark. The signal
    // sent directly from the lambda is close to the mark and is swallowed.
    std::thread vm([] {
        ASSERT_EQ(ZvSystemWaitEvent(0), -1);  // marks this thread's wait depth
        kjava_signalVmEvent();
        EXPECT_EQ(ZvSystemWaitEvent(0), -1);
        SignalDeeper(4);  // far below the mark: a real wake-up
        EXPECT_EQ(ZvSystemWaitEvent(0), 0);
    });
    vm.join();
    // The mark belongs to the VM thread; this thread's stack is elsewhere.
    kjava_signalVmEvent();
    EXPECT_EQ(ZvSystemWaitEvent(0), 0);
}

TEST_F(KJavaCore, ANewRunMarksTheStackAgain)
{
    // Another thread leaves its mark first, and fini with init must drop it. If it stayed, the
    // signal below would count as a real wake-up and the last wait would return 0.
    std::thread([] { ZvSystemWaitEvent(0); }).join();
    kjava_core_fini();
    kjava_core_init();
    ASSERT_EQ(ZvSystemWaitEvent(0), -1);  // this thread's wait is the mark now
    kjava_signalVmEvent();
    EXPECT_EQ(ZvSystemWaitEvent(0), -1);
}

// ---- Locks ------------------------------------------------------------------------

TEST_F(KJavaCore, BothLockKindsExcludeOtherThreads)
{
    for (int kind : {KJAVA_LOCK_PORTING, KJAVA_LOCK_SEMAPHORE}) {
        SCOPED_TRACE(kind);
        int counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i) {
                    kjava_lock(kind);
                    // The increment is split into a read and a write, with a yield in between on
                    // every 64th pass. If a lock let two threads in, both could read 10 and both
                    // write 11, and the total would fall short of 4 x 2000 = 8000.
                    int seen = counter;
                    if ((i & 63) == 0)
                        std::this_thread::yield();
                    counter = seen + 1;
                    kjava_unlock(kind);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 8000);
    }
}

TEST_F(KJavaCore, SystemLockIsHeldUntilUnlocked)
{
    ZvSystemLock();
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread other([&] {
        ZvSystemLock();
        SetEvent(entered);
        ZvSystemUnlock();
    });
    // The time-out is the expected result: the other thread cannot get past ZvSystemLock while
    // this one holds it.
    EXPECT_EQ(WaitForSingleObject(entered, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    ZvSystemUnlock();
    EXPECT_EQ(WaitForSingleObject(entered, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    other.join();
    CloseHandle(entered);
}

TEST(KJavaCoreOutsideARun, WaitSignalAndLocksDoNothing)
{
    test_support::DeviceRoot device;
    // Makes sure no run is active, whatever ran earlier in the process. The unlimited wait must
    // then return at once, since no event exists to end it.
    kjava_core_fini();
    EXPECT_EQ(ZvSystemWaitEvent(-1), 0);
    kjava_signalVmEvent();
    kjava_resetVmEvent();
    kjava_lock(KJAVA_LOCK_PORTING);
    kjava_lock(KJAVA_LOCK_SEMAPHORE);
    kjava_lock(KJAVA_LOCK_SEMAPHORE);  // would block on a live semaphore
    kjava_unlock(KJAVA_LOCK_SEMAPHORE);
    kjava_unlock(KJAVA_LOCK_PORTING);
    kjava_lock(7);
    kjava_unlock(7);
}

// ---- Clocks -------------------------------------------------------------------------

MOLTRA_CHILD_MAIN(UptimeBeforeInit)
{
    // Starting at 1 shows that both words are really written. The exit code 0 tells the parent
    // that the check held.
    DWORD high = 1, low = 1;
    kjava_getUptimeMillis(&high, &low);
    return high == 0 && low == 0 ? 0 : 1;
}

// The process's time base is taken once, so these run in processes of their own.
MOLTRA_CHILD_MAIN(UptimeAcrossTheTickCountWrap)
{
    // The clock starts 0x100 ms before the 32-bit wrap and must be set before init takes the time
    // base. Advancing by 0x200 brings the tick count to 0x100, and modulo 2^32 0x100 - 0xFFFFFF00
    // is still 0x200.
    platform::time::EnableVirtualClock(0xFFFFFF00u);
    kjava_core_init();
    platform::time::AdvanceVirtualClock(0x200);
    DWORD high = 1, low = 0;
    kjava_getUptimeMillis(&high, &low);
    kjava_core_fini();
    return high == 0 && low == 0x200 ? 0 : 1;
}

TEST(KJavaCoreCrossProcess, UptimeIsZeroBeforeTheFirstInitAndWrapsWithTheTickCount)
{
    test_support::DeviceRoot device;
    for (const char* child : {"UptimeBeforeInit", "UptimeAcrossTheTickCountWrap"}) {
        SCOPED_TRACE(child);
        EXPECT_EQ(test_support::RunChild(child).Wait(), 0);
    }
}

TEST_F(KJavaCore, UptimeFollowsTheTickCountWithAZeroHighWord)
{
    platform::time::EnableVirtualClock();
    DWORD high = 1, low = 0;
    ZvSystemGetUptime(&high, &low);
    EXPECT_EQ(high, 0u);
    // The base may date from an earlier test in this process, so only differences are compared.
    DWORD start = low;
    platform::time::AdvanceVirtualClock(12345);
    kjava_getUptimeMillis(&high, &low);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(low - start, 12345u);
    // A second run keeps the time base of the process.
    kjava_core_fini();
    kjava_core_init();
    kjava_getUptimeMillis(&high, &low);
    EXPECT_EQ(low - start, 12345u);
    platform::time::DisableVirtualClock();
}

TEST_F(KJavaCore, CurrentTimeIsUtcMillisSince1970)
{
    // The wall clock is set in milliseconds since 1601 and read back since 1970. The 134774 days
    // between them, times 86400000, give this constant.
    constexpr int64_t k1970In1601Ms = 11644473600000;
    constexpr int64_t kJan2020 = 1577836800000;  // 2020-01-01 00:00 UTC
    platform::time::SetWallClockMs(kJan2020 + k1970In1601Ms);
    DWORD high = 0, low = 0;
    ZvSystemGetCurrentTime(&high, &low);
    int64_t now = static_cast<int64_t>(Join(high, low));
    EXPECT_GE(now, kJan2020);
    EXPECT_LT(now, kJan2020 + 60000);  // the wall clock runs on meanwhile

    // A time before 1970 would be negative, and must come back as zero.
    platform::time::SetWallClockMs(k1970In1601Ms - 86400000LL * 365 * 10);  // 1960
    high = low = 1;
    kjava_getCurrentTimeMillis(&high, &low);
    EXPECT_EQ(Join(high, low), 0u);
}

// ---- Java heap -----------------------------------------------------------------------

TEST_F(KJavaCore, HeapTakesTheRegistrySizeOrTwoMegabytes)
{
    struct Case {
        bool set;
        DWORD value;
        DWORD expected;
    };
    // A stored 0 counts as no setting and gives 0x200000 bytes. The unset case has to come first,
    // because the later ones leave a value in the registry.
    for (Case c : {Case{false, 0, 0x200000}, Case{true, 0, 0x200000}, Case{true, 0x30000, 0x30000}}) {
        SCOPED_TRACE(c.value);
        if (c.set) {
            ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kJavaHeapSize,
                                          c.value, true));
        }
        KJavaHugeMemory memory;
        ASSERT_EQ(kjava_core_allocateHugeMemory(&memory), 1);
        EXPECT_EQ(memory.heapSize, c.expected);
        EXPECT_EQ(memory.secondSize, 102400u);
        ASSERT_NE(memory.heapAddress, nullptr);
        ASSERT_NE(memory.secondAddress, nullptr);
        // Touching the ends of the blocks would fault if the memory were reserved but not
        // committed.
        memory.heapAddress[0] = 1;
        memory.heapAddress[memory.heapSize - 1] = 2;
        memory.secondAddress[memory.secondSize - 1] = 3;
        // The caller owns both blocks. MEM_RELEASE needs the base address and a size of 0.
        VirtualFree(memory.heapAddress, 0, MEM_RELEASE);
        VirtualFree(memory.secondAddress, 0, MEM_RELEASE);
    }
}

TEST_F(KJavaCore, HeapFailuresKeepNothing)
{
    EXPECT_EQ(kjava_core_allocateHugeMemory(nullptr), 0);
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        KJavaHugeMemory memory;
        // The fill pattern shows that a failure clears the fields itself. With the second call
        // failing, one allocation has already succeeded, yet the caller must not see it.
        memset(&memory, 0xAB, sizeof(memory));
        platform::core::FailNthCall("VirtualAlloc", failing);
        EXPECT_EQ(kjava_core_allocateHugeMemory(&memory), 0);
        EXPECT_EQ(memory.heapAddress, nullptr);
        EXPECT_EQ(memory.heapSize, 0u);
        EXPECT_EQ(memory.secondAddress, nullptr);
        EXPECT_EQ(memory.secondSize, 0u);
        platform::core::ClearFaults();
    }
}

}  // namespace
