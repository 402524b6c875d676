// The SIM manager's phone-book calls over the simulated SIM card
// (sim/pim). "cellcore.dll" exports them by ordinal beside the connection
// manager (net/cellcore.h).
#include <simmgr.h>

#include "core/fault.h"
#include "core/handle_map.h"
#include "net/sim_manager.h"
#include "pim/pim_store.h"

#include <winerror.h>

#include <cstring>
#include <mutex>

namespace {

// A session holds no data. A handle in g_open only records that SimInitialize succeeded and
// SimDeinitialize has not yet removed it.
struct SimSession {};
std::mutex g_lock;
platform::core::HandleMap<SimSession> g_open{platform::core::HandleKind::Sim};  // g_lock

// The lock is dropped on return, so another thread may close the handle right afterwards. Callers
// take only the yes or no and keep no pointer into the map.
bool IsOpen(HSIM sim)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open.Find(sim) != nullptr;
}

// Capacity counts the terminator and must be at least 1, as 0 would wrap in the subtraction. With
// capacity 4, "ABCDE" is stored as "ABC".
void CopyText(WCHAR* out, size_t capacity, const std::u16string& text)
{
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

}  // namespace

HRESULT WINAPI SimInitialize(DWORD, SIMCALLBACK, DWORD, HSIM* sim)
{
    if (!sim)
        return E_INVALIDARG;
    *sim = nullptr;
    if (!sim::pim::SimPresent() || platform::core::ShouldFail("SimInitialize"))
        return SIM_E_NOSIM;
    std::lock_guard<std::mutex> guard(g_lock);
    const uint32_t id = g_open.Add(SimSession{});
    if (!id)
        return E_OUTOFMEMORY;
    *sim = platform::core::HandleOf<HSIM>(id);
    return S_OK;
}

HRESULT WINAPI SimDeinitialize(HSIM sim)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open.Remove(sim) ? S_OK : E_INVALIDARG;
}

HRESULT WINAPI SimGetDevCaps(HSIM sim, DWORD capsType, LPSIMCAPS caps)
{
    if (!caps || !IsOpen(sim))
        return E_INVALIDARG;
    if (capsType != SIM_CAPSTYPE_PBINDEXRANGE || platform::core::ShouldFail("SimGetDevCaps"))
        return E_FAIL;
    int lowest = 1, highest = 0;
    sim::pim::SimIndexRange(&lowest, &highest);
    // Only the index range is reported: dwParams names it, and the other fields of caps keep the
    // caller's values.
    caps->dwParams = SIM_CAPSTYPE_PBINDEXRANGE;
    caps->dwMinPBIndex = static_cast<DWORD>(lowest);
    caps->dwMaxPBIndex = static_cast<DWORD>(highest);
    return S_OK;
}

HRESULT WINAPI SimReadPhonebookEntry(HSIM sim, DWORD location, DWORD index, LPSIMPHONEBOOKENTRY entry)
{
    if (!entry || !IsOpen(sim))
        return E_INVALIDARG;
    if (location != SIM_PBSTORAGE_SIM)
        return E_FAIL;
    sim::pim::SimEntry found;
    // The bound keeps the cast from producing a negative int: 0x80000000 is answered as not found
    // without a lookup.
    if (index > 0x7FFFFFFF || !sim::pim::ReadSimEntry(static_cast<int>(index), &found))
        return SIM_E_NOTFOUND;
    // Clearing waits until the lookup has succeeded, so a failed read leaves the caller's entry
    // untouched.
    std::memset(entry, 0, sizeof *entry);
    entry->cbSize = sizeof *entry;
    CopyText(entry->lpszAddress, MAX_LENGTH_ADDRESS, found.address);
    CopyText(entry->lpszText, MAX_LENGTH_PHONEBOOKENTRYTEXT, found.text);
    return S_OK;
}
