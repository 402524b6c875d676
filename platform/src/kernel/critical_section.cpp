// Critical sections: a futex lock word with an owner and a recursion count,
// all in the caller's structure, so a zeroed section works and nothing can
// fail. The kernel counts sections held per thread: a thread holding one is
// neither suspended nor terminated (see processthreadsapi.h).
#include "kernel/waitable.h"

#include "core/trace.h"

#include <synchapi.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace platform::kernel;

namespace {

void WaitWord(volatile LONG* word, LONG expected)
{
    syscall(SYS_futex, const_cast<LONG*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeOne(volatile LONG* word)
{
    syscall(SYS_futex, const_cast<LONG*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void Lock(volatile LONG* word)
{
    LONG c = 0;
    if (__atomic_compare_exchange_n(word, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return;
    if (c != 2)
        c = __atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE);
    while (c != 0) {
        WaitWord(word, 2);
        c = __atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE);
    }
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    cs->LockWord = 0;
    cs->OwnerThread = 0;
    cs->RecursionCount = 0;
    cs->Reserved = 0;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    if (cs->OwnerThread && cs->OwnerThread != CurrentThread().tid)
        platform::core::TraceLine("DeleteCriticalSection of a section another thread holds");
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    ThreadState& me = CurrentThread();
    if (__atomic_load_n(&cs->OwnerThread, __ATOMIC_RELAXED) == me.tid) {
        ++cs->RecursionCount;
        ++me.heldCriticalSections;
        return;
    }
    CheckSuspensionPoint(me);
    Lock(&cs->LockWord);
    __atomic_store_n(&cs->OwnerThread, me.tid, __ATOMIC_RELAXED);
    cs->RecursionCount = 1;
    ++me.heldCriticalSections;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    ThreadState& me = CurrentThread();
    if (__atomic_load_n(&cs->OwnerThread, __ATOMIC_RELAXED) == me.tid) {
        ++cs->RecursionCount;
        ++me.heldCriticalSections;
        return TRUE;
    }
    LONG c = 0;
    if (!__atomic_compare_exchange_n(&cs->LockWord, &c, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return FALSE;
    __atomic_store_n(&cs->OwnerThread, me.tid, __ATOMIC_RELAXED);
    cs->RecursionCount = 1;
    ++me.heldCriticalSections;
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    ThreadState& me = CurrentThread();
    if (__atomic_load_n(&cs->OwnerThread, __ATOMIC_RELAXED) != me.tid) {
        // Leaving a section one does not hold would hand it to nobody.
        platform::core::TraceLine("LeaveCriticalSection by a thread that does not hold the section");
        return;
    }
    --me.heldCriticalSections;
    if (--cs->RecursionCount > 0)
        return;
    __atomic_store_n(&cs->OwnerThread, 0, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&cs->LockWord, 0, __ATOMIC_RELEASE) == 2)
        WakeOne(&cs->LockWord);
    CheckSuspensionPoint(me);
}
