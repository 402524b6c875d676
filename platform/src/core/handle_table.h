// The per-process table of kernel-object handles. Objects are reference
// counted: closing a handle while another thread still uses the object (for
// example waits on it) keeps the object alive until that thread lets go.
#pragma once

#include <windef.h>

#include <memory>

namespace platform::core {

enum class ObjectKind {
    Event,
    Mutex,
    Semaphore,
    Thread,
    Process,
    File,
    FindFile,
    FileMapping,
    Other,
};

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual ObjectKind Kind() const = 0;
};

// Returns a new handle for the object, or NULL (ERROR_NOT_ENOUGH_MEMORY).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// Returns the object behind a handle, or nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// As LookupHandle, but also nullptr with ERROR_INVALID_HANDLE when the object
// is of another kind.
std::shared_ptr<KernelObject> LookupHandleOfKind(HANDLE handle, ObjectKind kind);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, ObjectKind kind)
{
    return std::static_pointer_cast<T>(LookupHandleOfKind(handle, kind));
}

// Removes the handle; the object lives on while others hold it.
bool RemoveHandle(HANDLE handle);

// Pseudo handles as Win32 defines them.
inline HANDLE CurrentProcessPseudoHandle()
{
    return reinterpret_cast<HANDLE>(-1);
}
inline HANDLE CurrentThreadPseudoHandle()
{
    return reinterpret_cast<HANDLE>(-2);
}

// Number of open handles (for leak checks in tests).
size_t OpenHandleCount();

}  // namespace platform::core
