// CreateThread and the calls on thread handles.
#include "kernel/blocking.h"
#include "kernel/futex.h"
#include "kernel/waitable.h"

#include "core/fault.h"
#include "core/trace.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <winerror.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

using namespace platform::kernel;

namespace {

// A request for 8 KiB becomes 256 KiB, while a size of 0 selects the 1 MiB default below.
constexpr SIZE_T kMinimumStack = 256 * 1024;
constexpr SIZE_T kDefaultStack = 1024 * 1024;

constexpr int kMaxStartHooks = 8;
// Written under the lock in AddThreadStartHook but read without it by ThreadMain. A slot is filled
// before the count that covers it is raised, and is not changed afterwards.
void (*g_startHooks[kMaxStartHooks])(DWORD) = {};
std::atomic<int> g_startHookCount{0};

// Carries CreateThread's arguments to the new thread. ThreadMain owns and frees the block once
// pthread_create succeeds; CreateThread deletes it when that fails.
struct StartBlock {
    std::shared_ptr<ThreadState> state;
    LPTHREAD_START_ROUTINE proc;
    LPVOID parameter;
};

// Runs the start hooks before it stores the id, and CreateThread waits for the id, so the hooks
// have finished by the time CreateThread returns.
void* ThreadMain(void* raw)
{
    LPTHREAD_START_ROUTINE proc;
    LPVOID parameter;
    std::shared_ptr<ThreadState> state;
    {
        // Frees the block at the end of this scope, so it does not stay allocated while proc runs.
        std::unique_ptr<StartBlock> start(static_cast<StartBlock*>(raw));
        proc = start->proc;
        parameter = start->parameter;
        state = start->state;
    }
    const DWORD tid = GetCurrentThreadId();
    for (int i = 0, n = g_startHookCount.load(); i < n; ++i)
        g_startHooks[i](tid);
    // Must come before AdoptThreadState, which files the state in the registry under this id.
    __atomic_store_n(&state->tid, tid, __ATOMIC_SEQ_CST);
    AdoptThreadState(state);
    ThreadState& me = *state;
    // The thread's record now holds a reference, so me stays valid until the record is destroyed
    // at the thread's end.
    state.reset();
    FutexBumpAndWake(&me.word);  // the creator waits for the id
    // The start gate: CREATE_SUSPENDED parks here until ResumeThread, and a
    // thread terminated before it ran ends here.
    CheckBlockingPoint(me);
    // EndThreadState later copies endCode to exitCode, the value GetExitCodeThread reports.
    me.endCode = proc(parameter);
    return nullptr;
}

// The pseudo handle stands for whichever thread calls, so it resolves to the caller's own state
// without a handle lookup. Callers treat a null result as failure.
std::shared_ptr<ThreadState> LookupThread(HANDLE handle)
{
    if (handle == platform::core::CurrentThreadPseudoHandle())
        return CurrentThreadShared();
    return platform::core::LookupHandleAs<ThreadState>(handle, platform::core::ObjectKind::Thread);
}

}  // namespace

// Hooks run on each new thread in the order they were added, before its start routine. A thread
// that has already read the count does not run hooks added later. There is room for eight; adding
// a ninth aborts the process.
void platform::kernel::AddThreadStartHook(void (*hook)(DWORD threadId))
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    const int n = g_startHookCount.load();
    if (n == kMaxStartHooks) {
        platform::core::TraceLine("AddThreadStartHook: more than %d hooks", kMaxStartHooks);
        std::abort();
    }
    g_startHooks[n] = hook;
    // Raised last: a thread that reads the new count must find the slot filled.
    g_startHookCount.store(n + 1);
}

// Starts a detached host thread and blocks until it has published its id, so the handle and
// *lpThreadId are complete on return, even for a suspended thread. The security attributes are
// ignored.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId)
{
    if (!lpStartAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwCreationFlags & ~static_cast<DWORD>(CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION)) {
        platform::core::TraceUnsupported("CreateThread", "creation flags other than CREATE_SUSPENDED");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::core::ShouldFail("CreateThread")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    // Set before the host thread exists, so that ThreadMain's CheckBlockingPoint sees it and parks
    // ahead of the start routine.
    if (dwCreationFlags & CREATE_SUSPENDED)
        state->suspendCount = 1;

    // The device's stack sizes are hints: callers ask for a few KiB and then
    // call into libraries that need far more.
    SIZE_T stack = dwStackSize ? std::max(dwStackSize, kMinimumStack) : kDefaultStack;
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages, since pthread_attr_setstacksize may reject other sizes. With 4 KiB
    // pages, 300000 becomes 74 pages, or 303104 bytes.
    stack = (stack + page - 1) / page * page;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    // Nobody joins these threads; their end is reported through the ended flag and exit code in
    // ThreadState.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new StartBlock{state, lpStartAddress, lpParameter};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &ThreadMain, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id is the host thread id, known once the thread runs.
    for (;;) {
        // The word is read before the id. If the thread stores its id and bumps the word after
        // this load, FutexWait finds the word changed and returns instead of sleeping through the
        // wake.
        uint32_t seen = state->word.load();
        if (__atomic_load_n(&state->tid, __ATOMIC_SEQ_CST) != 0)
            break;
        FutexWait(&state->word, seen, UINT32_MAX);
    }
    HANDLE handle = platform::core::InsertHandle(state);
    if (lpThreadId)
        *lpThreadId = state->tid;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

// Returns the count before the call. From a count of 2, successive calls return 2, then 1 (which
// wakes the thread), then 0 without changing anything.
DWORD WINAPI ResumeThread(HANDLE hThread)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return 0xFFFFFFFF;
    int previous = thread->suspendCount.load();
    // A failed exchange reloads previous, so the test for a positive count is repeated and the
    // count cannot drop below zero.
    while (previous > 0 && !thread->suspendCount.compare_exchange_weak(previous, previous - 1)) {
    }
    if (previous == 1)
        WakeThreadState(*thread);
    return static_cast<DWORD>(std::max(previous, 0));
}

// Only raises the count. Another thread keeps running after this returns, until it reaches a
// blocking or suspension point and parks itself there.
DWORD WINAPI SuspendThread(HANDLE hThread)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return 0xFFFFFFFF;
    int previous = thread->suspendCount.load();
    do {
        // Tested again after each failed exchange, so concurrent callers cannot push the count
        // past the maximum.
        if (previous >= MAXIMUM_SUSPEND_COUNT) {
            SetLastError(ERROR_SIGNAL_REFCOUNT_EXCEEDED);
            return 0xFFFFFFFF;
        }
    } while (!thread->suspendCount.compare_exchange_weak(previous, previous + 1));
    // A thread suspending itself stops at once unless it holds a lock.
    if (thread.get() == &CurrentThread())
        CheckSuspensionPoint(*thread);
    return static_cast<DWORD>(previous);
}

// A request for any thread but the caller: the target ends itself at its next blocking point where
// it holds no critical section, which may be after this returns. For the calling thread the call
// does not return.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return FALSE;
    if (thread.get() == &CurrentThread())
        EndCurrentThread(dwExitCode);
    {
        // EndThreadState sets ended under this lock. A thread found ended keeps the exit code it
        // already has.
        std::lock_guard<std::mutex> guard(WaitLock());
        if (thread->ended)
            return TRUE;
    }
    // The code is stored before the flag, because the target reads endCode as soon as it sees
    // terminateRequested.
    thread->endCode = dwExitCode;
    thread->terminateRequested = true;
    WakeThreadState(*thread);
    return TRUE;
}

void WINAPI ExitThread(DWORD dwExitCode)
{
    EndCurrentThread(dwExitCode);
}

// A thread asked to terminate still reports STILL_ACTIVE until its record has published the end.
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return FALSE;
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // exitCode and ended are written together under this lock, so the pair read here is
    // consistent.
    std::lock_guard<std::mutex> guard(WaitLock());
    *lpExitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return FALSE;
    // Time critical is the lowest number and idle the highest, so the range check runs in that
    // direction.
    if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    // The value is only recorded here for GetThreadPriority; no host scheduling call is made.
    thread->priority = nPriority;
    return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread)
{
    std::shared_ptr<ThreadState> thread = LookupThread(hThread);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> guard(WaitLock());
    return thread->priority;
}
