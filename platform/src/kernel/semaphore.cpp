/*
 * Creates, opens and releases counting semaphores. CreateSemaphoreW and OpenSemaphoreW both hand
 * over to CreateSyncObject, which runs InitSemaphore only for a newly made semaphore.
 * ReleaseSemaphore raises the count under SyncLocks and then signals the waiters.
 */
#include "kernel/blocking.h"
#include "kernel/sync_object.h"

#include <errhandlingapi.h>
#include <synchapi.h>
#include <winerror.h>

using namespace platform::kernel;

namespace {

struct SemaphoreArgs {
    LONG initial;
    LONG maximum;
};

void InitSemaphore(SyncState& state, ThreadState&, const void* args)
{
    auto* a = static_cast<const SemaphoreArgs*>(args);
    state.count = a->initial;
    state.maxCount = a->maximum;
}

}  // namespace

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName)
{
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SemaphoreArgs args{lInitialCount, lMaximumCount};
    return CreateSyncObject(lpName, SyncKind::Semaphore, NamedOpen::CreateOrOpen, &InitSemaphore, &args);
}

HANDLE WINAPI OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName)
{
    // Null args are enough here: with OpenOnly, CreateSyncObject returns before it would run
    // InitSemaphore, which dereferences them.
    return CreateSyncObject(lpName, SyncKind::Semaphore, NamedOpen::OpenOnly, &InitSemaphore, nullptr);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount)
{
    std::shared_ptr<SyncObject> semaphore = LookupSync(hSemaphore, SyncKind::Semaphore);
    if (!semaphore)
        return FALSE;
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SuspensionPoint();
    {
        SyncLocks locks(semaphore->Table());
        SyncState& s = semaphore->State();
        // The sum is 64-bit because count plus release can exceed a LONG. With maximum 5, count 3
        // and release 3, 6 > 5 fails, and neither the count nor *lpPreviousCount changes.
        if (static_cast<int64_t>(s.count) + lReleaseCount > s.maxCount) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (lpPreviousCount)
            *lpPreviousCount = s.count;
        s.count += lReleaseCount;
        semaphore->Signal();
    }
    SuspensionPoint();
    return TRUE;
}
