/*
 * Carries the VM's state changes to two audiences: the registered handler tables and the host's
 * event handler. A start is told to the host first and to the tables afterwards; suspend, resume
 * and stop run the tables first, so the host hears of them once the handlers are through. Host
 * events pass through the dispatcher in g_mxVm. When that is mxVmEvent_dispatch, a suspension
 * event does not return until flags in g_mxVm end the wait, which makes the order of flag writes
 * and notifications matter.
 */
#include "mx_callbacks.h"

#include "mx_ext_modules.h"
#include "mx_rms_natives.h"
#include "mx_sections.h"
#include "mx_time.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "mx_vm_state.h"
#include "zv_video.h"

#include <windows.h>

struct mxVmCallbackList {
    const mxVmCallbackTable* tables[MX_VM_CALLBACK_TABLES];
    int32_t count;
};

// Only the first count entries are valid. A reset sets just the count to 0, so older pointers may
// remain behind it.
MX_VMBSS(mxVmCallbackList, g_mxVmCallbacks);

namespace {

enum class Slot { Started, Suspended, Resumed, Stopped };

void CallTables(Slot slot)
{
    // The count is read on every turn: a handler may register another table,
    // which then runs in this same pass.
    for (int i = 0; i < g_mxVmCallbacks.count; ++i) {
        const mxVmCallbackTable* table = g_mxVmCallbacks.tables[i];
        mxVmCallbackFunc handler = nullptr;
        switch (slot) {
        case Slot::Started: handler = table->started; break;
        case Slot::Suspended: handler = table->suspended; break;
        case Slot::Resumed: handler = table->resumed; break;
        case Slot::Stopped: handler = table->stopped; break;
        }
        // A table may leave a slot null when it has no interest in that change, as kWrapperTable
        // does for started.
        if (handler)
            handler();
    }
}

void WrapperSuspended()
{
    // Must be set before the host event goes out: mxVmEvent_dispatch polls this flag, and a 0 here
    // would end its wait at once.
    g_mxVm.suspended = 1;
    g_mxVm.pausing = 0;
    mxPlatformResourceSuspend();
}

void WrapperResumed()
{
    g_mxVm.suspended = 0;
    mxPlatformResourceResume();
}

// The soft key labels go in either case, the rest only while a core runs.
void WrapperStopped()
{
    ZvSoftKeyClearLabels();
    if (g_mxVm.coreRunning) {
        // Record stores the MIDlet left open are closed while the kit is
        // still there, so their cached data reaches the files.
        mxRmsFile_closeAll();
        g_mxVm.pausing = 0;
        mxPlatformResource_terminateAll();
    }
}

constexpr mxVmCallbackTable kWrapperTable = {nullptr, WrapperSuspended, WrapperResumed, WrapperStopped};

}  // namespace

const mxVmCallbackTable* mxVmCallback_wrapperTable()
{
    return &kWrapperTable;
}

int mxVmCallback_registerFunction(const mxVmCallbackTable* table)
{
    if (g_mxVmCallbacks.count >= MX_VM_CALLBACK_TABLES)
        return 0;
    g_mxVmCallbacks.tables[g_mxVmCallbacks.count++] = table;
    return 1;
}

void mxVmCallback_reset()
{
    g_mxVmCallbacks.count = 0;
}

void mxVmEvent_notify(int vmId, int eventCode, int parameter)
{
    // The pointer is copied once, so the test and the call use the same dispatcher.
    mxVmEventHandler dispatcher = g_mxVm.dispatcher;
    if (eventCode > 0 && dispatcher)
        dispatcher(vmId, eventCode, parameter);
}

int mxVmCallback_convertEvents(int wrapperEvent)
{
    if (wrapperEvent >= 1 && wrapperEvent <= 4)
        return wrapperEvent;
    // 11 becomes 20 (application started) and 14 becomes 23 (destroyed). The 0 for other input is
    // a code mxVmEvent_notify drops.
    if (wrapperEvent >= 11 && wrapperEvent <= 14)
        return wrapperEvent + 9;
    mxTrace_error("mxVmCallback_convertEvents : Illegal parameter.\n");
    return 0;
}

void mxVmCallback_started()
{
    mxTrace_info("----- MX_VMEVENT_VM_STARTED callback begin.\n");
    mxVmEvent_notify(g_mxVm.vmId, MX_VMEVENT_VM_STARTED, 0);
    mxTrace_info("----- MX_VMEVENT_VM_STARTED callback end.\n");
    CallTables(Slot::Started);
}

void mxVmCallback_suspended()
{
    CallTables(Slot::Suspended);
    mxTrace_info("----- MX_VMEVENT_VM_SUSPENDED callback begin.\n");
    mxVmEvent_notify(g_mxVm.vmId, MX_VMEVENT_VM_SUSPENDED, 0);
    mxTrace_info("----- MX_VMEVENT_VM_SUSPENDED callback end.\n");
}

void mxVmCallback_resumed()
{
    mxTime_takeBase();
    CallTables(Slot::Resumed);
    mxTrace_info("----- MX_VMEVENT_VM_RESUMED callback begin.\n");
    mxVmEvent_notify(g_mxVm.vmId, MX_VMEVENT_VM_RESUMED, 0);
    mxTrace_info("----- MX_VMEVENT_VM_RESUMED callback end.\n");
}

void mxVmCallback_stopped(int exitCode)
{
    CallTables(Slot::Stopped);
    mxTrace_info("----- MX_VMEVENT_VM_STOPPED callback begin.\n");
    mxVmEvent_notify(g_mxVm.vmId, MX_VMEVENT_VM_STOPPED, exitCode);
    mxTrace_info("----- MX_VMEVENT_VM_STOPPED callback end.\n");
}

int mxVmEvent_dispatch(int vmId, int eventCode, int parameter)
{
    mxVmEventHandler handler = g_mxVm.eventHandler;
    if (handler) {
        // A forced termination reports -11 whatever the exit code was. Otherwise codes above 1
        // collapse to -127, while 0, 1 and negative codes pass unchanged: 5 becomes -127, 1 stays
        // 1.
        if (eventCode == MX_VMEVENT_VM_STOPPED) {
            if (g_mxVm.forcedTermination)
                parameter = -11;
            else if (parameter > 1)
                parameter = -127;
        }
        handler(vmId, eventCode, parameter);
    }
    // The wait also applies when no host handler is installed.
    if (eventCode == MX_VMEVENT_VM_SUSPENDED) {
        // The VM thread stays here until another thread resumes or ends the
        // VM; both only write flags, so they are polled.
        mxTrace_info("----- VM Busy Wait starting ...\n");
        while (g_mxVm.suspended && !g_mxVm.terminateRequested)
            Sleep(1);
        mxTrace_info("----- VM Busy Wait done\n");
        // Tested again after the loop because either flag may have ended it; a termination wins
        // even if a resume came at the same moment.
        if (g_mxVm.terminateRequested)
            mxVm_exitTerminated(vmId);
    }
    return 0;
}
