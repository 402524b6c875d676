/*
 * Checks how VM state changes reach registered callback tables and the host's event handler, and
 * in which order. The callbacks and the handler append a line to one shared list, so a single
 * comparison covers both the calls made and their sequence. The fixture rebuilds the global VM
 * state and empties the callback list before each test. The last two tests register the wrapper's
 * own table, which turns a suspension into a real wait that ends by termination or by another
 * thread clearing the flag.
 */
#include "mx_callbacks.h"

#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "wait_until.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_calls;

// Leaves the VM id out of the record: code 20 with parameter 9 is noted as "host 20 9".
int RecordHost(int vmId, int code, int parameter)
{
    g_calls.push_back("host " + std::to_string(code) + " " + std::to_string(parameter));
    return 0;
}

void ModuleStarted()
{
    g_calls.push_back("started");
}
void ModuleSuspended()
{
    g_calls.push_back("suspended");
}
void ModuleResumed()
{
    g_calls.push_back("resumed");
}
void ModuleStopped()
{
    g_calls.push_back("stopped");
}
void LateStarted()
{
    g_calls.push_back("late started");
}

const mxVmCallbackTable kModule = {ModuleStarted, ModuleSuspended, ModuleResumed, ModuleStopped};
// Fills just the started slot, the one pass its tests run.
const mxVmCallbackTable kLate = {LateStarted, nullptr, nullptr, nullptr};

// Runs inside the started pass, so the list grows while it is being walked.
void RegisterLate()
{
    g_calls.push_back("registering");
    mxVmCallback_registerFunction(&kLate);
}
const mxVmCallbackTable kRegistering = {RegisterLate, nullptr, nullptr, nullptr};

class MxVmCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing comes first, as it also clears the suspended, termination and forced flags an
        // earlier test may have left. The handler and dispatcher are set after it; without them no
        // event would reach RecordHost.
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.vmId = 3;
        g_mxVm.eventHandler = RecordHost;
        g_mxVm.dispatcher = mxVmEvent_dispatch;
        mxVmCallback_reset();
        g_calls.clear();
    }
    void TearDown() override { std::memset(&g_mxVm, 0, sizeof g_mxVm); }
};

TEST_F(MxVmCallback, HostHearsStartFirstAndTheRestLast)
{
    ASSERT_EQ(mxVmCallback_registerFunction(&kModule), 1);
    mxVmCallback_started();
    mxVmCallback_suspended();
    mxVmCallback_resumed();
    mxVmCallback_stopped(0);
    // On start the host is told before the modules. For suspend, resume and stop the modules go
    // first, so they have acted by the time the host hears of it.
    const std::vector<std::string> expected = {"host 1 0", "started",  "suspended", "host 2 0",
                                               "resumed",  "host 3 0", "stopped",   "host 4 0"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(MxVmCallback, ListHoldsTwentyTables)
{
    for (int i = 0; i < MX_VM_CALLBACK_TABLES; ++i)
        ASSERT_EQ(mxVmCallback_registerFunction(&kModule), 1);
    // A full list refuses the table with 0 and keeps its entries, as the counts below confirm.
    EXPECT_EQ(mxVmCallback_registerFunction(&kLate), 0);
    mxVmCallback_started();
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "started"), MX_VM_CALLBACK_TABLES);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "late started"), 0);
}

TEST_F(MxVmCallback, TableRegisteredDuringPassRunsInSamePass)
{
    mxVmCallback_registerFunction(&kRegistering);
    mxVmCallback_started();
    // The pass reaches entries appended while it runs, and the host is still told just once.
    const std::vector<std::string> expected = {"host 1 0", "registering", "late started"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(MxVmCallback, StopCodeIsNormalisedForHost)
{
    struct Case {
        int exitCode;
        int forced;
        int host;
    };
    // Exit codes 0, 1 and negative ones pass unchanged, while a positive code above 1 such as 7
    // becomes -127. Forced termination overrides them: both 0 and 7 give -11.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {7, 0, -127}, {-3, 0, -3}, {0, 1, -11}, {7, 1, -11}};
    for (const Case& c : cases) {
        g_calls.clear();
        g_mxVm.forcedTermination = c.forced;
        mxVmCallback_stopped(c.exitCode);
        // No table is registered here, so the host's line is the only one expected.
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], "host 4 " + std::to_string(c.host)) << "exit " << c.exitCode;
    }
}

TEST_F(MxVmCallback, NotifyPassesOnlyPositiveCodes)
{
    mxVmEvent_notify(3, 0, 5);
    mxVmEvent_notify(3, -4, 5);
    mxVmEvent_notify(3, ZV_VMEVENT_APPSTARTED, 9);
    const std::vector<std::string> expected = {"host 20 9"};
    EXPECT_EQ(g_calls, expected);
    // Without a dispatcher the notification is dropped, and the count stays at the one call from
    // before.
    g_mxVm.dispatcher = nullptr;
    mxVmEvent_notify(3, ZV_VMEVENT_APPSTARTED, 9);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(MxVmCallback, WrapperEventsConvertToHostCodes)
{
    // Codes 1 to 4 stay as they are and 11 to 14 move up by 9, so 13 becomes 22. The neighbours 0,
    // 5, 10 and 15 give 0, meaning no host event.
    const int pairs[][2] = {{1, 1},   {2, 2},   {3, 3}, {4, 4}, {11, 20}, {12, 21},
                            {13, 22}, {14, 23}, {0, 0}, {5, 0}, {10, 0},  {15, 0}};
    for (const auto& pair : pairs)
        EXPECT_EQ(mxVmCallback_convertEvents(pair[0]), pair[1]) << pair[0];
}

// Must be run under mxVm_callWithStartFrame, which gives termination a frame to leave through. A
// normal return would give 0 instead of the -11 expected.
int32_t SuspendWhileTerminating(void*)
{
    mxVmCallback_suspended();
    return 0;
}

TEST_F(MxVmCallback, SuspensionEndsWhenTerminationIsRequested)
{
    // The wrapper's own table marks the VM suspended; the termination
    // request set beforehand ends the busy wait and the VM with -11.
    mxVmCallback_registerFunction(mxVmCallback_wrapperTable());
    g_mxVm.running = 1;
    g_mxVm.terminateRequested = 1;
    EXPECT_EQ(mxVm_callWithStartFrame(SuspendWhileTerminating, nullptr), -11);
    // Nobody resumed the VM, so the flag set by the wrapper's table is still there when
    // termination breaks the wait.
    EXPECT_EQ(g_mxVm.suspended, 1);
    const std::vector<std::string> expected = {"host 2 0"};
    EXPECT_EQ(g_calls, expected);
}

HANDLE g_suspendedSeen = nullptr;

int SignalSuspension(int vmId, int code, int parameter)
{
    RecordHost(vmId, code, parameter);
    if (code == MX_VMEVENT_VM_SUSPENDED)
        SetEvent(g_suspendedSeen);
    return 0;
}

TEST_F(MxVmCallback, SuspensionHoldsTheVmThreadUntilResumed)
{
    mxVmCallback_registerFunction(mxVmCallback_wrapperTable());
    // A manual-reset event stays set, so the resumer sees it even if the suspension is announced
    // before it starts waiting.
    g_suspendedSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_mxVm.eventHandler = SignalSuspension;
    // Another thread resumes the VM the way the host's resume request does:
    // by clearing the suspended flag.
    std::thread resumer([] {
        // Clearing the flag before the host has been told could come too early, and the suspension
        // would then set it again with nobody left to clear it.
        if (WaitForSingleObject(g_suspendedSeen, test_support::kWaitBoundMs) == WAIT_OBJECT_0)
            g_mxVm.suspended = 0;
    });
    mxVmCallback_suspended();
    // The thread waits on the event handle, so it has to finish before the handle is closed.
    resumer.join();
    CloseHandle(g_suspendedSeen);
    EXPECT_EQ(g_mxVm.suspended, 0);
    const std::vector<std::string> expected = {"host 2 0"};
    EXPECT_EQ(g_calls, expected);
}

}  // namespace
