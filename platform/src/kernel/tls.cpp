// Thread-local storage slots. A freed and re-allocated index reads as NULL in
// every thread, as on the device: each value remembers the allocation it was
// stored under.
#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <winerror.h>

#include <cstdint>
#include <mutex>

namespace {

// An index is valid while used is true. Its generation rises with each allocation and stays as it
// is on free.
struct Slots {
    std::mutex lock;
    bool used[TLS_MINIMUM_AVAILABLE] = {};
    uint32_t generation[TLS_MINIMUM_AVAILABLE] = {};
};

Slots& TheSlots()
{
    static Slots* slots = new Slots;
    return *slots;
}

// Starts zeroed. An index's first allocation has generation 1, so a slot the thread has not stored
// to reads as NULL.
struct Value {
    LPVOID value;
    uint32_t generation;
};
thread_local Value t_values[TLS_MINIMUM_AVAILABLE];

// False for an index that is out of range or not allocated.
bool CurrentGeneration(DWORD index, uint32_t* generation)
{
    if (index >= TLS_MINIMUM_AVAILABLE)
        return false;
    Slots& s = TheSlots();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.used[index])
        return false;
    *generation = s.generation[index];
    return true;
}

}  // namespace

DWORD WINAPI TlsAlloc()
{
    Slots& s = TheSlots();
    std::lock_guard<std::mutex> guard(s.lock);
    for (DWORD i = 0; i < TLS_MINIMUM_AVAILABLE; ++i) {
        if (s.used[i])
            continue;
        s.used[i] = true;
        // If a value was stored under generation 1 and the index is then freed and allocated
        // again, the generation is 2, so TlsGetValue finds a mismatch and returns NULL.
        ++s.generation[i];
        return i;
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

// Leaves the threads' stored values in place; the next TlsAlloc of the index makes them stale.
BOOL WINAPI TlsFree(DWORD dwTlsIndex)
{
    Slots& s = TheSlots();
    std::lock_guard<std::mutex> guard(s.lock);
    if (dwTlsIndex >= TLS_MINIMUM_AVAILABLE || !s.used[dwTlsIndex]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    s.used[dwTlsIndex] = false;
    return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex)
{
    uint32_t generation;
    if (!CurrentGeneration(dwTlsIndex, &generation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Lets callers tell a stored NULL from a failure.
    SetLastError(ERROR_SUCCESS);
    const Value& v = t_values[dwTlsIndex];
    return v.generation == generation ? v.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue)
{
    uint32_t generation;
    if (!CurrentGeneration(dwTlsIndex, &generation)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_values[dwTlsIndex] = Value{lpTlsValue, generation};
    return TRUE;
}
