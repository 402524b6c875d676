// Green threads on the VM execution thread: states, blocking and resuming,
// reentry data, sleeping, time slices and the idle wait.
#include "kit_state.h"

#include <cstring>

namespace kits::vmkit {

namespace {

// Passed to the idle wait when no thread sleeps, so that only an event can end the wait. It must
// stay distinct from 0, which asks the slot to poll and return at once.
constexpr int64_t kNoTimeLimit = -1;  // all ones

void CollectBlocked()
{
    // The list lives in the shared state and is only cleared here, so repeated waits reuse its
    // storage. Its entries point into the thread records and hold until the next call refills it.
    KitState& s = State();
    s.blockedScratch.clear();
    for (VmkitThreadRecord* t : s.threads)
        if (t->state == VMKIT_THREAD_BLOCKED)
            s.blockedScratch.push_back(
                VmkitBlockedThread{t, t->hasReentry ? t->reentry : nullptr, t->hasReentry ? t->reentrySize : 0});
}

// The idle-wait slot with the blocked list; the slot may resume threads.
void WaitForEvents(int64_t timeout)
{
    KitState& s = State();
    CollectBlocked();
    s.slots.waitForEvent(s.blockedScratch.empty() ? nullptr : s.blockedScratch.data(),
                         static_cast<int32_t>(s.blockedScratch.size()), timeout);
}

void WakeSleepers(int64_t now)
{
    // A sleep of 0 ms has a wake time equal to the moment it began, so the comparison includes
    // equality and such a thread is due on the next pass.
    for (VmkitThreadRecord* t : State().threads)
        if (t->state == VMKIT_THREAD_SLEEPING && t->wakeTime <= now)
            t->state = VMKIT_THREAD_RUNNABLE;
}

bool UserThreadsLeft()
{
    // Sleeping and blocked threads count as left; only ended ones and daemons do not. Daemons
    // alone therefore never keep the scheduler going.
    for (VmkitThreadRecord* t : State().threads)
        if (t->state != VMKIT_THREAD_ENDED && !t->daemon)
            return true;
    return false;
}

}  // namespace

int64_t NowMillis()
{
    return Slots().monotonicMillis();
}

VmkitThreadRecord* NewThread(const char* name, VmkitThreadBody body, void* context, bool daemon)
{
    KitState& s = State();
    s.threadStore.emplace_back();
    // This address goes to the thread list and to callers as the thread's handle, so the store
    // must keep its records in place as it grows.
    VmkitThreadRecord* t = &s.threadStore.back();
    t->name = Intern(name ? name : "");
    t->body = body;
    t->context = context;
    t->daemon = daemon;
    t->lastResult.kind = 'V';
    s.threads.push_back(t);
    return t;
}

// Picks runnable threads in turn and steps each one until it ends, waits or uses up its slice.
// Returns 0 once no user thread is left, even if daemons could still run.
int32_t Schedule()
{
    KitState& s = State();
    size_t next = 0;
    VmkitThreadRecord* last = nullptr;
    for (;;) {
        WakeSleepers(NowMillis());
        if (!UserThreadsLeft())
            return 0;
        VmkitThreadRecord* chosen = nullptr;
        // Read afresh on each pass because a body may spawn threads. It cannot be 0 here, since a
        // user thread was just found, so the modulo is valid.
        size_t count = s.threads.size();
        for (size_t i = 0; i < count && !chosen; ++i) {
            VmkitThreadRecord* t = s.threads[(next + i) % count];
            if (t->state == VMKIT_THREAD_RUNNABLE) {
                chosen = t;
                // The search resumes behind the thread just chosen, which keeps the turn fair.
                // With three threads, next at 1 and thread 1 blocked, i reaches 1, thread 2 is
                // chosen and next becomes (1 + 1 + 1) % 3 = 0.
                next = (next + i + 1) % count;
            }
        }
        if (!chosen) {
            // Every thread waits: sleep in the idle wait until an event or
            // the earliest sleeper is due.
            int64_t timeout = kNoTimeLimit;
            int64_t now = NowMillis();
            for (VmkitThreadRecord* t : s.threads)
                if (t->state == VMKIT_THREAD_SLEEPING) {
                    // An overdue sleeper yields 0, never a negative number that could pass for
                    // kNoTimeLimit. At now = 1000, wake times 1050 and 1020 give a timeout of 20.
                    int64_t left = t->wakeTime > now ? t->wakeTime - now : 0;
                    if (timeout == kNoTimeLimit || left < timeout)
                        timeout = left;
                }
            s.slots.suspendTicks();
            WaitForEvents(timeout);
            s.slots.resumeTicks();
            // Nothing is chosen yet: the next pass first wakes the sleepers now due and checks
            // again whether user threads remain.
            continue;
        }
        // Neither the first thread to run nor one that is chosen twice in a row counts as a
        // switch.
        if (last && chosen != last)
            ++s.switchCount;
        last = chosen;
        s.current = chosen;
        s.slots.startSlice();
        for (;;) {
            // A saved call is carried on before the body gets another step, so the body does not
            // advance while the call is pending.
            if (chosen->hasSavedCall) {
                RunCall(chosen, nullptr);
            } else if (chosen->body(chosen->context) == VMKIT_STEP_DONE) {
                chosen->state = VMKIT_THREAD_ENDED;
                chosen->hasSavedCall = false;
                break;
            }
            // The step may have put its own thread to sleep or blocked it; that takes effect here,
            // whatever the switch lock says.
            if (chosen->state != VMKIT_THREAD_RUNNABLE)
                break;
            // While the lock is held the slice is not even queried, so the thread runs on until it
            // waits or ends.
            if (s.switchLock == 0 && s.slots.isSliceExpired()) {
                // The slice is over: let events in before the next thread runs.
                WaitForEvents(0);
                break;
            }
        }
        s.current = nullptr;
    }
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

extern "C" {

VmkitThread vmkitSpawnThread(const char* name, VmkitThreadBody body, void* context, int32_t daemon)
{
    if (State().mode != RunMode::Running || !body)
        return nullptr;
    return NewThread(name, body, context, daemon != 0);
}

VmkitThread vmkitCurrentThread(void)
{
    return CurrentThread();
}

const char* vmkitThreadName(VmkitThread thread)
{
    return thread ? thread->name : nullptr;
}

int32_t vmkitThreadState(VmkitThread thread)
{
    return thread ? thread->state : VMKIT_THREAD_ENDED;
}

void vmkitSleepCurrent(int64_t milliseconds)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t)
        vmkitFatal("vmkitSleepCurrent outside a Java thread");
    // Only marks the thread: its current step still runs to its return, and Schedule then moves
    // on. At clock 1000 a sleep of 50 is due at 1050; a negative one counts as 0.
    t->state = VMKIT_THREAD_SLEEPING;
    t->wakeTime = NowMillis() + (milliseconds > 0 ? milliseconds : 0);
}

int32_t vmkitThreadSwitchCount(void)
{
    return State().switchCount;
}

int32_t vmkitGetBlockedThreads(VmkitBlockedThread* entries, int32_t capacity)
{
    int32_t n = 0;
    for (VmkitThreadRecord* t : State().threads) {
        if (t->state != VMKIT_THREAD_BLOCKED)
            continue;
        // The result is the number of entries written, not of blocked threads, so a result equal
        // to the capacity may leave some out.
        if (n >= capacity || !entries)
            break;
        entries[n++] = VmkitBlockedThread{t, t->hasReentry ? t->reentry : nullptr,
                                          t->hasReentry ? t->reentrySize : 0};
    }
    return n;
}

void vmkitBlockThread(void)
{
    // Must be called from a native on a running thread, as both the frame and the thread are used
    // without a check.
    NativeFrame* f = CurrentNative();
    f->blocked = true;
    CurrentThread()->state = VMKIT_THREAD_BLOCKED;
}

void vmkitResumeThread(VmkitThread thread)
{
    // Other states are left alone: a sleeper is not woken early and an ended thread is not
    // revived.
    if (thread && thread->state == VMKIT_THREAD_BLOCKED)
        thread->state = VMKIT_THREAD_RUNNABLE;
}

void* vmkitAllocReentryData(int32_t size)
{
    VmkitThreadRecord* t = CurrentThread();
    if (!t || size < 1 || size > static_cast<int32_t>(sizeof t->reentry))
        return nullptr;
    // The whole buffer is zeroed, not just the requested size, so a repeated allocation keeps
    // nothing of the earlier data.
    std::memset(t->reentry, 0, sizeof t->reentry);
    t->reentrySize = size;
    t->hasReentry = true;
    return t->reentry;
}

void* vmkitGetReentryData(int32_t* size)
{
    VmkitThreadRecord* t = CurrentThread();
    bool have = t && t->hasReentry;
    if (size)
        *size = have ? t->reentrySize : 0;
    return have ? t->reentry : nullptr;
}

void vmkitTick(void)
{
    State().ticks.fetch_add(1, std::memory_order_relaxed);
}

void vmkitDisableThreadSwitch(void)
{
    ++State().switchLock;
}

void vmkitEnableThreadSwitch(void)
{
    // Locks nest: two disables need two enables. A surplus enable is ignored, so it cannot cancel
    // a later disable.
    if (State().switchLock > 0)
        --State().switchLock;
}

}  // extern "C"
