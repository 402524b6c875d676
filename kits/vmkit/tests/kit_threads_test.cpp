/*
 * Runs small scripted programs on vmkit and checks how its threads block, sleep, share time slices
 * and end. RunMain starts a run, its main step spawns threads in most tests, and the step
 * functions leave their findings in file-level records that the test reads once the run is over. A
 * step function is called again after VMKIT_STEP_AGAIN, so its progress lives in those records
 * too. They must therefore be reset before a run, or a thread would start in the middle of its
 * script.
 */
#include "kit_fixture.h"

#include <string>
#include <vector>

namespace kits::vmkit::testing {
namespace {

// Runs body as the main thread of a run whose main class is no MIDlet.
int32_t RunMain(VmkitThreadBody body, void* context)
{
    VmkitScenario scenario{};
    scenario.context = context;
    scenario.midletMain = body;
    vmkitSetScenario(&scenario);
    EXPECT_EQ(vmkitSetHeapOption(VMKIT_HEAP_MAXIMUM, 512 * 1024), 1);
    return vmkitStart("", "com.example.Main", 0, nullptr);
}

// Written by Await, Waiter and Resumer during a run and read by the test afterwards. stepA is
// Waiter's progress: left over from an earlier run, it would make Waiter skip the blocking call.
struct Blocking {
    int32_t runs = 0;
    std::vector<int32_t> reentrySeen;  // words 0-2 and the size, at the re-run
    int32_t result = 0;
    bool reentryGoneAfterwards = false;
    int32_t blockedSeenByOther = 0;
    int32_t stepA = 0;
};
Blocking g_blocking;

// Blocks on its first run with three words of reentry data; the re-run
// after the resume finds them and returns 42.
void Await()
{
    int32_t size = 0;
    // A null result is the only thing that tells the first run from the re-run, as the native
    // starts again from its top.
    auto* data = static_cast<int32_t*>(vmkitGetReentryData(&size));
    ++g_blocking.runs;
    if (!data) {
        // Twelve bytes hold the three words. The 77 in word 1 is the mark by which Resumer and the
        // idle wait test recognise this data.
        data = static_cast<int32_t*>(vmkitAllocReentryData(12));
        data[0] = 0;
        data[1] = 77;
        data[2] = 1;
        // The native returns at once without a result; Waiter's vmkitInvoke then reports
        // VMKIT_CALL_BLOCKED.
        vmkitBlockThread();
        return;
    }
    g_blocking.reentrySeen = {data[0], data[1], data[2], size};
    vmkitReturnInt(42);
}

int32_t Waiter(void*)
{
    // Step one makes the call and asks to be run again. Step two is expected only after Await's
    // re-run, so the last call result is then the 42 returned there.
    if (g_blocking.stepA++ == 0) {
        VmkitCall call = CallOf("com/example/W", "await");
        EXPECT_EQ(vmkitInvoke(&call, nullptr), VMKIT_CALL_BLOCKED);
        return VMKIT_STEP_AGAIN;
    }
    VmkitCallResult r{};
    vmkitLastCallResult(&r);
    g_blocking.result = r.intValue;
    // Reentry data lasts only until the blocked call completes, so none may be left for the next
    // native.
    g_blocking.reentryGoneAfterwards = vmkitGetReentryData(nullptr) == nullptr;
    return VMKIT_STEP_DONE;
}

int32_t Resumer(void*)
{
    VmkitBlockedThread entries[4];
    int32_t n = vmkitGetBlockedThreads(entries, 4);
    g_blocking.blockedSeenByOther = n;
    // Resumes the thread only if the list shows exactly Await's data; otherwise A stays blocked
    // and the expectations on runs and result fail.
    if (n == 1 && entries[0].reentrySize == 12 && static_cast<int32_t*>(entries[0].reentryData)[1] == 77)
        vmkitResumeThread(entries[0].thread);
    return VMKIT_STEP_DONE;
}

using KitThreads = KitTest;

TEST_F(KitThreads, ABlockedNativeRunsAgainAfterResumeWithItsReentryData)
{
    g_blocking = Blocking{};
    vmkitRegisterNative("com/example/W", "await", nullptr, Await);
    int32_t code = RunMain(
        [](void*) {
            // A is spawned before B because B looks at the blocked list just once: if B ran first,
            // it would find no entry and resume nobody.
            vmkitSpawnThread("A", Waiter, nullptr, VMKIT_THREAD_USER);
            vmkitSpawnThread("B", Resumer, nullptr, VMKIT_THREAD_USER);
            return static_cast<int32_t>(VMKIT_STEP_DONE);
        },
        nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_blocking.blockedSeenByOther, 1);
    EXPECT_EQ(g_blocking.runs, 2);
    EXPECT_EQ(g_blocking.reentrySeen, (std::vector<int32_t>{0, 77, 1, 12}));
    EXPECT_EQ(g_blocking.result, 42);
    EXPECT_TRUE(g_blocking.reentryGoneAfterwards);
    EXPECT_GE(vmkitThreadSwitchCount(), 3);  // main -> A -> B -> A
    EXPECT_EQ(Fake().ticksStarted, 1);
    EXPECT_EQ(Fake().ticksStopped, 1);
}

struct Idle {
    int32_t sleeperStep = 0;
};
Idle g_idle;

int32_t Sleeper(void*)
{
    if (g_idle.sleeperStep++ == 0) {
        vmkitSleepCurrent(250);
        return VMKIT_STEP_AGAIN;
    }
    return VMKIT_STEP_DONE;
}

// With A blocked and S asleep, the first wait is for 250. Once S has finished, no wake-up time
// remains and the second wait is -1, which ends only by an event. Both waits must list A's data.
TEST_F(KitThreads, TheIdleWaitGetsTheBlockedListAndTheEarliestWakeUp)
{
    g_blocking = Blocking{};
    g_idle = Idle{};
    vmkitRegisterNative("com/example/W", "await", nullptr, Await);
    std::vector<std::vector<int32_t>> reentryAtWait;
    Fake().onWait = [&](VmkitBlockedThread* blocked, int32_t count, int64_t timeout) {
        std::vector<int32_t> words;
        for (int32_t i = 0; i < count; ++i)
            words.push_back(static_cast<int32_t*>(blocked[i].reentryData)[1]);
        reentryAtWait.push_back(words);
        if (timeout > 0)
            Fake().clock += timeout;  // slept until the time-out
        else if (timeout == -1)
            vmkitResumeThread(blocked[0].thread);  // an event arrived
    };
    int32_t code = RunMain(
        [](void*) {
            vmkitSpawnThread("A", Waiter, nullptr, VMKIT_THREAD_USER);
            vmkitSpawnThread("S", Sleeper, nullptr, VMKIT_THREAD_USER);
            return static_cast<int32_t>(VMKIT_STEP_DONE);
        },
        nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Fake().waitTimeouts, (std::vector<int64_t>{250, -1}));
    EXPECT_EQ(reentryAtWait, (std::vector<std::vector<int32_t>>{{77}, {77}}));
    EXPECT_EQ(g_blocking.result, 42);
}

// Main sleeps for 10 so that the daemon gets to run and block. When main ends, only the daemon is
// left and the run finishes with code 0, without a second wait of -1.
TEST_F(KitThreads, DaemonThreadsDoNotKeepTheRunAlive)
{
    g_blocking = Blocking{};
    vmkitRegisterNative("com/example/W", "await", nullptr, Await);
    // Static because a lambda passed as a plain function pointer can't capture; the reset below
    // keeps a repeated test from starting at step two.
    static int32_t mainStep;
    mainStep = 0;
    int32_t code = RunMain(
        [](void*) {
            if (mainStep++ == 0) {
                vmkitSpawnThread("A", Waiter, nullptr, VMKIT_THREAD_DAEMON);
                vmkitSleepCurrent(10);
                return static_cast<int32_t>(VMKIT_STEP_AGAIN);
            }
            return static_cast<int32_t>(VMKIT_STEP_DONE);
        },
        nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_blocking.runs, 1);  // still blocked when the run ended
    EXPECT_EQ(Fake().waitTimeouts, (std::vector<int64_t>{10}));
}

struct Slices {
    std::string order;
    bool lock = false;
    int32_t steps[2] = {0, 0};
};
Slices g_slices;

// Takes six steps and adds its letter on each. The context is the thread's index, 0 or 1, not a
// pointer. With the lock on, A holds off switching from its first step to its last.
int32_t Busy(void* context)
{
    int32_t me = static_cast<int32_t>(reinterpret_cast<intptr_t>(context));
    int32_t step = ++g_slices.steps[me];
    g_slices.order += static_cast<char>('A' + me);
    if (me == 0 && g_slices.lock && step == 1)
        vmkitDisableThreadSwitch();
    if (me == 0 && g_slices.lock && step == 6)
        vmkitEnableThreadSwitch();
    return step == 6 ? VMKIT_STEP_DONE : VMKIT_STEP_AGAIN;
}

// With a slice expiring every two steps, twelve letters fall into six pairs, and entering each
// pair is one switch, from main to A included. Locked, A's six steps run through, leaving main to
// A and A to B.
TEST_F(KitThreads, ExpiredSlicesSwitchThreadsUnlessSwitchingIsLocked)
{
    struct Case {
        bool lock;
        const char* order;
        int32_t switches;
    } cases[] = {
        {false, "AABBAABBAABB", 6},
        {true, "AAAAAABBBBBB", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        InstallFakeSlots();
        Fake().sliceEvery = 2;
        g_slices = Slices{};
        g_slices.lock = c.lock;
        RunMain(
            [](void*) {
                vmkitSpawnThread("A", Busy, reinterpret_cast<void*>(0), VMKIT_THREAD_USER);
                vmkitSpawnThread("B", Busy, reinterpret_cast<void*>(1), VMKIT_THREAD_USER);
                return static_cast<int32_t>(VMKIT_STEP_DONE);
            },
            nullptr);
        EXPECT_EQ(g_slices.order, c.order);
        EXPECT_EQ(vmkitThreadSwitchCount(), c.switches);
        // Each expired slice lets events in with a wait that does not sleep.
        for (int64_t timeout : Fake().waitTimeouts)
            EXPECT_EQ(timeout, 0);
    }
}

TEST_F(KitThreads, ExitAndFatalEndTheRunThroughTheExitSlot)
{
    vmkitRegisterNative("com/example/E", "exit3", nullptr, [] { vmkitExit(3); });
    vmkitRegisterNative("com/example/E", "fatal", nullptr, [] { vmkitFatal("boom"); });
    struct Case {
        const char* method;
        int32_t code;
        const char* logged;
    } cases[] = {
        {"exit3", 3, ""},
        {"fatal", VMKIT_FATAL_EXIT_CODE, "FATAL ERROR: boom\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        InstallFakeSlots();
        const char* method = c.method;
        int32_t code = ExitCodeOf([&] {
            RunMain(
                [](void* context) {
                    VmkitCall call = CallOf("com/example/E", static_cast<const char*>(context));
                    vmkitInvoke(&call, nullptr);
                    // Exiting has to leave the native for good, so reaching this line is itself a
                    // failure.
                    ADD_FAILURE() << "the native came back";
                    return static_cast<int32_t>(VMKIT_STEP_DONE);
                },
                const_cast<char*>(method));
        });
        EXPECT_EQ(code, c.code);
        EXPECT_NE(Fake().log.find(c.logged), std::string::npos);
        EXPECT_EQ(Fake().ticksStopped, 1);
    }
}

}  // namespace
}  // namespace kits::vmkit::testing
