#include "core/handle_table.h"

#include <errhandlingapi.h>
#include <handleapi.h>
#include <winerror.h>

#include <mutex>
#include <unordered_map>

namespace platform::core {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Values are not reused soon, so a stale handle does not silently name a
    // new object.
    uintptr_t next = 0x100;
};

Table& TheTable()
{
    static Table* table = new Table;  // outlives static destructors of callers
    return *table;
}

}  // namespace

void SetInvalidHandleError()
{
    SetLastError(ERROR_INVALID_HANDLE);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    for (;;) {
        uintptr_t value = t.next;
        t.next += 4;
        if (t.next >= 0x7FFFFFF0u)
            t.next = 0x100;
        if (t.entries.find(value) == t.entries.end()) {
            t.entries.emplace(value, std::move(object));
            return reinterpret_cast<HANDLE>(value);
        }
    }
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.entries.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool RemoveHandle(HANDLE handle)
{
    std::shared_ptr<KernelObject> doomed;  // released outside the table lock
    Table& t = TheTable();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        doomed = std::move(it->second);
        t.entries.erase(it);
    }
    return true;
}

size_t OpenHandleCount()
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.entries.size();
}

}  // namespace platform::core

BOOL WINAPI CloseHandle(HANDLE hObject)
{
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
    std::shared_ptr<KernelObject> object = LookupHandle(hSourceHandle);
    if (!object)
        return FALSE;
    HANDLE copy = InsertHandle(object);
    if (!copy)
        return FALSE;
    if (dwOptions & DUPLICATE_CLOSE_SOURCE)
        RemoveHandle(hSourceHandle);
    *lpTargetHandle = copy;
    return TRUE;
}
