#include "zv_vm_control_machine.h"

#include "kjava_mbox.h"
#include "kjava_vm_thread.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_memory.h"
#include "mx_process_event.h"
#include "mx_vm_state.h"
#include "zv_system.h"
#include "zv_vm_control.h"

#include "device_root.h"
#include "time/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The machine is driven on the test thread; its posts are read back from
// mailboxes 3 and 4, and its time-outs on the virtual clock. It asks the VM
// wrapper itself to pause, resume, destroy and end the run: the wrapper's
// state is set up as in a run of VM 1 whose Java side has its process and UI
// event queues, and what each request did there (the process events queued,
// the forced end requested, the key events queued) is read back from them.
namespace {

std::vector<int> g_notices;

// A key the tests fill the key queue with; never one the machine posts.
constexpr int32_t kFillerKey = 99;

void Listener(int code)
{
    g_notices.push_back(code);
}

// The wrapper's side of a run of VM 1, without the kit.
class WrapperInARun {
public:
    void Begin()
    {
        memory_.assign(256 * 1024, 0);
        mxMemory_setNativeRange(memory_.data(), static_cast<int>(memory_.size()));
        mxMemory_initialize(memory_.data(), static_cast<int>(memory_.size()));
        kjava_core_init();
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        g_mxVm.running = 1;
        g_mxVm.coreRunning = 1;
        g_mxVm.vmActive = 1;
        g_mxVm.vmId = 1;
        mxEvent_initialize();
        mxProcessEvent_reset();
        mxEventQueue* queue = mxEvent_createQueue(8, 2, 1);
        const int queueId = mxEvent_registerQueue(queue);
        processWait_ = mxEvent_registerThread(queue, MX_EVENT_CLASS_1);
        mxProcessEvent_setQueueId(queueId);
        uiWait_ = mxUiEvent_createQueues();
    }
    void End()
    {
        std::memset(&g_mxVm, 0, sizeof g_mxVm);
        mxProcessEvent_reset();
        kjava_core_fini();
    }

    // The VM as the machine's state implies it: suspended while paused or
    // being resumed, with no request under way and nothing queued.
    void Settle(uint32_t machineState)
    {
        Requests();
        Keys();
        g_mxVm.pausing = 0;
        g_mxVm.appState = 0;
        g_mxVm.destroyRequested = 0;
        g_mxVm.suspended = machineState == ZV_VMCTL_PAUSED || machineState == ZV_VMCTL_RESUMING;
    }

    // What was asked of the VM since the last look, oldest first: the
    // process events queued for the Java side, then a forced end.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> requests;
        for (;;) {
            int count = 0;
            const int32_t* words = mxEvent_take(processWait_, &count);
            if (!words || count != 2)
                break;
            switch (words[0]) {
            case MX_PROCESS_EVENT_PAUSE: requests.push_back("pause"); break;
            case MX_PROCESS_EVENT_RESUME: requests.push_back("resume"); break;
            case MX_PROCESS_EVENT_DESTROY: requests.push_back("destroy"); break;
            case MX_PROCESS_EVENT_SYSTEM: requests.push_back("system " + std::to_string(words[1])); break;
            default: requests.push_back("event " + std::to_string(words[0]));
            }
        }
        if (g_mxVm.terminateRequested)
            requests.push_back("terminate");
        g_mxVm.terminateRequested = 0;
        g_mxVm.forcedTermination = 0;
        return requests;
    }

    // The key events queued for the Java side since the last look, as
    // "key kind keyId character"; the filler is left out.
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        for (;;) {
            int count = 0;
            const int32_t* words = mxEvent_take(uiWait_, &count);
            if (!words)
                return keys;
            if (count == 4 && words[2] != kFillerKey)
                keys.push_back("key " + std::to_string(words[1]) + " " + std::to_string(words[2]) + " " +
                               std::to_string(words[3]));
        }
    }

    // Fills the key queue, or fills it up to room for one more event.
    void LeaveRoomForNoKey()
    {
        const int32_t filler[4] = {0, 1, kFillerKey, 0};
        while (mxEvent_post(filler, 4, mxUiEvent_queues()->key) == 1) {
        }
    }
    void LeaveRoomForOneKey()
    {
        LeaveRoomForNoKey();
        int count = 0;
        mxEvent_take(uiWait_, &count);
    }

private:
    std::vector<unsigned char> memory_;
    int processWait_ = 0;
    int uiWait_ = 0;
};

VmControlCommand Command(uint32_t code, uint32_t word = 0)
{
    VmControlCommand c{};
    c.source = VM_SOURCE_PLAIN;
    c.command = code;
    std::memcpy(c.payload, &word, sizeof word);  // little-endian, as the codec writes it
    return c;
}

VmControlCommand Event(int code)
{
    VmControlCommand c{};
    c.source = VM_SOURCE_EVENT_HANDLER;
    c.command = VM_CMD_VM_EVENT;
    c.payload[VM_EVENT_CODE_AT] = static_cast<uint8_t>(code);
    return c;
}

// One step of a road into a state: a command, an event or a timer expiry.
struct Step {
    char kind;  // 'c' command, 'e' event, 't' timer
    int value;
};

const std::vector<Step>& RoadTo(uint32_t state)
{
    static const std::vector<Step> roads[] = {
        {},                               // 0 idle
        {{'e', 1}},                       // 1 started
        {{'e', 1}, {'e', 20}, {'e', 2}},  // 2 paused
        {{'e', 2}, {'c', 3}},             // 3 resuming
        {{'e', 20}, {'c', 4}, {'t', 2}},  // 4 killed
        {{'e', 4}},                       // 5 VM stopped
        {{'e', 20}},                      // 6 running
        {{'e', 20}, {'c', 2}},            // 7 suspending
        {{'e', 20}, {'c', 4}},            // 8 stopping
    };
    return roads[state];
}

class ZvVmControlMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::time::EnableVirtualClock();
        ASSERT_EQ(kjava_mbox_createAll(), 0);
        vm_.Begin();
        ZvVmControlReset();
        ZvVmControlSetListener(Listener);
    }
    void TearDown() override
    {
        // Time-outs still pending fire into closed mailboxes.
        platform::time::AdvanceVirtualClock(20000);
        kjava_mbox_closeAll();
        vm_.End();
        ZvVmControlReset();
        platform::time::DisableVirtualClock();
    }

    void Drive(uint32_t state)
    {
        for (const Step& step : RoadTo(state)) {
            if (step.kind == 'c') {
                VmControlCommand c = Command(step.value, 10000);
                ZvVmControlHandleCommand(&c);
            } else if (step.kind == 'e') {
                VmControlCommand e = Event(step.value);
                ZvVmControlHandleCommand(&e);
            } else {
                for (int id : Expired(ZV_STOP_TIMEOUT_MS))
                    if (ZvVmControlTimerOf(id) == step.value)
                        ZvVmControlOnTimer(id);
            }
        }
        ASSERT_EQ(ZvVmControlGetState(), state);
        // Let the road's own time-outs pass and forget what it posted.
        platform::time::AdvanceVirtualClock(20000);
        TimerIds();
        ExecPosts();
        vm_.Settle(state);
        g_notices.clear();
    }

    // Commands posted to the execution thread, all built by the machine.
    static std::vector<uint32_t> ExecPosts()
    {
        std::vector<uint32_t> commands;
        for (;;) {
            VmMailboxMessage* m = nullptr;
            kjava_mbox_tryReceive(KJAVA_MBOX_EXEC, &m);
            if (!m)
                return commands;
            EXPECT_EQ(m->kind, VM_MSG_COMMAND);
            EXPECT_EQ(VmMessageCommand(m)->source, VM_SOURCE_CONTROL);
            commands.push_back(VmMessageCommand(m)->command);
            kjava_mbox_freeMessage(m);
        }
    }
    // Expiry ids of the time-outs that fall due within ms.
    static std::vector<int> Expired(int ms)
    {
        platform::time::AdvanceVirtualClock(ms);
        return TimerIds();
    }
    static std::vector<int> TimersOf(const std::vector<int>& ids)
    {
        std::vector<int> timers;
        for (int id : ids)
            timers.push_back(ZvVmControlTimerOf(id));
        return timers;
    }
    // Expiry ids of the time-outs that have expired into mailbox 3.
    static std::vector<int> TimerIds()
    {
        std::vector<int> ids;
        for (;;) {
            VmMailboxMessage* m = nullptr;
            kjava_mbox_tryReceive(KJAVA_MBOX_CONTROL, &m);
            if (!m)
                return ids;
            EXPECT_EQ(m->kind, VM_MSG_TIMER);
            ids.push_back(*VmMessageTimerId(m));
            kjava_mbox_freeMessage(m);
        }
    }
    test_support::DeviceRoot device_;
    WrapperInARun vm_;
};

struct CommandCase {
    uint32_t from;
    uint32_t command;
    uint32_t payloadWord;
    int result;
    uint32_t to;
    std::vector<uint32_t> execPosts;
    std::vector<std::string> vmCalls;
    std::vector<int> notices;
    int timerId;  // 0: no time-out started
    int timerMs;
};

TEST_F(ZvVmControlMachine, CommandsMoveTheStatePostAndStartTimeOutsAsTheTableSays)
{
    const std::vector<std::string> none;
    const std::vector<std::string> pause = {"pause"};
    const std::vector<std::string> resume = {"resume"};
    // The Java side is told the application is being destroyed, then to
    // destroy it; a suspended VM is resumed first.
    const std::vector<std::string> destroy = {"system 7", "destroy"};
    const std::vector<std::string> destroySuspended = {"resume", "system 7", "destroy"};
    const CommandCase cases[] = {
        {0, VM_CMD_START, 0, 1, 0, {VM_CMD_START}, none, {}, 0, 0},
        {6, VM_CMD_START, 0, 0, 6, {}, none, {}, 0, 0},
        {6, VM_CMD_SUSPEND, 10000, 1, 7, {}, pause, {}, 1, 10000},
        {6, VM_CMD_SUSPEND, 0, 1, 7, {}, pause, {}, 1, 2000},
        {2, VM_CMD_SUSPEND, 0, 0, 2, {}, none, {}, 0, 0},
        {7, VM_CMD_SUSPEND, 0, 0, 7, {}, none, {}, 0, 0},
        {2, VM_CMD_RESUME, 0, 1, 3, {VM_CMD_RESUME}, none, {}, 0, 0},
        {6, VM_CMD_RESUME, 0, 0, 6, {}, none, {}, 0, 0},
        {3, VM_CMD_RESUME, 0, 0, 3, {}, none, {}, 0, 0},
        {0, VM_CMD_RESUME, 0, 0, 0, {}, none, {}, 0, 0},
        {6, VM_CMD_STOP, 0, 1, 8, {}, destroy, {}, 2, 3000},
        {1, VM_CMD_STOP, 0, 1, 8, {}, destroy, {}, 2, 3000},
        {2, VM_CMD_STOP, 0, 1, 2, {VM_CMD_STOP}, none, {}, 0, 0},
        {0, VM_CMD_STOP, 0, 0, 0, {}, none, {}, 0, 0},
        {4, VM_CMD_STOP, 0, 0, 4, {}, none, {}, 0, 0},
        {5, VM_CMD_STOP, 0, 0, 5, {}, none, {}, 0, 0},
        {7, VM_CMD_STOP, 0, 0, 7, {}, none, {}, 0, 0},
        {8, VM_CMD_STOP, 0, 0, 8, {}, none, {}, 0, 0},
        {3, VM_CMD_PAUSE_LEFT, 0, 1, 3, {}, resume, {}, 0, 0},
        {2, VM_CMD_PAUSE_LEFT, 0, 1, 8, {}, destroySuspended, {}, 2, 3000},
        {6, VM_CMD_PAUSE_LEFT, 0, 0, 6, {}, none, {}, 0, 0},
        {5, VM_CMD_TERMINATED, 0, 2, 0, {}, none, {ZV_NOTICE_ENDED}, 0, 0},
        {4, VM_CMD_TERMINATED, 0, 2, 0, {}, none, {ZV_NOTICE_ENDED}, 0, 0},
        {6, VM_CMD_TERMINATED, 0, 2, 0, {}, none, {ZV_NOTICE_ENDED}, 0, 0},
        {6, VM_CMD_EVENT_ACK, 0, 0, 6, {}, none, {}, 0, 0},
        {0, VM_CMD_NOP_53, 0, 0, 0, {}, none, {}, 0, 0},
        {6, VM_CMD_NOP_54, 0, 0, 6, {}, none, {}, 0, 0},
        {6, 99, 0, 0, 6, {}, none, {}, 0, 0},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.from) + " command " + std::to_string(c.command) + " word " +
                     std::to_string(c.payloadWord));
        ZvVmControlReset();
        ZvVmControlSetListener(Listener);
        Drive(c.from);
        VmControlCommand command = Command(c.command, c.payloadWord);
        EXPECT_EQ(ZvVmControlHandleCommand(&command), c.result);
        EXPECT_EQ(ZvVmControlGetState(), c.to);
        EXPECT_EQ(ExecPosts(), c.execPosts);
        EXPECT_EQ(vm_.Requests(), c.vmCalls);
        EXPECT_EQ(g_notices, c.notices);
        if (c.timerId) {
            platform::time::AdvanceVirtualClock(c.timerMs - 1);
            EXPECT_EQ(TimerIds(), std::vector<int>{});
            platform::time::AdvanceVirtualClock(1);
            EXPECT_EQ(TimersOf(TimerIds()), std::vector<int>{c.timerId});
        } else {
            platform::time::AdvanceVirtualClock(20000);
            EXPECT_EQ(TimerIds(), std::vector<int>{});
        }
    }
}

TEST_F(ZvVmControlMachine, StartIsForwardedWithItsPayloadUnchanged)
{
    VmControlCommand start = Command(VM_CMD_START);
    start.source = VM_SOURCE_AMS;
    for (int i = 0; i < VM_COMMAND_PAYLOAD_SIZE; ++i)
        start.payload[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(ZvVmControlHandleCommand(&start), 1);
    VmMailboxMessage* m = nullptr;
    kjava_mbox_tryReceive(KJAVA_MBOX_EXEC, &m);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(VmMessageCommand(m)->source, VM_SOURCE_CONTROL);
    EXPECT_EQ(std::memcmp(VmMessageCommand(m)->payload, start.payload, VM_COMMAND_PAYLOAD_SIZE), 0);
    kjava_mbox_freeMessage(m);
}

struct EventCase {
    uint32_t from;
    int event;
    int result;
    uint32_t to;
    std::vector<int> notices;
    std::vector<uint32_t> execPosts;
};

TEST_F(ZvVmControlMachine, VmEventsMoveTheStateNotifyAndAcknowledge)
{
    const std::vector<uint32_t> ack = {VM_CMD_EVENT_ACK};
    const EventCase cases[] = {
        {0, ZV_VMEV_VM_STARTED, 1, 1, {}, {}},
        {7, ZV_VMEV_VM_SUSPENDED, 1, 2, {ZV_NOTICE_PAUSED}, ack},
        {3, ZV_VMEV_VM_RESUMED, 1, 6, {ZV_NOTICE_RESUMED}, ack},
        {8, ZV_VMEV_VM_STOPPED, 1, 5, {}, {}},
        {1, ZV_VMEV_PAINT_READY, 1, 1, {ZV_NOTICE_FIRST_FRAME}, ack},
        {1, ZV_VMEV_APP_STARTED, 1, 6, {ZV_NOTICE_RESUMED}, {}},
        {7, ZV_VMEV_APP_PAUSED, 1, 7, {}, ack},
        {6, ZV_VMEV_APP_RESUMED, 1, 6, {}, {}},
        {8, ZV_VMEV_APP_DESTROYED, 1, 8, {}, {}},
        {6, ZV_VMEV_DISPLAY_SIZE_CHANGED, 0, 6, {}, {}},
        {6, 99, 0, 6, {}, {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.from) + " event " + std::to_string(c.event));
        ZvVmControlReset();
        ZvVmControlSetListener(Listener);
        Drive(c.from);
        VmControlCommand event = Event(c.event);
        EXPECT_EQ(ZvVmControlHandleCommand(&event), c.result);
        EXPECT_EQ(ZvVmControlGetState(), c.to);
        EXPECT_EQ(g_notices, c.notices);
        EXPECT_EQ(ExecPosts(), c.execPosts);
        EXPECT_EQ(vm_.Requests(), std::vector<std::string>{});
    }
}

TEST_F(ZvVmControlMachine, WithoutAListenerEventsAndTheEndStillMoveTheState)
{
    ZvVmControlSetListener(nullptr);
    for (int code : {1, 10, 20, 2}) {
        VmControlCommand event = Event(code);
        ZvVmControlHandleCommand(&event);
    }
    EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_PAUSED);
    VmControlCommand end = Command(VM_CMD_TERMINATED);
    EXPECT_EQ(ZvVmControlHandleCommand(&end), 2);
    EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_IDLE);
}

TEST_F(ZvVmControlMachine, AnArmedTimeOutKillsTheVmAndADisarmedOneDoesNothing)
{
    struct Case {
        uint32_t from;
        uint32_t command;
        int disarmingEvent;  // 0: none
        int expiringTimer;   // its live expiry id is handed over; other values as they are
        int result;
        uint32_t to;
        std::vector<std::string> vmCalls;
    };
    const Case cases[] = {
        {6, VM_CMD_SUSPEND, 0, 1, 1, ZV_VMCTL_KILLED, {"terminate"}},
        {6, VM_CMD_STOP, 0, 2, 1, ZV_VMCTL_KILLED, {"terminate"}},
        {6, VM_CMD_SUSPEND, ZV_VMEV_APP_PAUSED, 1, 0, ZV_VMCTL_SUSPENDING, {}},
        {6, VM_CMD_STOP, ZV_VMEV_APP_DESTROYED, 2, 0, ZV_VMCTL_STOPPING, {}},
        {6, VM_CMD_SUSPEND, 0, 2, 0, ZV_VMCTL_SUSPENDING, {}},  // the other time-out is not armed
        {6, 0, 0, 0, 0, ZV_VMCTL_RUNNING, {}},
        {6, 0, 0, 3, 0, ZV_VMCTL_RUNNING, {}},
        {6, 0, 0, -1, 0, ZV_VMCTL_RUNNING, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command " + std::to_string(c.command) + " timer " + std::to_string(c.expiringTimer));
        ZvVmControlReset();
        Drive(c.from);
        if (c.command) {
            VmControlCommand command = Command(c.command, 0);
            ASSERT_EQ(ZvVmControlHandleCommand(&command), 1);
        }
        if (c.disarmingEvent) {
            VmControlCommand event = Event(c.disarmingEvent);
            ZvVmControlHandleCommand(&event);
        }
        ExecPosts();
        vm_.Requests();
        int expiryId = c.expiringTimer;
        for (int id : Expired(20000))
            if (ZvVmControlTimerOf(id) == c.expiringTimer)
                expiryId = id;
        EXPECT_EQ(ZvVmControlOnTimer(expiryId), c.result);
        EXPECT_EQ(ZvVmControlGetState(), c.to);
        EXPECT_EQ(vm_.Requests(), c.vmCalls);
    }
}

TEST_F(ZvVmControlMachine, ASuspendThatIsNeverAnsweredEndsInAForcedStopAfterTwoSeconds)
{
    Drive(ZV_VMCTL_RUNNING);
    VmControlCommand suspend = Command(VM_CMD_SUSPEND, 0);
    ASSERT_EQ(ZvVmControlHandleCommand(&suspend), 1);
    EXPECT_EQ(vm_.Requests(), std::vector<std::string>{"pause"});
    std::vector<int> expired = Expired(2000);
    ASSERT_EQ(TimersOf(expired), std::vector<int>{OV_TIMER_SUSPEND});
    EXPECT_EQ(ZvVmControlOnTimer(expired[0]), 1);
    EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_KILLED);
    EXPECT_EQ(vm_.Requests(), std::vector<std::string>{"terminate"});
    // A killed run takes no more requests; only its end leaves the state.
    for (uint32_t code : {VM_CMD_START, VM_CMD_SUSPEND, VM_CMD_RESUME, VM_CMD_STOP, VM_CMD_PAUSE_LEFT}) {
        VmControlCommand command = Command(code);
        EXPECT_EQ(ZvVmControlHandleCommand(&command), 0) << code;
    }
    EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_KILLED);
}

TEST_F(ZvVmControlMachine, KeysReachTheVmOnlyWhileRunning)
{
    struct Case {
        uint32_t state;
        int action;
        int keyCode;
        int room;  // for key events in the VM's queue: -1 as much as it takes
        int result;
        std::vector<std::string> posts;
    };
    const Case cases[] = {
        {6, 0, 53, -1, 1, {"key 0 53 65", "key 3 53 65"}},
        {6, 1, 53, -1, 1, {"key 1 53 65"}},
        {6, 2, 53, -1, 1, {"key 2 53 65"}},
        // A press is answered by whether its typed event was queued.
        {6, 0, 0, 1, 0, {"key 0 0 65"}},
        {6, 1, 53, 0, 0, {}},
        {6, 3, 53, -1, 0, {}},
        {6, 0, -1, -1, 0, {}},
        {2, 0, 53, -1, 0, {}},
        {1, 0, 53, -1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " action " + std::to_string(c.action));
        ZvVmControlReset();
        Drive(c.state);
        if (c.room == 1)
            vm_.LeaveRoomForOneKey();
        if (c.room == 0)
            vm_.LeaveRoomForNoKey();
        EXPECT_EQ(ZvVmControlKeyEvent(c.action, c.keyCode, 'A'), c.result);
        EXPECT_EQ(vm_.Keys(), c.posts);
    }
}

TEST_F(ZvVmControlMachine, ResetForgetsStateListenerAndArmedTimeOuts)
{
    Drive(ZV_VMCTL_RUNNING);
    VmControlCommand stop = Command(VM_CMD_STOP);
    ASSERT_EQ(ZvVmControlHandleCommand(&stop), 1);
    ZvVmControlReset();
    EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_IDLE);
    EXPECT_EQ(ZvVmControlGetListener(), nullptr);
    std::vector<int> expired = Expired(ZV_STOP_TIMEOUT_MS);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(ZvVmControlOnTimer(expired[0]), 0);
}

TEST_F(ZvVmControlMachine, ATimeOutOfAnEarlierArmingDoesNotCutALaterOneShort)
{
    struct Case {
        uint32_t command;
        int disarmingEvent;
        bool newRun;  // the later arming belongs to the next run of the process
    };
    const Case cases[] = {
        {VM_CMD_STOP, ZV_VMEV_APP_DESTROYED, true},
        {VM_CMD_SUSPEND, ZV_VMEV_APP_PAUSED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ZvVmControlReset();
        Drive(ZV_VMCTL_RUNNING);
        VmControlCommand request = Command(c.command, 0);
        ASSERT_EQ(ZvVmControlHandleCommand(&request), 1);
        VmControlCommand disarm = Event(c.disarmingEvent);
        ZvVmControlHandleCommand(&disarm);
        if (c.newRun) {
            VmControlCommand end = Command(VM_CMD_TERMINATED);
            ZvVmControlHandleCommand(&end);
            ZvVmControlReset();
        } else {
            for (int code : {ZV_VMEV_VM_SUSPENDED, ZV_VMEV_VM_RESUMED}) {
                VmControlCommand event = Event(code);
                ZvVmControlHandleCommand(&event);
            }
        }
        // The first time-out is still on its way when the request comes again.
        platform::time::AdvanceVirtualClock(1000);
        VmControlCommand toRunning = Event(ZV_VMEV_APP_STARTED);
        ZvVmControlHandleCommand(&toRunning);
        ASSERT_EQ(ZvVmControlHandleCommand(&request), 1);
        const uint32_t waiting = ZvVmControlGetState();
        std::vector<int> expired = Expired(20000);
        ASSERT_EQ(expired.size(), 2u);
        vm_.Requests();
        EXPECT_EQ(ZvVmControlOnTimer(expired[0]), 0);
        EXPECT_EQ(ZvVmControlGetState(), waiting);
        EXPECT_EQ(ZvVmControlOnTimer(expired[1]), 1);
        EXPECT_EQ(ZvVmControlGetState(), ZV_VMCTL_KILLED);
        EXPECT_EQ(vm_.Requests(), std::vector<std::string>{"terminate"});
    }
}

}  // namespace
