/*
 * Exercises the natives behind the event threads by calling them by class and method name, as Java
 * code would, with raw argument slots. An initEventQueue call creates a thread's queue and answers
 * a wait id; waitNextEvent and getNextEvent take that id, while posts go by the queue id or
 * through a module's own post function. The tests therefore start with Init, post, then read back.
 * The fixture registers the natives anew for each test, and the last test covers the priority
 * flag, which has no queue.
 */
#include "mx_thread_natives.h"

#include "event_fixture.h"
#include "mx_event_internal.h"
#include "mx_event_wait.h"
#include "vmkit/java_call.h"

#include <vmkit/standin.h>

#include <string>
#include <vector>

namespace {

const char kAbstract[] = "com/moltra/micro/event/AbstractEventThread";
const char kNativeExt[] = "com/moltra/io/NativeExtEventThread";
const char kSchedule[] = "com/moltra/micro/thread/PrioritySchedule";

class MxThreadNatives : public KitEventFixture {
protected:
    void SetUp() override
    {
        KitEventFixture::SetUp();
        mxThreadNatives_registerNatives();
        // initEventQueue on this class writes its queue id into the object, so the class has to be
        // declared with that int field before an instance is made.
        const VmkitFieldSpec fields[] = {{"nativeEventQueueID", "I", 0}};
        vmkitDeclareClass(kNativeExt, nullptr, fields, 1);
    }

    static VmkitCallResult Call(const char* klass, const char* method, VmkitObject self,
                                std::vector<uintptr_t> slots)
    {
        return vmkit::CallNativeSlots(klass, method, slots, self);
    }
    // The cast through uint32_t keeps a negative int from being sign-extended: on a 64-bit build
    // -1 fills the slot as 0x00000000FFFFFFFF.
    static uintptr_t I(int value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }

    // Answers the wait id, which is not the queue id: waits and reads take the former, Post takes
    // the latter.
    static int Init(const char* klass, int n, VmkitObject self = nullptr)
    {
        VmkitCallResult r = Call(klass, "initEventQueue", self, {I(n)});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED) << klass;
        return r.intValue;
    }
};

TEST_F(MxThreadNatives, EachEventThreadGetsItsQueue)
{
    VmkitObject ext = vmkitNewObject(vmkitLoadClass(kNativeExt));
    struct Case {
        const char* klass;
        int n;
        int capacity;
        int maxEvent;
        int fixedSize;
        int waitClass;
        int (*queueId)();
    };
    // n is the argument handed to initEventQueue and maxEvent the limit the queue ends up with.
    // They differ in two rows: media passes 4 and gets 5, messaging passes 99 and gets 3, so the
    // limit cannot simply be taken from the argument.
    const Case cases[] = {
        {"com/moltra/micro/thread/NativeThreadJoinnerEventThread", 4, 60, 4, 1, MX_EVENT_CLASS_1,
         mxNativeThreadJoiner_queueId},
        {"com/moltra/micro/event/ProcessEventThread", 2, 8, 2, 1, MX_EVENT_CLASS_1, mxProcessEvent_queueId},
        {"com/moltra/micro/event/MediaEventThread", 4, 24, 5, 0, MX_EVENT_CLASS_2, nullptr},
        {kNativeExt, 4, 100, 4, 0, MX_EVENT_CLASS_2, nullptr},
        {"jp/co/ornix/cldc/pim/PIMEventDispatcher", 4, 50, 4, 0, MX_EVENT_CLASS_2, mxPimEvent_queueId},
        {"jp/co/ornix/cldc/io/file/FileConnectionEventDispatcher", 3, 40, 3, 0, MX_EVENT_CLASS_2,
         mxFileConnectionEvent_queueId},
        {"jp/co/ornix/cldc/wireless/messaging/WmaEventThread", 99, 60, 3, 1, MX_EVENT_CLASS_2, nullptr},
    };
    for (const Case& c : cases) {
        // Only the NativeExt row needs an instance, because its queue id is read back from a field
        // afterwards; the others run with a null self.
        int waitId = Init(c.klass, c.n, c.klass == std::string(kNativeExt) ? ext : nullptr);
        // Bits 16 to 23 of the wait id carry the wait class.
        EXPECT_EQ(waitId & 0xFF0000, c.waitClass) << c.klass;
        mxEventThread* thread = mxEvent_threadOf(waitId);
        ASSERT_NE(thread, nullptr) << c.klass;
        EXPECT_EQ(thread->queue->capacity, c.capacity) << c.klass;
        EXPECT_EQ(thread->queue->maxEvent, c.maxEvent) << c.klass;
        EXPECT_EQ(thread->queue->fixedSize, c.fixedSize) << c.klass;
        if (c.queueId) {
            EXPECT_EQ(c.queueId(), thread->queue->id) << c.klass;
        }
    }
    int extField = vmkitGetFieldId(vmkitLoadClass(kNativeExt), "nativeEventQueueID", "I");
    // The field id counts 32-bit words and the fields start one word into the object, hence the +
    // 1.
    int extQueue = reinterpret_cast<int32_t*>(ext)[extField + 1];
    EXPECT_GT(extQueue, 0);
    EXPECT_NE(mxEvent_queueOf(extQueue), nullptr);
    // The messaging queue is the one the messaging posts reach.
    const int32_t sms[3] = {1, 2, 3};
    EXPECT_EQ(mxWmaEvent_post(sms, 3), 1);
}

TEST_F(MxThreadNatives, ProcessEventsPostedBeforeTheQueueArriveAfterIt)
{
    EXPECT_EQ(mxProcessEvent_postPause(7), 0);  // no queue yet: kept back
    int waitId = Init("com/moltra/micro/event/ProcessEventThread", 2);
    // The held event comes out whole, as its type word followed by the argument 7, which just
    // fills this queue's limit of two words.
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{MX_PROCESS_EVENT_PAUSE, 7}));
}

TEST_F(MxThreadNatives, WaitBlocksAndTheWakeUpCallAsksAgain)
{
    int waitId = Init("jp/co/ornix/cldc/pim/PIMEventDispatcher", 4);
    VmkitCallResult r = Call(kAbstract, "waitNextEvent", nullptr, {I(waitId)});
    ASSERT_EQ(r.status, VMKIT_CALL_BLOCKED);

    ASSERT_EQ(Post({5, 6, 7}, mxPimEvent_queueId()), 1);
    std::vector<VmkitBlockedThread> blocked(4);
    // Cuts the list down to the threads really blocked, so that the wait below is not handed empty
    // entries.
    blocked.resize(static_cast<size_t>(vmkitGetBlockedThreads(blocked.data(), 4)));
    mxPort_waitForEvent(blocked.data(), static_cast<int32_t>(blocked.size()), 0);
    // The resumed call answers false: the Java loop waits again and finds it.
    ASSERT_EQ(vmkitRerunBlocked(&r), VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.intValue, 0);
    r = Call(kAbstract, "waitNextEvent", nullptr, {I(waitId)});
    ASSERT_EQ(r.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.intValue, 1);

    VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_INT, 4);
    r = Call(kAbstract, "getNextEvent", nullptr, {I(waitId), O(buffer)});
    ASSERT_EQ(r.status, VMKIT_CALL_RETURNED);
    ASSERT_EQ(r.intValue, 3);
    // The elements of an int array start 8 bytes after the object's address.
    const auto* words = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(buffer) + 8);
    EXPECT_EQ(std::vector<int32_t>(words, words + 3), (std::vector<int32_t>{5, 6, 7}));
    // The first read took the event out, so a second one answers 0 words at once instead of
    // blocking or throwing.
    r = Call(kAbstract, "getNextEvent", nullptr, {I(waitId), O(buffer)});
    EXPECT_EQ(r.intValue, 0);
}

TEST_F(MxThreadNatives, GetNextEventRefusesABufferThatCannotHoldTheLargestEvent)
{
    int waitId = Init("jp/co/ornix/cldc/pim/PIMEventDispatcher", 4);
    ASSERT_EQ(Post({1, 2}, mxPimEvent_queueId()), 1);
    // The waiting event has two words and would fit into three. The call still throws, because the
    // buffer is measured against the queue's limit of four and not against the event at hand.
    VmkitCallResult r = Call(kAbstract, "getNextEvent", nullptr, {I(waitId), O(vmkitNewArray(VMKIT_ARRAY_INT, 3))});
    EXPECT_EQ(r.status, VMKIT_CALL_THREW);
    r = Call(kAbstract, "getNextEvent", nullptr, {I(waitId), 0});
    EXPECT_EQ(r.status, VMKIT_CALL_THREW);
    // The event is still there.
    EXPECT_EQ(Take(waitId), (std::vector<int32_t>{1, 2}));
}

TEST_F(MxThreadNatives, PriorityFlagKeepsTheLowByte)
{
    // The switch lock itself is the kit's count; its natives only forward.
    for (const char* method : {"disableSwitchThread", "enableSwitchThread", "enableSwitchThread"})
        EXPECT_EQ(Call(kSchedule, method, nullptr, {}).status, VMKIT_CALL_RETURNED) << method;

    // 0x101 is cut to 1 and 0x100 to 0, so a nonzero argument can still clear the flag.
    Call(kSchedule, "setPrioritySchedule", nullptr, {I(0x101)});
    EXPECT_EQ(mxPrioritySchedule_get(), 1);
    Call(kSchedule, "setPrioritySchedule", nullptr, {I(0x100)});
    EXPECT_EQ(mxPrioritySchedule_get(), 0);
}

}  // namespace
