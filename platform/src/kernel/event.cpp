/*
 * Implements Win32 events on top of shared synchronization objects. Creating and opening go
 * through CreateSyncObject, which is handed InitEvent to fill in the state; setting, resetting and
 * pulsing meet in Modify, which changes that state under the object's locks. The count in the
 * state is the signal: 1 means set, 0 means reset.
 */
#include "kernel/blocking.h"
#include "kernel/sync_object.h"

#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

using namespace platform::kernel;

namespace {

struct EventArgs {
    BOOL manualReset;
    BOOL initialState;
};

void InitEvent(SyncState& state, ThreadState&, const void* args)
{
    auto* a = static_cast<const EventArgs*>(args);
    state.manualReset = a->manualReset ? 1 : 0;
    state.count = a->initialState ? 1 : 0;
}

BOOL Modify(HANDLE hEvent, DWORD func)
{
    std::shared_ptr<SyncObject> event = LookupSync(hEvent, SyncKind::Event);
    if (!event)
        return FALSE;
    // A suspended thread stops before its call takes effect, not after.
    SuspensionPoint();
    {
        SyncLocks locks(event->Table());
        SyncState& s = event->State();
        switch (func) {
        case EVENT_SET:
            // Assigned, not added: setting an event that is already set leaves the count at 1.
            s.count = 1;
            event->Signal();
            break;
        case EVENT_RESET: s.count = 0; break;
        case EVENT_PULSE:
            // Pulse runs before the count is cleared and under the same locks, so the event is
            // left reset.
            event->Pulse();
            s.count = 0;
            break;
        }
    }
    SuspensionPoint();
    return TRUE;
}

}  // namespace

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName)
{
    EventArgs args{bManualReset, bInitialState};
    return CreateSyncObject(lpName, SyncKind::Event, NamedOpen::CreateOrOpen, &InitEvent, &args);
}

HANDLE WINAPI OpenEventW(DWORD, BOOL, LPCWSTR lpName)
{
    // InitEvent would dereference these null arguments, so this relies on OpenOnly not creating an
    // object.
    return CreateSyncObject(lpName, SyncKind::Event, NamedOpen::OpenOnly, &InitEvent, nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    return Modify(hEvent, EVENT_SET);
}
BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    return Modify(hEvent, EVENT_RESET);
}
BOOL WINAPI PulseEvent(HANDLE hEvent)
{
    return Modify(hEvent, EVENT_PULSE);
}

BOOL WINAPI EventModify(HANDLE hEvent, DWORD func)
{
    if (func != EVENT_SET && func != EVENT_RESET && func != EVENT_PULSE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Modify(hEvent, func);
}
