#include "kjava_vm_thread.h"

#include "kjava_mbox.h"
#include "kjava_os.h"
#include "vm_window_protocol.h"
#include "zv_system.h"
#include "zv_vm_control.h"

#include "device_root.h"
#include "kernel/blocking.h"
#include "time/clock.h"
#include "utils/reg_util.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The VM window of these tests: records what the VM threads post to it.
namespace {
std::mutex g_windowLock;
std::vector<UINT> g_windowMessages;
HANDLE g_stopNoticed = nullptr;

BOOL PostToVmWindow(UINT message, WPARAM, LPARAM)
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    g_windowMessages.push_back(message);
    if (message == VM_NOTIFY_STOP_MIDLET && g_stopNoticed)
        SetEvent(g_stopNoticed);
    return TRUE;
}

std::vector<UINT> TakeWindowMessages()
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    return std::exchange(g_windowMessages, {});
}

// A control side and an execution side reduced to the hand-offs of a run:
// the control thread passes the start on and reports the first frame; the
// execution side runs its scenario and reports the end.
struct Journal {
    std::mutex lock;
    std::vector<std::string> entries;
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock);
        entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(entries, {});
    }
};
Journal g_journal;
std::atomic<int> g_startsHandled{0};  // start commands the control side has taken
void (*g_execScenario)() = nullptr;
int g_testLoop = 0;

std::string Describe(const char* side, const VmControlCommand* command)
{
    return std::string(side) + " " + std::to_string(command->source) + "/" + std::to_string(command->command);
}

int ControlHandleCommand(const VmControlCommand* command)
{
    g_journal.Add(Describe("control", command));
    if (command->command == VM_CMD_START)
        ++g_startsHandled;
    ZvVmControlListener listener = ZvVmControlGetListener();
    switch (command->command) {
    case VM_CMD_START: {
        VmControlCommand start = *command;
        start.source = VM_SOURCE_CONTROL;
        kjava_postVmCommand(KJAVA_POST_EXEC, &start);
        if (listener)
            listener(4);
        return 0;
    }
    case VM_CMD_TERMINATED:
        if (listener)
            listener(3);
        return 2;
    default: return 0;
    }
}

int ExecHandleCommand(const VmControlCommand* command)
{
    g_journal.Add(Describe("exec", command));
    if (command->command != VM_CMD_START)
        return 0;
    if (g_execScenario)
        g_execScenario();
    kjava_postVmCommandCode(KJAVA_POST_CONTROL, VM_CMD_TERMINATED);
    return 2;
}

HANDLE g_controlResets = nullptr;  // one count per reset of the control state

// Resets the test holds, as a busy system would hold them by not running
// their thread: the held thread stops before the reset and signals
// g_resetHeld with its id in g_heldThread; it goes on once the test sets
// g_resetRelease.
std::mutex g_resetPlanLock;
std::vector<bool> g_resetHolds;  // whether each coming reset is held, in order
HANDLE g_resetHeld = nullptr;
HANDLE g_resetRelease = nullptr;
std::atomic<DWORD> g_heldThread{0};

// Clears the listener as the real control state's reset does.
void ControlReset()
{
    bool hold = false;
    {
        std::lock_guard<std::mutex> guard(g_resetPlanLock);
        if (!g_resetHolds.empty()) {
            hold = g_resetHolds.front();
            g_resetHolds.erase(g_resetHolds.begin());
        }
    }
    if (hold) {
        g_heldThread.store(GetCurrentThreadId());
        SetEvent(g_resetHeld);
        WaitForSingleObject(g_resetRelease, test_support::kWaitBoundMs);
    }
    ZvVmControlSetListener(nullptr);
    g_journal.Add("control reset");
    if (g_controlResets)
        ReleaseSemaphore(g_controlResets, 1, nullptr);
}

int TestLoop()
{
    return g_testLoop;
}

class KJavaVmThreads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                       u"\\Program Files\\Moltra", true));
        KJavaVmThreadHandlers handlers{};
        handlers.execHandleCommand = ExecHandleCommand;
        handlers.controlReset = ControlReset;
        handlers.controlHandleCommand = ControlHandleCommand;
        handlers.testLoopMode = TestLoop;
        handlers.postToVmWindow = PostToVmWindow;
        kjava_setVmThreadHandlers(handlers);
        g_stopNoticed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_controlResets = CreateSemaphoreW(nullptr, 0, 100, nullptr);
        g_execScenario = nullptr;
        g_testLoop = 0;
        {
            std::lock_guard<std::mutex> guard(g_resetPlanLock);
            g_resetHolds.clear();
        }
        g_resetHeld = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_resetRelease = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        TakeWindowMessages();
        g_journal.Take();
    }
    void TearDown() override
    {
        kjava_killVmThread();
        kjava_setVmThreadHandlers(KJavaVmThreadHandlers{});
        CloseHandle(std::exchange(g_stopNoticed, nullptr));
        CloseHandle(std::exchange(g_controlResets, nullptr));
        CloseHandle(std::exchange(g_resetHeld, nullptr));
        CloseHandle(std::exchange(g_resetRelease, nullptr));
    }
    // A handle of the execution thread that outlives kjava_killVmThread.
    HANDLE ExecThread()
    {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), kjava_vmExecThread, GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        return copy;
    }
    test_support::DeviceRoot device_;
};

TEST_F(KJavaVmThreads, ARunGoesFromStartToStopThroughBothMailboxesTwice)
{
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(kjava_startVmExecThread(), 0);
        HANDLE exec = ExecThread();
        ASSERT_NE(exec, nullptr);
        kjava_startVmControlThread(3, 1);
        ASSERT_EQ(WaitForSingleObject(g_stopNoticed, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        // The execution thread ends by itself once its run is over, the
        // control thread after its last reset.
        EXPECT_EQ(WaitForSingleObject(exec, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        for (int reset = 0; reset < 2; ++reset)
            ASSERT_EQ(WaitForSingleObject(g_controlResets, test_support::kWaitBoundMs), WAIT_OBJECT_0);
        CloseHandle(exec);
        kjava_killVmThread();

        EXPECT_EQ(TakeWindowMessages(), (std::vector<UINT>{VM_NOTIFY_START_MIDLET, VM_NOTIFY_STOP_MIDLET}));
        std::vector<std::string> journal = g_journal.Take();
        // The start reaches the control thread once it is ready.
        const std::vector<std::string> expected = {"control reset", "control 1/1", "exec 2/1", "control 0/8",
                                                   "control reset"};
        EXPECT_EQ(journal, expected);
        EXPECT_EQ(kjava_vmThreadRunning.load(), 0);
        EXPECT_EQ(kjava_vmExecThread, nullptr);
    }
}

// On a busy system the new control thread's first reset, or the previous
// run's last one, can come long after the start; neither may clear the
// listener of the run being started (the window would never hear of it).
// The test holds the reset until the start has gone as far as it goes
// without it: it waits for the held thread, or it has handed the start on.
TEST_F(KJavaVmThreads, LateControlResetsKeepTheListenerOfTheNextRun)
{
    const std::vector<bool> cases[] = {{true}, {false, true}};
    for (const std::vector<bool>& holds : cases) {
        SCOPED_TRACE(::testing::PrintToString(holds));
        {
            std::lock_guard<std::mutex> guard(g_resetPlanLock);
            g_resetHolds = holds;
        }
        std::atomic<bool> startWaited{false};
        std::thread releaser([&] {
            if (WaitForSingleObject(g_resetHeld, test_support::kWaitBoundMs) != WAIT_OBJECT_0)
                return;
            const DWORD held = g_heldThread.load();
            const int startsBefore = g_startsHandled.load();
            test_support::WaitUntil([&] {
                startWaited = platform::kernel::WaitingThreadCountOnThread(held) > 0;
                return startWaited || kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL) != 0 ||
                       g_startsHandled.load() > startsBefore;
            });
            SetEvent(g_resetRelease);
        });
        [&] {
            for (int run = 0; run < 2; ++run) {
                ASSERT_EQ(kjava_startVmExecThread(), 0);
                kjava_startVmControlThread(3, 1);
                ASSERT_EQ(WaitForSingleObject(g_stopNoticed, test_support::kWaitBoundMs), WAIT_OBJECT_0)
                    << "run " << run;
                kjava_killVmThread();  // as the window does on the stop notice
            }
        }();
        releaser.join();
        EXPECT_TRUE(startWaited) << "the start went on while the reset was held";
        EXPECT_EQ(TakeWindowMessages(), (std::vector<UINT>{VM_NOTIFY_START_MIDLET, VM_NOTIFY_STOP_MIDLET,
                                                           VM_NOTIFY_START_MIDLET, VM_NOTIFY_STOP_MIDLET}));
    }
}

TEST_F(KJavaVmThreads, ExecutionThreadDropsMessagesOfOtherKinds)
{
    ASSERT_EQ(kjava_startVmExecThread(), 0);
    for (uint32_t kind : {VM_MSG_KEY, VM_MSG_TIMER}) {
        VmMailboxMessage* message = nullptr;
        kjava_mbox_allocMessage(kind, &message);
        kjava_mbox_post(KJAVA_MBOX_EXEC, message);
    }
    VmControlCommand ack{};
    ack.source = VM_SOURCE_CONTROL;
    ack.command = VM_CMD_EVENT_ACK;
    kjava_postVmCommand(KJAVA_POST_EXEC, &ack);
    VmControlCommand start = ack;
    start.command = VM_CMD_START;
    HANDLE exec = ExecThread();
    kjava_postVmCommand(KJAVA_POST_EXEC, &start);
    ASSERT_EQ(WaitForSingleObject(exec, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(exec);
    EXPECT_EQ(g_journal.Take(), (std::vector<std::string>{"exec 2/6", "exec 2/1"}));
}

TEST_F(KJavaVmThreads, InATestLoopTheExecutionThreadWaitsUntilItIsEnded)
{
    g_testLoop = 1;
    ASSERT_EQ(kjava_startVmExecThread(), 0);
    HANDLE exec = ExecThread();
    kjava_startVmControlThread(5, 0);
    ASSERT_EQ(WaitForSingleObject(g_stopNoticed, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(exec, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    kjava_killVmThread();
    EXPECT_EQ(WaitForSingleObject(exec, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(exec);
}

HANDLE g_never = nullptr;
HANDLE g_scenarioBlocked = nullptr;

TEST_F(KJavaVmThreads, KillingAHungRunLeavesNoLockHeld)
{
    kjava_core_init();
    g_never = kjava_createEvent();
    g_scenarioBlocked = kjava_createEvent();
    // A MIDlet that never answers: it has used the VM event lock and then
    // blocks for good.
    g_execScenario = [] {
        ZvSystemLock();
        ZvSystemUnlock();
        kjava_eventSet(g_scenarioBlocked);
        kjava_waitForObject(g_never, INFINITE);
    };
    ASSERT_EQ(kjava_startVmExecThread(), 0);
    HANDLE exec = ExecThread();
    kjava_startVmControlThread(3, 1);
    ASSERT_EQ(kjava_waitForObject(g_scenarioBlocked, 30000), 0);
    kjava_killVmThread();
    EXPECT_EQ(WaitForSingleObject(exec, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(exec);
    HANDLE locked = kjava_createEvent();
    std::thread([&] {
        ZvSystemLock();
        kjava_eventSet(locked);
        ZvSystemUnlock();
    }).join();
    EXPECT_EQ(kjava_waitForObject(locked, 0), 0);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);  // mailboxes are gone
    for (HANDLE h : {locked, g_never, g_scenarioBlocked})
        kjava_closeHandle(h);
    kjava_core_fini();
    // The control thread still waits for the end of the run: closing its
    // mailbox ended that wait as well.
}

TEST_F(KJavaVmThreads, StateNoticesBecomeWindowMessages)
{
    struct Case {
        std::vector<int> codes;
        std::vector<UINT> messages;
        LONG running;
        LONG paused;
    };
    const Case cases[] = {
        {{1}, {}, 1, 0},
        {{2, 1}, {VM_NOTIFY_SUSPEND_MIDLET, VM_NOTIFY_RESUME_MIDLET}, 1, 0},
        {{2, 4}, {VM_NOTIFY_SUSPEND_MIDLET}, 1, 1},
        {{4}, {VM_NOTIFY_START_MIDLET}, 1, 0},
        {{4, 3}, {VM_NOTIFY_START_MIDLET, VM_NOTIFY_STOP_MIDLET}, 0, 0},
        {{2, 3}, {VM_NOTIFY_SUSPEND_MIDLET, VM_NOTIFY_STOP_MIDLET}, 0, 0},
        {{9, 0}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        kjava_killVmThread();  // clears both flags
        for (int code : c.codes)
            kjava_vmStateCallback(code);
        EXPECT_EQ(TakeWindowMessages(), c.messages);
        EXPECT_EQ(kjava_vmThreadRunning.load(), c.running);
        EXPECT_EQ(kjava_vmThreadPaused.load(), c.paused);
    }
}

TEST_F(KJavaVmThreads, TimerExpiryReachesTheControlMailboxOnce)
{
    ASSERT_EQ(kjava_mbox_createAll(), 0);
    platform::time::EnableVirtualClock();
    ASSERT_EQ(OVTimerStart(3000, OV_TIMER_STOP), 1);
    ASSERT_EQ(kjava_startTimer(2000, OV_TIMER_SUSPEND), 1);
    platform::time::AdvanceVirtualClock(1999);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);
    platform::time::AdvanceVirtualClock(2000);
    std::vector<int> ids;
    for (VmMailboxMessage* m = nullptr; kjava_mbox_tryReceive(KJAVA_MBOX_CONTROL, &m), m;) {
        EXPECT_EQ(m->kind, static_cast<uint32_t>(VM_MSG_TIMER));
        ids.push_back(*VmMessageTimerId(m));
        kjava_mbox_freeMessage(m);
    }
    EXPECT_EQ(ids, (std::vector<int>{OV_TIMER_SUSPEND, OV_TIMER_STOP}));
    platform::time::AdvanceVirtualClock(10000);
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_CONTROL), 0);
    platform::time::DisableVirtualClock();
}

}  // namespace
