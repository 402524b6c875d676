// The wrapper's run state: the flags and values that the VM start, the
// callbacks, the event system and the lifecycle control share. It lives in
// the VM data sections, so every run starts with all of it cleared.
#pragma once

#include <cstdint>

// The host's event handler: (vmId, event code, parameter).
typedef int (*mxVmEventHandler)(int vmId, int eventCode, int parameter);

struct mxVmState {
    // Flags written by other threads are read again on every use.
    volatile int32_t running;      // inside mxVmStartMIDP
    volatile int32_t coreRunning;  // kvm_main runs
    volatile int32_t insideKit;    // the kit's start function runs
    volatile int32_t vmActive;     // the kit is up (cleared while suspended)
    volatile int32_t terminateRequested;
    volatile int32_t forcedTermination;
    volatile int32_t destroyRequested;
    volatile int32_t suspended;
    volatile int32_t suspending;  // a suspension is under way
    volatile int32_t pausing;
    int32_t appState;  // low seven bits: application state
    int32_t vmId;
    int32_t trusted;
    mxVmEventHandler eventHandler;  // the host's
    mxVmEventHandler dispatcher;    // installed by kvm_main for the run
};

extern mxVmState g_mxVm;
