// Waiting for events: the native wait of a Java event thread, the wake-up of
// blocked threads whose events arrived, the kit's idle wait, the handlers of
// system events and the VM wake event.
#pragma once

#include <cstdint>

struct VmkitBlockedThread;

// 0 when an event is there already; 1 after the calling Java thread has been
// blocked (the native returns at once and is run again when resumed).
int mxEvent_wait(int waitId);

// The generic event natives of a Java event thread (instance natives; the
// wait id is their int parameter). Wait answers 1 when an event is ready,
// otherwise blocks the thread until one arrives and answers 0 when it runs
// again. Get event (wait id, int[] buffer) copies the next event's words into
// the buffer and answers their count (0 when none); a null buffer throws
// java/lang/NullPointerException and a buffer shorter than the wait's
// largest event java/lang/ArrayIndexOutOfBoundsException, losing no event.
void mxEvent_nativeWait();
void mxEvent_nativeGetEvent();
// Resumes the blocked threads of the class whose events arrived; whether any
// was resumed. The caller holds the system lock.
int mxEvent_wakeClass(VmkitBlockedThread* blocked, int count, int waitClass);
// The kit's idle wait slot: every Java thread waits. timeoutMs all ones for
// no limit.
void mxPort_waitForEvent(VmkitBlockedThread* blocked, int32_t count, int64_t timeoutMs);

// Blocked threads whose reentry data starts with a registered index are
// offered to that index's handler at every idle wait.
// handlerTable is the array of the registered handlers.
typedef void (*mxSystemEventHandler)(VmkitBlockedThread* entry, const void* handlerTable, int index);
enum : int { MX_SYSTEM_EVENT_HANDLERS = 5 };
// The handler's index, or -1 when five are registered.
int mxSystemEvent_register(mxSystemEventHandler handler);
void mxSystemEvent_dispatch(VmkitBlockedThread* entry);
// Forgets every handler (at each VM start).
void mxSystemEvent_reset();

// Number of Java threads blocked in an event wait.
int mxEvent_waiterCount();

void mxVm_wake();
void mxVm_clearWakeFlag();
