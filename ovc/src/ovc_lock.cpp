#include "ovc_lock.h"

#include <windows.h>

namespace {

// A platform critical section, not a library mutex: a thread suspended by
// the platform never stops while it holds a platform lock.
CRITICAL_SECTION& StorageLock()
{
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION cs;
        InitializeCriticalSection(&cs);
        return &cs;
    }();
    return *section;
}

}  // namespace

void ovc_lock()
{
    EnterCriticalSection(&StorageLock());
}

void ovc_unlock()
{
    LeaveCriticalSection(&StorageLock());
}
