// The kernel's internal API for the other platform areas: blocking points
// that let TerminateThread and SuspendThread reach threads blocked in those
// areas, and waits on kernel handles together with a condition of the area
// (message queues: MsgWaitForMultipleObjects, GetMessage; later sockets).
//
//   // A message queue: the poster adds the message, then wakes the owner.
//   queue.Push(msg);  platform::kernel::WakeThread(ownerTid);
//
//   // The owner waits for handles or input.
//   DWORD r = platform::kernel::WaitForObjectsOrCondition(
//       n, handles, platform::kernel::WaitMode::Any, timeout,
//       [&] { return queue.HasInput(); });
//   // r == WAIT_OBJECT_0 + n: the condition holds.
#pragma once

#include <windef.h>

#include <cstdint>
#include <functional>

namespace platform::kernel {

// Call on entry to a blocking call of your area (and again after blocking
// long): when TerminateThread asked for the calling thread, it ends here
// (unwound, destructors run) unless it holds a critical section; while
// SuspendThread holds it, it parks here unless it holds a critical section or
// mutex.
void BlockingPoint();

// Call on entry to a non-blocking platform call: parks the thread while it is
// suspended and holds no critical section or mutex.
void SuspensionPoint();

// While a thread is blocked in a call the kernel cannot wake by itself (a
// poll on a socket), register how to wake it. TerminateThread and
// SuspendThread call interrupt(context) on the blocked thread's behalf; the
// thread then returns from its call and reaches a BlockingPoint. interrupt
// runs with no kernel lock held (it may take the area's own locks) and may run
// just after the scope has ended: context must outlive the scope, and a
// spurious interrupt must be harmless.
class InterruptScope {
public:
    InterruptScope(void (*interrupt)(void*), void* context);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

enum class WaitMode { Any, All };

// WaitForMultipleObjects over count handles (count may be 0) that also ends
// when condition() is true; it then returns WAIT_OBJECT_0 + count. The
// condition is checked before the handles, on entry and after every wake;
// whoever makes it true calls WakeThread for the waiting thread. Results and
// errors otherwise as WaitForMultipleObjects. The condition runs with no
// kernel lock held.
DWORD WaitForObjectsOrCondition(DWORD count, const HANDLE* handles, WaitMode mode, DWORD timeoutMs,
                                const std::function<bool()>& condition);

// Host input a thread takes in itself while it waits for handles: the
// overlapped receives whose completion it waits for, so that their data wakes
// it directly instead of a service thread that would then wake it. The wait
// sleeps in the thread's own epoll set: Begin hands the area that set, to
// which the area adds descriptors (from any thread) with a key of its own;
// Ready(key) runs on the waiting thread, with no kernel lock held, for each
// that became ready; End runs when the wait ends, however it ends, and after
// it the area takes its descriptors out of the set. A wait that involves
// named objects, or a thread the host gives no epoll set, waits as
// WaitForMultipleObjects does and calls none of them.
class WaitInput {
public:
    virtual void Begin(int epollFd) = 0;
    virtual void Ready(uint64_t key) = 0;
    virtual void End() = 0;

protected:
    ~WaitInput() = default;
};

// WaitForMultipleObjects that takes the area's input as it waits (above).
DWORD WaitForObjectsWithInput(DWORD count, const HANDLE* handles, WaitMode mode, DWORD timeoutMs, WaitInput& input);

// Wakes the thread (any thread of this process) from WaitForObjectsOrCondition,
// so that it checks its condition again. Unknown or ended threads are ignored.
void WakeThread(DWORD threadId);

// Runs in every thread CreateThread makes, before its creator learns its id:
// areas that keep state by thread id drop there what an ended thread with the
// same id left behind (ids are the host's and come back). At most a few hooks,
// registered at start-up.
void AddThreadStartHook(void (*hook)(DWORD threadId));

// Tests: a hook called by ExitProcess instead of ending the process (nullptr
// restores the normal behaviour).
void SetExitProcessHook(void (*hook)(UINT exitCode));

// Tests: how many threads are blocked in waits on the object now.
size_t WaitingThreadCount(HANDLE handle);

// Tests: the same for the thread with this id (of this process); a thread
// cannot name itself by handle to another thread (DuplicateHandle takes no
// pseudo-handle here), but its id it has.
size_t WaitingThreadCountOnThread(DWORD threadId);

}  // namespace platform::kernel
