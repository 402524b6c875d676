// VM callbacks and host events. Modules that hold platform resources register
// a table of four handlers and hear when the VM has started, is suspended, is
// resumed and has stopped; the host that started the VM hears every VM and
// application event through its event handler.
#pragma once

#include <windef.h>

typedef void (*mxVmCallbackFunc)();

struct mxVmCallbackTable {
    mxVmCallbackFunc started;
    mxVmCallbackFunc suspended;
    mxVmCallbackFunc resumed;
    mxVmCallbackFunc stopped;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxVmCallbackTable) == 16);

// Host event codes.
enum : int {
    MX_VMEVENT_VM_STARTED = 1,
    MX_VMEVENT_VM_SUSPENDED = 2,
    MX_VMEVENT_VM_RESUMED = 3,
    MX_VMEVENT_VM_STOPPED = 4,
    ZV_VMEVENT_VMPAINTREADY = 10,
    ZV_VMEVENT_APPSTARTED = 20,
    ZV_VMEVENT_APPPAUSED = 21,
    ZV_VMEVENT_APPRESUMED = 22,
    ZV_VMEVENT_APPDESTROYED = 23,
    ZV_VMEVENT_DISPLAYSIZECHANGED = 50,
};

enum : int { MX_VM_CALLBACK_TABLES = 20 };

// 1 when registered, 0 when the list holds 20 tables already. The table must
// stay valid for the whole run.
int mxVmCallback_registerFunction(const mxVmCallbackTable* table);
// Empties the list (at every VM start).
void mxVmCallback_reset();

// Hands a host event to the run's dispatcher; nothing for codes below 1 or
// when no dispatcher is installed.
void mxVmEvent_notify(int vmId, int eventCode, int parameter);
// Wrapper events 1-4 and 11-14 to host codes 1-4 and 20-23; 0 (no host code)
// for anything else.
int mxVmCallback_convertEvents(int wrapperEvent);

void mxVmCallback_started();
void mxVmCallback_suspended();
void mxVmCallback_resumed();
void mxVmCallback_stopped(int exitCode);

// The dispatcher kvm_main installs: normalises the stop code, calls the
// host's handler and, after a suspension, holds the VM thread until it is
// resumed or terminated.
int mxVmEvent_dispatch(int vmId, int eventCode, int parameter);

// The wrapper's own table, registered first at every start.
const mxVmCallbackTable* mxVmCallback_wrapperTable();
