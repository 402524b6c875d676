/*
 * Builds the two queue sets and serves the natives that create them and fetch events from them.
 * The initEventQueue natives run CreateSet over a table of queue specs, which stores the queue ids
 * in g_mxEventThreads, and hand the wait id to Java. The getNextEvent native takes a wait id back
 * and copies one event into an int array. Code that needs a single queue reads its id from the
 * same state through the two accessor functions.
 */
#include "mx_event_threads.h"

#include "mx_event_internal.h"
#include "mx_native_memory.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "mx_vm_start.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstring>

struct mxEventThreadsState {
    mxUiEventQueueIds ui;
    mxDialogEventQueueIds dialog;
};

MX_VMBSS(mxEventThreadsState, g_mxEventThreads);

namespace {

constexpr char kUiMessage[] = "Could not create ui event queue.";
constexpr char kUiGroupsMessage[] = "Could not create ui event queues.";

// The tables of specs are locals of the creating functions, so id has to point into
// g_mxEventThreads for the queue id to outlive the call.
struct QueueSpec {
    int32_t group;
    int32_t capacity;
    int32_t maxEvent;
    int32_t* id;
};

// Builds the queues of a set in priority groups 0..groupCount-1 and one
// combined wait of class 2 over them; returns the wait id.
int CreateSet(const QueueSpec* specs, int count, int groupCount, const char* groupsMessage)
{
    auto** queues = static_cast<mxEventQueue**>(
        mxMemory_allocPointer(count * static_cast<int>(sizeof(mxEventQueue*))));
    auto** groups = static_cast<mxEventGroup**>(
        mxMemory_allocPointer(groupCount * static_cast<int>(sizeof(mxEventGroup*))));
    if (!queues)
        mxVm_fatal(kUiMessage);
    if (!groups)
        mxVm_fatal(groupsMessage);
    for (int i = 0; i < count; ++i)
        queues[i] = mxEvent_createQueue(specs[i].capacity, specs[i].maxEvent, 0);
    // The specs are ordered by group, so each group is a run of the array.
    int first = 0;
    // With the UI table, group 0 takes rows 0 to 1, group 1 rows 2 to 5, group 2 rows 6 to 7 and
    // group 3 row 8. A row placed after a higher group would still get a queue and an id, but
    // would belong to no group and so be out of the wait's reach.
    for (int g = 0; g < groupCount; ++g) {
        int end = first;
        while (end < count && specs[end].group == g)
            ++end;
        groups[g] = mxEvent_createGroup(queues + first, end - first, g);
        first = end;
    }
    for (int i = 0; i < count; ++i)
        *specs[i].id = mxEvent_registerQueue(queues[i]);
    return mxEvent_registerCombinedThread(groups, groupCount, MX_EVENT_CLASS_2);
}

// Answers 0 for an id that is neither a combined wait nor a single thread's wait, and then no
// array is too short for NativeGetNextEvent. For the UI wait the answer is 10, from gui and
// guiMerge.
int LargestEvent(int waitId)
{
    int largest = 0;
    if (mxCombinedThread* combined = mxEvent_combinedOf(waitId)) {
        for (int g = 0; g < combined->count; ++g) {
            for (int q = 0; q < combined->groups[g]->count; ++q) {
                int size = combined->groups[g]->queues[q]->maxEvent;
                largest = size > largest ? size : largest;
            }
        }
    } else if (mxEventThread* thread = mxEvent_threadOf(waitId)) {
        largest = thread->queue ? thread->queue->maxEvent : 0;
    }
    return largest;
}

void NativeUiInit()
{
    vmkitReturnInt(mxUiEvent_createQueues());
}

void NativeDialogInit()
{
    vmkitReturnInt(mxDialogEvent_createQueues());
}

// int getNextEvent(int waitId, int[] buffer)
void NativeGetNextEvent()
{
    int waitId = vmkitParamInt(1);
    VmkitObject buffer = vmkitParamObject(2);
    if (!buffer) {
        vmkitThrowNew("java/lang/NullPointerException", nullptr);
        vmkitReturnInt(0);
        return;
    }
    auto* array = reinterpret_cast<VmkitArrayHeader*>(buffer);
    // Checked before the take, so a short buffer loses no event.
    if (array->length < LargestEvent(waitId)) {
        vmkitThrowNew("java/lang/ArrayIndexOutOfBoundsException", nullptr);
        vmkitReturnInt(0);
        return;
    }
    int count = 0;
    int32_t* words = mxEvent_take(waitId, &count);
    if (words && count > 0) {
        auto* elements = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET);
        std::memcpy(elements, words, static_cast<size_t>(count) * sizeof(int32_t));
    }
    vmkitReturnInt(words ? count : 0);
}

}  // namespace

const mxUiEventQueueIds* mxUiEvent_queues()
{
    return &g_mxEventThreads.ui;
}

const mxDialogEventQueueIds* mxDialogEvent_queues()
{
    return &g_mxEventThreads.dialog;
}

int mxUiEvent_createQueues()
{
    mxUiEventQueueIds& ids = g_mxEventThreads.ui;
    const QueueSpec specs[] = {
        {0, 220, 10, &ids.gui},  {0, 11, 10, &ids.guiMerge}, {1, 140, 6, &ids.midp},
        {1, 4, 3, &ids.display}, {1, 4, 1, &ids.showNotify}, {1, 2, 1, &ids.signal5},
        {2, 50, 4, &ids.key},    {2, 60, 5, &ids.pointer},   {3, 2, 1, &ids.signal4},
    };
    // The 4 is the highest group in the table plus one; a smaller number would leave the last
    // queues out of the wait.
    ids.waitId = CreateSet(specs, static_cast<int>(sizeof specs / sizeof specs[0]), 4, kUiMessage);
    return ids.waitId;
}

int mxDialogEvent_createQueues()
{
    mxDialogEventQueueIds& ids = g_mxEventThreads.dialog;
    const QueueSpec specs[] = {
        {0, 220, 10, &ids.gui},   {0, 11, 10, &ids.guiMerge}, {1, 50, 4, &ids.key},
        {1, 60, 5, &ids.pointer}, {2, 2, 1, &ids.spare},
    };
    ids.waitId = CreateSet(specs, static_cast<int>(sizeof specs / sizeof specs[0]), 3, kUiGroupsMessage);
    return ids.waitId;
}

// An id of 0 means the UI set has not been created yet, so an early call does nothing. The key
// queue of the dialog set is left alone.
void mxKeyEvent_clearQueue()
{
    if (g_mxEventThreads.ui.key > 0)
        mxEvent_clearQueue(g_mxEventThreads.ui.key);
}

namespace {

// Both classes share one getNextEvent, because the wait id argument picks the set; only the
// creating native differs.
const MxNativeEntry kNatives[] = {
    {"com/moltra/micro/event/UiEventThread", "initEventQueue", nullptr, NativeUiInit},
    {"com/moltra/micro/event/UiEventThread", "getNextEvent", nullptr, NativeGetNextEvent},
    {"com/moltra/security/DialogEventThread", "initEventQueue", nullptr, NativeDialogInit},
    {"com/moltra/security/DialogEventThread", "getNextEvent", nullptr, NativeGetNextEvent},
};

}  // namespace

void mxEventThreads_registerNatives()
{
    mxNatives_register(kNatives);
}
