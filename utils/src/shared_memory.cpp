/*
 * Wraps a named, pagefile-backed memory block that processes share through its name. The
 * constructor creates or opens it; only the creator clears it and runs the loader, on a view
 * mapped for that purpose. Afterwards callers map the block with Lock and give the view back with
 * Unlock; the object itself keeps the mapping handle but no view.
 */
#include "utils/shared_memory.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

#include <cstring>

SharedMemory::SharedMemory(const std::u16string& name, DWORD size) : SharedMemory(name, size, Loader()) {}

SharedMemory::SharedMemory(const std::u16string& name, DWORD size, const Loader& loader)
{
    HANDLE h = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, size,
                                  name.c_str());
    // Read at once, before another call can change it: on success too it may be
    // ERROR_ALREADY_EXISTS, which decides below whether the block is new.
    DWORD err = GetLastError();
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        m_hFile = nullptr;
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "SharedMemory::SharedMemory", __LINE__, "utils/SharedMemory");
            report << "name"
                   << "=" << name << ", CreateFileMapping() failed, "
                   << "err"
                   << "=" << err;
            report.GetText(text);
        }
        throw IOException(text, static_cast<int>(err));
    }
    m_hFile = h;
    this->name = name;
    this->size = size;
    existed = err == ERROR_ALREADY_EXISTS;
    // Clearing an existing block would wipe the data of its other holders.
    if (existed)
        return;
    if (void* view = Lock()) {
        std::memset(view, 0, size);
        if (loader)
            loader(view, size);
        Unlock(view);
    }
}

SharedMemory::~SharedMemory()
{
    if (m_hFile)
        CloseHandle(m_hFile);
    m_hFile = nullptr;
    size = 0;
    name.clear();
}

// Maps the block but excludes nobody: several callers can hold views at once. Returns null on
// failure.
void* SharedMemory::Lock()
{
    void* view = MapViewOfFile(m_hFile, FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "SharedMemory::Lock", __LINE__, "utils/SharedMemory");
        report << "MapViewOfFile("
               << "m_hFile"
               << "=" << static_cast<const void*>(m_hFile) << ") failed, err=" << err;
    }
    return view;
}

void SharedMemory::Unlock(void* view)
{
    if (!UnmapViewOfFile(view)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "SharedMemory::Unlock", __LINE__, "utils/SharedMemory");
        report << "UnmapViewOfFile("
               << "ptr"
               << "=" << static_cast<const void*>(view) << ") failed, err=" << err;
    }
}
