#include "km_run_fixture.h"

#include "km_notifiers.h"
#include "log_capture.h"
#include "mx_event_queue.h"
#include "mx_event_wait.h"

#include <cstring>
#include <thread>

namespace {

using km_test::KmRun;
using km_test::Signal;

// A Bluetooth record: 16-bit words, the fourth the length in 32-bit words.
struct BluetoothRecord {
    uint16_t type;
    uint16_t id;
    uint16_t status;
    uint16_t words;
    int32_t payload[2];
};
static_assert(sizeof(BluetoothRecord) == 16);

struct BluetoothScenario {
    Signal blocked;
    int step = 0;
    int waitId = 0;
    int registered = 0;
    int refusedBeforeQueue = 0;
    std::vector<int32_t> received;
};

// The Bluetooth event thread's wait, as the natives block a Java thread.
void WaitNative()
{
    vmkitReturnInt(mxEvent_wait(vmkitParamInt(1)) == 0 ? 1 : 0);
}

class KmNotifiers : public KmRun {};

TEST_F(KmNotifiers, BluetoothEventFromAnotherThreadWakesTheBlockedEventThread)
{
    vmkitRegisterNative("com/example/BtThread", "waitNextEvent", nullptr, WaitNative);
    BluetoothScenario bt;
    VmkitScenario scenario = {};
    scenario.context = &bt;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* s = static_cast<BluetoothScenario*>(context);
        if (s->step == 0) {
            BluetoothRecord early = {1, 2, 3, 4, {5, 6}};
            s->refusedBeforeQueue = KmmJabwtNotifyEvent(0, &early);
            mxEventQueue* queue = mxEvent_createQueue(20, 4, 0);
            s->registered = KmmJabwtRegisterEventQueue(queue);
            s->waitId = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
            s->step = 1;
        }
        uintptr_t slot = static_cast<uintptr_t>(s->waitId);
        VmkitCall call = {"com/example/BtThread", "waitNextEvent", nullptr, nullptr, &slot, 1};
        VmkitCallResult result = {};
        if (s->step == 1) {
            s->step = 2;
            s->blocked.Set();
            if (vmkitInvoke(&call, &result) == VMKIT_CALL_BLOCKED)
                return VMKIT_STEP_AGAIN;
        }
        int count = 0;
        int32_t* words = mxEvent_take(s->waitId, &count);
        if (words)
            s->received.assign(words, words + count);
        vmkitModelNotifyDestroyed();
    };
    std::thread worker([&] {
        if (!bt.blocked.Wait())
            return;
        BluetoothRecord record = {7, 8, 9, 4, {10, 11}};
        EXPECT_EQ(KmmJabwtNotifyEvent(0, &record), 0);
    });
    int result = Start(scenario);
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bt.refusedBeforeQueue, -1);
    EXPECT_GT(bt.registered, 0);
    ASSERT_EQ(bt.received.size(), 4u);
    BluetoothRecord got = {};
    std::memcpy(&got, bt.received.data(), sizeof got);
    EXPECT_EQ(got.type, 7);
    EXPECT_EQ(got.words, 4);
    EXPECT_EQ(got.payload[1], 11);
}

TEST_F(KmNotifiers, BluetoothRecordsThatCannotBeQueuedAreRefused)
{
    struct Case {
        const char* name;
        uint16_t words;
    };
    struct Answers {
        int nullRecord = 0;
        int results[3] = {};
    } answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<Answers*>(context);
        a->nullRecord = KmmJabwtNotifyEvent(0, nullptr);
        KmmJabwtRegisterEventQueue(mxEvent_createQueue(20, 4, 0));
        // Too short for its own header, longer than the queue's events, and
        // a good one.
        const uint16_t lengths[3] = {1, 5, 4};
        for (int i = 0; i < 3; ++i) {
            BluetoothRecord record[2] = {{1, 1, 1, lengths[i], {0, 0}}, {}};
            a->results[i] = KmmJabwtNotifyEvent(0, record);
        }
        vmkitModelNotifyDestroyed();
    };
    LogCapture log;
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(answers.nullRecord, -1);
    EXPECT_EQ(answers.results[0], -1);
    EXPECT_EQ(answers.results[1], -1);
    EXPECT_EQ(answers.results[2], 0);
    EXPECT_TRUE(log.Contains("KmmJabwtNotifyEvent: param == NULL!"));
    EXPECT_TRUE(log.Contains("KmmJabwtNotifyEvent: failed to enqueue"));
}

TEST_F(KmNotifiers, MessagingEventWithoutItsQueueIsRefused)
{
    int refused = -1;
    VmkitScenario scenario = {};
    scenario.context = &refused;
    scenario.midletMain = [](void* context) -> int32_t {
        *static_cast<int*>(context) = KMWmaEventPost(5, 1, 0);
        vmkitModelNotifyDestroyed();
    };
    EXPECT_EQ(Start(scenario), 1);
    EXPECT_EQ(refused, 0);
}

}  // namespace
