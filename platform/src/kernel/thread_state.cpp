/*
 * Keeps the state of each thread known to the kernel layer and lets other threads find it, wake it
 * and learn of its end. Created threads adopt a prepared state, others get one when they first ask
 * for it, and both are registered by id. Suspension and termination are requests: another thread
 * sets fields and wakes the target, which acts on them itself at its next check. When a thread
 * ends, its thread-local record abandons its mutexes, publishes the exit code and wakes its
 * waiters. WaitLock guards waiter lists and the published end, while the registry has a lock of
 * its own.
 */
#include "kernel/blocking.h"
#include "kernel/futex.h"
#include "kernel/waitable.h"

#include <processthreadsapi.h>

#include <pthread.h>

#include <algorithm>
#include <unordered_map>

namespace platform::kernel {

namespace {

// Holds a reference to each state, so it lives at least until EndThreadState removes it.
struct Registry {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<ThreadState>> threads;
};

Registry& TheRegistry()
{
    // Never deleted, so a thread that ends during process exit can still use it.
    static Registry* registry = new Registry;
    return *registry;
}

void EndThreadState(ThreadState& me);

// Holds the calling thread's state; its destructor runs when the thread ends,
// however it ends (return, ExitThread, TerminateThread, a foreign thread).
struct ThreadRecord {
    std::shared_ptr<ThreadState> state;
    ~ThreadRecord()
    {
        if (state)
            EndThreadState(*state);
    }
};

thread_local ThreadRecord t_record;

void Register(const std::shared_ptr<ThreadState>& state)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.threads[state->tid] = state;
}

void EndThreadState(ThreadState& me)
{
    // Released after the lock: a mutex whose handles another thread closes
    // meanwhile ends here, and its destructor takes the lock.
    std::vector<std::shared_ptr<Waitable>> owned;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        // Mutexes still owned are handed to their next waiter as abandoned.
        for (auto& weak : me.ownedMutexes)
            if (std::shared_ptr<Waitable> mutex = weak.lock())
                owned.push_back(std::move(mutex));
        me.ownedMutexes.clear();
        for (auto& mutex : owned) {
            // Taken inside WaitLock, the same order as in SyncLocks; the reverse order could
            // deadlock.
            NamedTableLock tableLock(mutex->Table());
            mutex->Abandon(me);
        }
        me.heldMutexes = 0;
        // The exit code is in place before ended is set, and the waiters are woken after both.
        me.exitCode = me.endCode.load();
        me.ended = true;
        WakeWaiters(me);
    }
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(me.tid);
    // The host may reuse an id. The entry is erased only if it still refers to this thread, not to
    // a newer one with the same id.
    if (it != r.threads.end() && it->second.get() == &me)
        r.threads.erase(it);
}

// Termination is tested before the suspend count, so a suspended thread can be ended without being
// resumed. The word is loaded before both tests, so that a request made after them cuts the sleep
// short.
void Park(ThreadState& me)
{
    for (;;) {
        uint32_t seen = me.word.load();
        if (me.terminateRequested.load() && me.heldCriticalSections == 0)
            EndCurrentThread(me.endCode.load());
        if (me.suspendCount.load() <= 0)
            return;
        FutexWait(&me.word, seen, UINT32_MAX);
    }
}

}  // namespace

std::mutex& WaitLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Call with WaitLock held, as it walks the waiter list. It grants nothing: each woken thread
// re-checks its objects.
void WakeWaiters(Waitable& object)
{
    for (Waiter* w : object.waiters)
        FutexBumpAndWake(w->word);
}

std::shared_ptr<ThreadState> CurrentThreadShared()
{
    if (!t_record.state) {
        auto state = std::make_shared<ThreadState>();
        state->tid = GetCurrentThreadId();
        Register(state);
        t_record.state = state;
    }
    return t_record.state;
}

ThreadState& CurrentThread()
{
    if (t_record.state)
        return *t_record.state;
    return *CurrentThreadShared();
}

void AdoptThreadState(std::shared_ptr<ThreadState> state)
{
    Register(state);
    t_record.state = std::move(state);
}

std::shared_ptr<ThreadState> FindThread(DWORD tid)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.threads.find(tid);
    return it == r.threads.end() ? nullptr : it->second;
}

// The thread may be asleep on its own word or on that of a named table entry, so both are bumped.
void WakeThreadState(ThreadState& thread)
{
    std::atomic<uint32_t>* waitWord = thread.waitWord.load();
    FutexBumpAndWake(&thread.word);
    if (waitWord != &thread.word)
        FutexBumpAndWake(waitWord);
    void (*interrupt)(void*) = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        interrupt = thread.interrupt;
        context = thread.interruptContext;
    }
    // Called after WaitLock is released, so the callback may take that lock itself.
    if (interrupt)
        interrupt(context);
}

void EndCurrentThread(DWORD exitCode)
{
    ThreadState& me = CurrentThread();
    me.endCode = exitCode;
    // Unwinds the thread: destructors run, and the record publishes the end.
    pthread_exit(nullptr);
}

// Termination waits only for critical sections, because EndThreadState hands over owned mutexes as
// abandoned. Suspension waits for mutexes too: a parked owner would block the threads that want
// them.
void CheckBlockingPoint(ThreadState& me)
{
    if (me.terminateRequested.load(std::memory_order_relaxed) && me.heldCriticalSections == 0)
        EndCurrentThread(me.endCode.load());
    CheckSuspensionPoint(me);
}

void CheckSuspensionPoint(ThreadState& me)
{
    if (me.suspendCount.load(std::memory_order_relaxed) > 0 && me.heldCriticalSections == 0 && me.heldMutexes == 0)
        Park(me);
}

void BlockingPoint()
{
    CheckBlockingPoint(CurrentThread());
}

void SuspensionPoint()
{
    CheckSuspensionPoint(CurrentThread());
}

// A thread has one interrupt slot and the destructor empties it, so scopes on one thread must not
// nest.
InterruptScope::InterruptScope(void (*interrupt)(void*), void* context)
{
    ThreadState& me = CurrentThread();
    std::lock_guard<std::mutex> guard(WaitLock());
    me.interrupt = interrupt;
    me.interruptContext = context;
}

InterruptScope::~InterruptScope()
{
    ThreadState& me = CurrentThread();
    std::lock_guard<std::mutex> guard(WaitLock());
    me.interrupt = nullptr;
    me.interruptContext = nullptr;
}

// Unlike WakeThreadState, this leaves the interrupt callback alone. An unknown id is ignored.
void WakeThread(DWORD threadId)
{
    std::shared_ptr<ThreadState> thread = FindThread(threadId);
    if (!thread)
        return;
    std::atomic<uint32_t>* waitWord = thread->waitWord.load();
    FutexBumpAndWake(&thread->word);
    if (waitWord != &thread->word)
        FutexBumpAndWake(waitWord);
}

}  // namespace platform::kernel
