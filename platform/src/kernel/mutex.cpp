/*
 * Implements mutexes as a thin layer over the shared sync-object code: creating and opening go
 * through CreateSyncObject with a callback that sets the initial owner, and releasing changes the
 * state under the object's locks.
 */
#include "kernel/blocking.h"
#include "kernel/sync_object.h"

#include <errhandlingapi.h>
#include <processthreadsapi_ids.h>
#include <synchapi.h>
#include <winerror.h>

using namespace platform::kernel;

namespace {

void InitMutex(SyncState& state, ThreadState& me, const void* args)
{
    if (*static_cast<const BOOL*>(args)) {
        state.ownerPid = static_cast<uint32_t>(GetCurrentProcessId());
        state.ownerTid = me.tid;
        state.count = 1;
    }
}

}  // namespace

// With bInitialOwner, only a new mutex is owned by the caller; an existing one
// is returned as it is (ERROR_ALREADY_EXISTS).
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName)
{
    return CreateSyncObject(lpName, SyncKind::Mutex, NamedOpen::CreateOrOpen, &InitMutex, &bInitialOwner);
}

HANDLE WINAPI OpenMutexW(DWORD, BOOL, LPCWSTR lpName)
{
    BOOL noOwner = FALSE;
    return CreateSyncObject(lpName, SyncKind::Mutex, NamedOpen::OpenOnly, &InitMutex, &noOwner);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex)
{
    std::shared_ptr<SyncObject> mutex = LookupSync(hMutex, SyncKind::Mutex);
    if (!mutex)
        return FALSE;
    ThreadState& me = CurrentThread();
    {
        SyncLocks locks(mutex->Table());
        if (!mutex->OwnedBy(me)) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // The count is the recursion depth: an owner at depth 3 stays owner through two releases,
        // and the third reaches 0 and hands over to Release.
        if (--mutex->State().count == 0)
            mutex->Release(me);
    }
    // Called after the lock scope closes, so the thread holds no sync lock here.
    SuspensionPoint();
    return TRUE;
}
