/*
 * Puts Java threads to sleep until their events arrive and wakes them again. A wait that finds no
 * event marks its thread record as waiting, leaves reentry data on the Java thread and blocks it.
 * The idle wait later pairs those marks with the kit's list of blocked threads, resumes the ones
 * whose events are there, or sleeps on the VM wake event. The waiting marks and the waiters count
 * change together under the system lock. Fixed handler slots let other blocking natives be polled
 * from the same idle wait.
 */
#include "mx_event_internal.h"

#include "mx_native_method.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "zv_system.h"

#include <vmkit/vmkit.h>

#include <cstring>

namespace {

constexpr int64_t kNoLimit = -1;
// The sleep takes an int, so no limit becomes the largest one, which is about 24.8 days in
// milliseconds.
constexpr int kUnlimitedSleepMs = 0x7FFFFFFF;

// Blocked threads may carry reentry data of other natives, so the size is compared before the data
// is read as an mxEventReentry.
bool HoldsWait(const VmkitBlockedThread& entry, int waitId)
{
    if (entry.reentrySize != static_cast<int32_t>(sizeof(mxEventReentry)) || !entry.reentryData)
        return false;
    const auto* data = static_cast<const mxEventReentry*>(entry.reentryData);
    return data->systemEventIndex == 0 && data->waitId == waitId;
}

// Resumes the first blocked thread that waits on waitId; whether one was.
bool ResumeWaiter(VmkitBlockedThread* blocked, int count, int waitId)
{
    for (int i = 0; i < count; ++i) {
        if (HoldsWait(blocked[i], waitId)) {
            vmkitResumeThread(blocked[i].thread);
            return true;
        }
    }
    return false;
}

// Stops at the first class in which a thread was resumed. Ready threads of the later classes stay
// blocked until another pass.
bool WakeAnyClass(VmkitBlockedThread* blocked, int count)
{
    return mxEvent_wakeClass(blocked, count, MX_EVENT_CLASS_1) ||
           mxEvent_wakeClass(blocked, count, MX_EVENT_CLASS_2) ||
           mxEvent_wakeClass(blocked, count, MX_EVENT_CLASS_3);
}

// The largest event the wait can hand out, in words.
int LargestEvent(int waitId)
{
    int largest = 0;
    ZvSystemLock();
    if (mxEventThread* thread = mxEvent_threadOf(waitId)) {
        largest = thread->queue ? thread->queue->maxEvent : 0;
    } else if (mxCombinedThread* combined = mxEvent_combinedOf(waitId)) {
        for (int g = 0; g < combined->count; ++g)
            for (int q = 0; q < combined->groups[g]->count; ++q)
                if (combined->groups[g]->queues[q]->maxEvent > largest)
                    largest = combined->groups[g]->queues[q]->maxEvent;
    }
    ZvSystemUnlock();
    return largest;
}

}  // namespace

// Runs twice for a thread that had to block. The first run goes through mxEvent_wait, which sets
// resumed; the second finds that flag and answers 0 without testing the queues.
void mxEvent_nativeWait()
{
    int waitId = vmkitPopInt();
    int32_t size = 0;
    auto* reentry = static_cast<mxEventReentry*>(vmkitGetReentryData(&size));
    if (reentry && size == static_cast<int32_t>(sizeof(mxEventReentry)) && reentry->resumed) {
        // Run again after the wake-up: the Java loop asks once more.
        reentry->resumed = 0;
        vmkitReturnInt(0);
        return;
    }
    vmkitReturnInt(mxEvent_wait(waitId) == 0 ? 1 : 0);
}

void mxEvent_nativeGetEvent()
{
    // The arguments come off the stack last one first, so the buffer is popped before the wait id.
    VmkitObject buffer = vmkitPopObject();
    int waitId = vmkitPopInt();
    if (!buffer) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // Checked before the take, so a short buffer loses no event.
    if (mxNativeMethod_getArrayLength(buffer) < LargestEvent(waitId)) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    int count = 0;
    int32_t* words = mxEvent_take(waitId, &count);
    if (!words || count <= 0) {
        vmkitReturnInt(0);
        return;
    }
    std::memcpy(mxNativeMethod_getArrayData(buffer), words, static_cast<size_t>(count) * sizeof(int32_t));
    vmkitReturnInt(count);
}

int mxEvent_wait(int waitId)
{
    // The lock is held from the queue test to the block. A wake pass runs under the same lock, so
    // it sees either no wait at all or one with its mark, reentry data and count complete.
    ZvSystemLock();
    if (mxEvent_hasEventsLocked(waitId)) {
        ZvSystemUnlock();
        return 0;
    }
    if (mxEventThread* thread = mxEvent_threadOf(waitId))
        thread->waiting = 1;
    else if (mxCombinedThread* combined = mxEvent_combinedOf(waitId))
        combined->waiting = 1;
    int32_t size = 0;
    auto* reentry = static_cast<mxEventReentry*>(vmkitGetReentryData(&size));
    if (!reentry || size != static_cast<int32_t>(sizeof(mxEventReentry))) {
        reentry = static_cast<mxEventReentry*>(vmkitAllocReentryData(sizeof(mxEventReentry)));
        if (!reentry) {
            ZvSystemUnlock();
            mxVm_fatal("cannot allocate reentry data.");
        }
        reentry->systemEventIndex = 0;
        reentry->waitId = waitId;
        reentry->resumed = 0;
    }
    // Set for reused data as well as for a new block, and before the thread blocks, because the
    // next run of the native depends on it.
    reentry->resumed = 1;
    ++g_mxEvents.waiters;
    vmkitBlockThread();
    ZvSystemUnlock();
    return 1;
}

// Resumes all ready waits of the class, single threads before combined ones. The class sits in
// bits 16 to 23 of a wait id, so waitClass is compared unshifted: the id 0x00020005 gives
// 0x00020000.
int mxEvent_wakeClass(VmkitBlockedThread* blocked, int count, int waitClass)
{
    bool any = false;
    for (int i = 0; i < g_mxEvents.threadCapacity; ++i) {
        mxEventThread* thread = g_mxEvents.threads[i];
        if (!thread || !thread->waiting || (thread->waitId & 0xFF0000) != waitClass)
            continue;
        // A ready wait whose thread is not in the blocked list keeps its mark and its place in the
        // count, so a later pass can still resume it.
        if (mxEvent_hasEventsLocked(thread->waitId) && ResumeWaiter(blocked, count, thread->waitId)) {
            thread->waiting = 0;
            --g_mxEvents.waiters;
            any = true;
        }
    }
    for (int i = 0; i < g_mxEvents.combinedCapacity; ++i) {
        mxCombinedThread* combined = g_mxEvents.combined[i];
        if (!combined || !combined->waiting || (combined->waitId & 0xFF0000) != waitClass)
            continue;
        if (mxEvent_hasEventsLocked(combined->waitId) && ResumeWaiter(blocked, count, combined->waitId)) {
            combined->waiting = 0;
            --g_mxEvents.waiters;
            any = true;
        }
    }
    return any ? 1 : 0;
}

int mxEvent_waiterCount()
{
    return g_mxEvents.waiters;
}

void mxPort_waitForEvent(VmkitBlockedThread* blocked, int32_t count, int64_t timeoutMs)
{
    if (g_mxVm.terminateRequested)
        mxVm_exitTerminated(g_mxVm.vmId);
    if (g_mxEvents.pending == 0 && timeoutMs == 0)
        return;
    // The handlers run before the system lock is taken, so they are not called with it held.
    for (int i = 0; blocked && i < count; ++i)
        mxSystemEvent_dispatch(&blocked[i]);

    ZvSystemLock();
    bool resumed = false;
    if (g_mxEvents.waiters > 0 && g_mxEvents.pending > 0)
        resumed = WakeAnyClass(blocked, count);
    // A signal left from earlier would cut the coming sleep short, so it is reset first. It stays
    // when a thread was just resumed or a backlog remains. With no waiters, nothing pending and a
    // timeout of 50, the reset happens; with no waiters and two events pending, it does not.
    bool sleepMayFollow = g_mxEvents.waiters > 0 || (g_mxEvents.pending == 0 && timeoutMs != 0);
    if (!resumed && sleepMayFollow && !mxProcessEvent_hasBacklog())
        kjava_resetVmEvent();
    if ((g_mxEvents.waiters == 0 && g_mxEvents.pending > 0) || (g_mxEvents.pending == 0 && timeoutMs == 0)) {
        ZvSystemUnlock();
        return;
    }
    ZvSystemUnlock();
    // A termination requested after the check on entry may have signalled
    // the wake event before it was reset above: look again before sleeping.
    if (g_mxVm.terminateRequested)
        mxVm_exitTerminated(g_mxVm.vmId);

    int sleepMs;
    if (timeoutMs == kNoLimit)
        sleepMs = kUnlimitedSleepMs;
    else if (timeoutMs == 0 || static_cast<uint32_t>(timeoutMs) == 0)
        return;
    else
        sleepMs = static_cast<int>(static_cast<uint32_t>(timeoutMs));
    if (ZvSystemWaitEvent(sleepMs) != 0)
        return;
    // Events may have arrived during the sleep, so the waits are matched once more before the kit
    // goes on.
    ZvSystemLock();
    WakeAnyClass(blocked, count);
    ZvSystemUnlock();
}

// Takes the lowest free slot. The same handler registered twice gets two indices, and a native
// reaches its handler by storing the index at the start of its reentry data.
int mxSystemEvent_register(mxSystemEventHandler handler)
{
    for (int i = 0; i < MX_SYSTEM_EVENT_HANDLERS; ++i) {
        if (!g_mxEvents.handlerUsed[i]) {
            g_mxEvents.handlerUsed[i] = 1;
            g_mxEvents.handlers[i] = handler;
            return i;
        }
    }
    return -1;
}

void mxSystemEvent_dispatch(VmkitBlockedThread* entry)
{
    // The index is read from the first four bytes of the thread's data, so shorter data is passed
    // over. The data may belong to a native without a handler, hence the range and slot tests that
    // follow.
    if (!entry || !entry->reentryData || entry->reentrySize < 4)
        return;
    int index = *static_cast<const int32_t*>(entry->reentryData);
    if (index < 0 || index >= MX_SYSTEM_EVENT_HANDLERS || !g_mxEvents.handlerUsed[index])
        return;
    if (mxSystemEventHandler handler = g_mxEvents.handlers[index])
        handler(entry, g_mxEvents.handlers, index);
}

// Indices handed out earlier lose their meaning here; the next registration gets 0 again.
void mxSystemEvent_reset()
{
    for (int i = 0; i < MX_SYSTEM_EVENT_HANDLERS; ++i) {
        g_mxEvents.handlerUsed[i] = 0;
        g_mxEvents.handlers[i] = nullptr;
    }
}

void mxVm_wake()
{
    kjava_signalVmEvent();
}

void mxVm_clearWakeFlag()
{
    kjava_resetVmEvent();
}
