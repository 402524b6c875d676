/*
 * Exercises the sets of event queues for the user interface and for dialogs, and the native method
 * through which a class fetches their events. Creating a set yields one wait id for all its
 * queues; tests post to single queues and read through that id, directly or by invoking
 * getNextEvent with an array to fill. The last test covers a queue too large to allocate, which
 * ends the VM call instead of returning an error.
 */
#include "event_fixture.h"

#include "mx_event_threads.h"
#include "mx_vm_start.h"

namespace {

using Words = std::vector<int32_t>;

class MxEventThreads : public KitEventFixture {
protected:
    void SetUp() override
    {
        KitEventFixture::SetUp();
        mxEventThreads_registerNatives();
    }

    // getNextEvent(waitId, buffer) of the class; the call's status, the
    // result in *count.
    int32_t GetNextEvent(const char* className, int waitId, VmkitObject buffer, int* count)
    {
        // Arguments travel as raw slots, so the wait id and the array reference are both widened
        // to pointer size, in the order of the parameters.
        uintptr_t slots[2] = {static_cast<uintptr_t>(waitId), reinterpret_cast<uintptr_t>(buffer)};
        VmkitCall call = {className, "getNextEvent", nullptr, nullptr, slots, 2};
        VmkitCallResult result = {};
        int32_t status = vmkitInvoke(&call, &result);
        *count = result.intValue;
        return status;
    }

    static int32_t* Elements(VmkitObject array)
    {
        // The elements start at a fixed byte offset from the array reference, hence the byte
        // pointer before the cast to words.
        return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET);
    }
};

TEST_F(MxEventThreads, UiSetIsReadByGroupThenAge)
{
    int waitId = mxUiEvent_createQueues();
    const mxUiEventQueueIds* ids = mxUiEvent_queues();
    EXPECT_EQ(waitId & 0xFFFF00, MX_EVENT_KIND_COMBINED | MX_EVENT_CLASS_2);
    // Posted from the last group to the first; read from the first group on,
    // and in a group oldest first.
    ASSERT_EQ(Post({4}, ids->signal4), 1);
    ASSERT_EQ(Post({1, 1, 1, 1}, ids->key), 1);
    ASSERT_EQ(Post({2, 2, 2, 2, 2}, ids->pointer), 1);
    ASSERT_EQ(Post({3, 3, 3}, ids->display), 1);
    ASSERT_EQ(Post({6, 6, 6, 6, 6, 6}, ids->midp), 1);
    ASSERT_EQ(Post(Words(10, 9), ids->guiMerge), 1);
    EXPECT_EQ(Post(Words(10, 9), ids->guiMerge), 0);  // holds one event
    ASSERT_EQ(Post({5}, ids->gui), 1);
    // Display and midp events were posted after key and pointer but are read before them, so the
    // group outranks age. Inside a group age decides: key comes before pointer as it was posted.
    const Words order[] = {Words(10, 9), {5}, {3, 3, 3}, {6, 6, 6, 6, 6, 6}, {1, 1, 1, 1}, {2, 2, 2, 2, 2}, {4}};
    for (const Words& expected : order)
        EXPECT_EQ(Take(waitId), expected);
    EXPECT_TRUE(Take(waitId).empty());
}

TEST_F(MxEventThreads, GetNextEventCopiesTheEventOrNothing)
{
    int waitId = mxDialogEvent_createQueues();
    const char* dialog = "com/moltra/security/DialogEventThread";
    VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_INT, MX_UI_EVENT_MAX_WORDS);
    ASSERT_NE(buffer, nullptr);
    // Filled with -1 to show which elements the native writes: none when no event is there, and
    // just the first four for the key event.
    for (int i = 0; i < MX_UI_EVENT_MAX_WORDS; ++i)
        Elements(buffer)[i] = -1;
    int count = -1;
    ASSERT_EQ(GetNextEvent(dialog, waitId, buffer, &count), VMKIT_CALL_RETURNED);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Elements(buffer)[0], -1);

    ASSERT_EQ(Post({41, 42, 43, 44}, mxDialogEvent_queues()->key), 1);
    // A buffer shorter than the set's largest event is refused before the
    // event is taken.
    VmkitObject small = vmkitNewArray(VMKIT_ARRAY_INT, 4);
    EXPECT_EQ(GetNextEvent(dialog, waitId, small, &count), VMKIT_CALL_THREW);
    EXPECT_EQ(GetNextEvent(dialog, waitId, nullptr, &count), VMKIT_CALL_THREW);
    // The event is still there after two calls that threw, so a failed call loses nothing.
    ASSERT_EQ(GetNextEvent(dialog, waitId, buffer, &count), VMKIT_CALL_RETURNED);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Words(Elements(buffer), Elements(buffer) + 5), (Words{41, 42, 43, 44, -1}));
}

TEST_F(MxEventThreads, KeyQueueClearsOnlyOnceItExists)
{
    mxKeyEvent_clearQueue();  // no UI set yet: nothing to do
    int waitId = mxUiEvent_createQueues();
    Post({1, 2, 3, 4}, mxUiEvent_queues()->key);
    Post({5}, mxUiEvent_queues()->signal4);
    mxKeyEvent_clearQueue();
    EXPECT_EQ(Take(waitId), Words{5});
    EXPECT_TRUE(Take(waitId).empty());
}

}  // namespace

namespace {

class MxEventExhaustion : public KitEventFixture {};

// Set only if the queue creation comes back to its caller, which must not happen.
bool g_returned = false;

int32_t CreateHugeQueue(void*)
{
    // 0x4000000 words of 4 bytes are 256 MB, meant to exceed what can be allocated.
    mxEvent_createQueue(0x4000000, 4, 0);
    g_returned = true;
    return 0;
}

TEST_F(MxEventExhaustion, IsFatalAndNeverReturnsIntoTheCaller)
{
    g_returned = false;
    // The fatal exit surfaces here as the return value of the start frame, skipping the rest of
    // CreateHugeQueue.
    EXPECT_EQ(mxVm_callWithStartFrame(CreateHugeQueue, nullptr), VMKIT_FATAL_EXIT_CODE);
    EXPECT_FALSE(g_returned);
}

}  // namespace
