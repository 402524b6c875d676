// Kernel objects that can be waited on, the per-thread state the kernel
// keeps, and the lock that guards every in-process wait.
#pragma once

#include "core/handle_table.h"
#include "kernel/named_table.h"

#include <windef.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::kernel {

class ThreadState;

// Guards the state of in-process objects and their waiter lists. Order:
// WaitLock() before a NamedTable lock, never the other way round.
std::mutex& WaitLock();

// A thread blocked in a wait, registered with the in-process objects it waits on.
struct Waiter {
    ThreadState* thread;
    std::atomic<uint32_t>* word;  // bumped to wake the thread
    bool waitAll;
    const std::shared_ptr<class Waitable>* objects;
    DWORD count;
    int granted = -1;  // set by a pulse: the position handed over
};

class Waitable : public core::KernelObject, public std::enable_shared_from_this<Waitable> {
public:
    // With WaitLock() held and, for named objects, their table's lock.
    // Ready: a wait could take the object now. *poll is set when the answer
    // can change without a wake (an owner process that may die).
    virtual bool Ready(ThreadState& me, bool* poll) = 0;
    // Takes the object for me; WAIT_OBJECT_0 or WAIT_ABANDONED_0.
    virtual DWORD Take(ThreadState& me) { return 0; }
    // Named objects: their table and slot.
    virtual NamedTable* Table() const { return nullptr; }
    virtual int Slot() const { return -1; }
    // Mutexes: the owner thread ended while owning it (locks as for Ready).
    virtual void Abandon(ThreadState& owner) {}

    std::vector<Waiter*> waiters;  // under WaitLock()
};

// Wakes every in-process waiter of the object (WaitLock() held).
void WakeWaiters(Waitable& object);

class ThreadState final : public Waitable {
public:
    core::ObjectKind Kind() const override { return core::ObjectKind::Thread; }
    bool Ready(ThreadState&, bool*) override { return ended; }

    DWORD tid = 0;
    std::atomic<uint32_t> word{0};                        // parking and private waits
    std::atomic<std::atomic<uint32_t>*> waitWord{&word};  // the word of the wait in progress
    std::atomic<int> suspendCount{0};
    std::atomic<bool> terminateRequested{false};
    // The exit code the thread ends with: its procedure's result, or the code
    // given to ExitThread or TerminateThread; 0 for threads the platform did
    // not start.
    std::atomic<DWORD> endCode{0};

    // Under WaitLock().
    bool ended = false;
    DWORD exitCode = 259;                               // STILL_ACTIVE until the thread has ended
    int priority = 3;                                   // THREAD_PRIORITY_NORMAL
    std::vector<std::weak_ptr<Waitable>> ownedMutexes;  // ownership keeps no mutex alive
    void (*interrupt)(void*) = nullptr;
    void* interruptContext = nullptr;

    // Critical sections held: touched by the thread itself only.
    int heldCriticalSections = 0;
    // Mutexes owned (also lowered when a handle's last close abandons one).
    std::atomic<int> heldMutexes{0};
};

// The calling thread's state (created on first use for threads the platform
// did not start).
ThreadState& CurrentThread();
std::shared_ptr<ThreadState> CurrentThreadShared();
std::shared_ptr<ThreadState> FindThread(DWORD tid);
// Installs the state of a thread made by CreateThread in that thread.
void AdoptThreadState(std::shared_ptr<ThreadState> state);
// Wakes a thread wherever the kernel has it blocked.
void WakeThreadState(ThreadState& thread);
// Ends the calling thread now (unwinding it) with the exit code.
[[noreturn]] void EndCurrentThread(DWORD exitCode);

// Blocking and suspension points of the kernel's own calls (see blocking.h).
void CheckBlockingPoint(ThreadState& me);
void CheckSuspensionPoint(ThreadState& me);

// A Waitable for a handle (pseudo handles included); nullptr with
// ERROR_INVALID_HANDLE when the handle names nothing waitable.
std::shared_ptr<Waitable> ResolveWaitable(HANDLE handle);

// The object of the calling process (GetCurrentProcess()); it never ends.
std::shared_ptr<Waitable> SelfProcessObject();

}  // namespace platform::kernel
