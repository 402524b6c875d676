// The VM control state machine of one MIDlet run. It lives on the VM control
// thread: start, suspend, resume and stop requests, the VM's events, the
// suspend and stop time-outs and key input arrive there through mailbox 3,
// and the machine forwards work to the execution thread (mailbox 4), asks
// the VM wrapper to pause, resume, destroy or terminate, and reports the
// run's changes through the listener (zv_vm_control.h).
#pragma once

#include "vm_control_command.h"

#include <cstdint>

enum ZvVmControlState : uint32_t {
    ZV_VMCTL_IDLE = 0,
    ZV_VMCTL_STARTED = 1,  // the VM is up, the MIDlet not yet running
    ZV_VMCTL_PAUSED = 2,
    ZV_VMCTL_RESUMING = 3,
    ZV_VMCTL_KILLED = 4,  // a time-out forced the VM to stop
    ZV_VMCTL_VM_STOPPED = 5,
    ZV_VMCTL_RUNNING = 6,
    ZV_VMCTL_SUSPENDING = 7,
    ZV_VMCTL_STOPPING = 8,
};

// VM events as the wrapper numbers them.
enum ZvVmEvent : int {
    ZV_VMEV_VM_STARTED = 1,
    ZV_VMEV_VM_SUSPENDED = 2,
    ZV_VMEV_VM_RESUMED = 3,
    ZV_VMEV_VM_STOPPED = 4,
    ZV_VMEV_PAINT_READY = 10,
    ZV_VMEV_APP_STARTED = 20,
    ZV_VMEV_APP_PAUSED = 21,
    ZV_VMEV_APP_RESUMED = 22,
    ZV_VMEV_APP_DESTROYED = 23,
    ZV_VMEV_DISPLAY_SIZE_CHANGED = 50,
    ZV_VMEV_DISPLAY_SIZE_TAKEN = 51,
};

// Listener codes (kjava_vmStateCallback).
enum : int {
    ZV_NOTICE_RESUMED = 1,
    ZV_NOTICE_PAUSED = 2,
    ZV_NOTICE_ENDED = 3,
    ZV_NOTICE_FIRST_FRAME = 4,
};

enum : int {
    ZV_SUSPEND_DEFAULT_TIMEOUT_MS = 2000,
    ZV_STOP_TIMEOUT_MS = 3000,
};

// Results of ZvVmControlHandleCommand.
enum : int {
    ZV_VMCTL_REFUSED = 0,
    ZV_VMCTL_DONE = 1,
    ZV_VMCTL_RUN_TERMINATED = 2,
};

// Idle, no listener, no time-out armed.
void ZvVmControlReset();
// One command of mailbox 3: 2 when the run has terminated, 1 acted on, 0
// refused (the state is left as it was).
int ZvVmControlHandleCommand(const VmControlCommand* command);
// Command 5: 1 for the events the machine knows, 0 for others.
int ZvVmControlOnVmEvent(const VmControlCommand* command);
// Key input (action 0 press, 1 release, 2 repeat) while running: 1 when the
// (last) key event was queued.
int ZvVmControlKeyEvent(int action, int keyCode, int character);
// Expiry of a control-thread timer, with the id the machine started it with
// (the timer id, 1 suspend or 2 stop, in the low two bits): 1 when it was
// the live arming of that time-out and forced the VM to stop; 0 for a
// disarmed or superseded one.
int ZvVmControlOnTimer(int expiryId);
// The timer id of an expiry id.
inline int ZvVmControlTimerOf(int expiryId)
{
    return expiryId > 0 ? (expiryId & 3) : -1;
}

uint32_t ZvVmControlGetState();
