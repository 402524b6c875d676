/*
 * Puts Win32 handle calls and last-error codes on top of one SharedHandleTable that holds the
 * process's kernel objects. The functions in platform::core turn a miss or a full range into
 * SetLastError plus a null or false result, and CloseHandle and DuplicateHandle build on them.
 * Locking stays inside the table, so a single call into it is atomic but a sequence of calls is
 * not.
 */
#include "core/handle_table.h"

#include "core/handle_map.h"

#include <errhandlingapi.h>
#include <handleapi.h>
#include <winerror.h>

namespace platform::core {

namespace {

using KernelTable = SharedHandleTable<KernelObject>;

KernelTable& TheTable()
{
    static KernelTable* table = new KernelTable(HandleKind::Kernel);  // outlives static destructors of callers
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Null was ruled out above, so 0 here means the range is full: (0x08000000 - 0x01000000) / 4 =
    // 29,360,128 live handles.
    const uint32_t value = TheTable().Insert(std::move(object));
    if (!value) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return HandleOf<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = TheTable().Lookup(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<KernelObject> LookupHandleOfKind(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = TheTable().LookupAs<KernelObject>(handle, kind);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

bool RemoveHandle(HANDLE handle)
{
    // Released here, outside the table's lock.
    if (!TheTable().Remove(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

size_t OpenHandleCount()
{
    return TheTable().Size();
}

}  // namespace platform::core

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // Pseudo handles have no table entry, so closing one succeeds without a lookup.
    if (hObject == platform::core::CurrentProcessPseudoHandle() ||
        hObject == platform::core::CurrentThreadPseudoHandle())
        return TRUE;
    return platform::core::RemoveHandle(hObject) ? TRUE : FALSE;
}

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions)
{
    using namespace platform::core;
    if (hSourceProcessHandle != CurrentProcessPseudoHandle() ||
        hTargetProcessHandle != CurrentProcessPseudoHandle() || !lpTargetHandle) {
        // Handles are per process here; nothing in the system duplicates into
        // another process.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // This reference keeps the object alive if another thread closes the source before the copy is
    // inserted.
    std::shared_ptr<KernelObject> object = LookupHandle(hSourceHandle);
    if (!object)
        return FALSE;
    HANDLE copy = InsertHandle(object);
    if (!copy)
        return FALSE;
    // The source is closed only once the copy exists, so a full table leaves it open.
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        RemoveHandle(hSourceHandle);
    *lpTargetHandle = copy;
    return TRUE;
}
