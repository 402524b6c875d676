// VirtualAlloc and VirtualFree over mmap. Regions are reserved at 64 KiB
// boundaries as on the device; commit changes page protection (contents of
// committed pages stay), decommit replaces pages with fresh zero pages.
// Committed pages count as the device's memory in use (memory_use.h).
#include "core/fault.h"
#include "core/trace.h"
#include "memory_use.h"

#include <errhandlingapi.h>
#include <memoryapi.h>
#include <winerror.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Reservations start on kGranularity boundaries, while lengths and commits are counted in units of
// kPage.
constexpr uintptr_t kGranularity = 64 * 1024;
constexpr uintptr_t kPage = 4096;

// length is a multiple of kPage, and committed has length / kPage entries.
struct Region {
    uintptr_t length = 0;
    std::vector<bool> committed;  // one per page
};

// The lock is held across the mapping calls as well as the map updates, so the table and the
// address space change together.
struct Regions {
    std::mutex lock;
    std::map<uintptr_t, Region> sizes;  // by base
};

Regions& TheRegions()
{
    static Regions* regions = new Regions;
    return *regions;
}

// PAGE_NOCACHE is dropped. Other modifiers, such as PAGE_GUARD, match no case and make the call
// fail.
bool ToProtection(DWORD protect, int* prot)
{
    switch (protect & ~static_cast<DWORD>(PAGE_NOCACHE)) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    case PAGE_EXECUTE: *prot = PROT_EXEC; return true;
    case PAGE_EXECUTE_READ: *prot = PROT_READ | PROT_EXEC; return true;
    case PAGE_EXECUTE_READWRITE: *prot = PROT_READ | PROT_WRITE | PROT_EXEC; return true;
    default: return false;
    }
}

// With a unit of 4096, 4097 becomes 8192 and 8192 stays. A value in the last partial unit of the
// address range wraps to 0, which callers check for.
uintptr_t RoundUp(uintptr_t value, uintptr_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The region holding [start, end), with the lock held; 0 when none does.
uintptr_t FindRegion(Regions& r, uintptr_t start, uintptr_t end)
{
    // The region before the first one that begins above start is the only candidate. With regions
    // at 0x10000 (length 0x3000) and 0x20000, the range 0x12000 to 0x13000 is found in the first,
    // but 0x12000 to 0x14000 runs past its end and gives 0.
    auto it = r.sizes.upper_bound(start);
    if (it == r.sizes.begin())
        return 0;
    --it;
    if (end > it->first + it->second.length)
        return 0;
    return it->first;
}

// Marks the pages of [start, end) in the region at base committed or not,
// and counts the bytes whose state changed as memory taken or given back.
void MarkCommitted(Regions& r, uintptr_t base, uintptr_t start, uintptr_t end, bool committed)
{
    std::vector<bool>& pages = r.sizes[base].committed;
    int64_t changed = 0;
    for (uintptr_t page = (start - base) / kPage; page < (end - base) / kPage; ++page) {
        // Pages already in the wanted state are skipped, so committing a page twice counts it
        // once.
        if (pages[page] != committed) {
            pages[page] = committed;
            changed += static_cast<int64_t>(kPage);
        }
    }
    platform::kernel::MemoryUse_Add(committed ? changed : -changed);
}

// With an address, maps exactly there or fails; with 0, picks any free place on a 64 KiB boundary.
// The caller records the region.
void* Reserve(uintptr_t address, uintptr_t length, int prot)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (address) {
        void* p = mmap(reinterpret_cast<void*>(address), length, prot, flags | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        // Kernels that do not know MAP_FIXED_NOREPLACE treat the address as a hint and may map
        // elsewhere.
        if (reinterpret_cast<uintptr_t>(p) != address) {
            munmap(p, length);
            return nullptr;
        }
        return p;
    }
    // Over-allocate and trim to a 64 KiB boundary.
    void* p = mmap(nullptr, length + kGranularity, prot, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    // Say raw is 0x70003000 and length 0x5000, so the mapping ends at 0x70018000. The base becomes
    // 0x70010000, the 0xD000 bytes before it are unmapped, and so are the 0x3000 bytes after
    // 0x70015000.
    uintptr_t base = RoundUp(raw, kGranularity);
    if (base > raw)
        munmap(p, base - raw);
    uintptr_t tail = raw + length + kGranularity - (base + length);
    if (tail)
        munmap(reinterpret_cast<void*>(base + length), tail);
    return reinterpret_cast<void*>(base);
}

}  // namespace

// Either makes a new region, committed at once if asked, or commits pages inside an existing one.
// MEM_COMMIT without an address takes the first path and so reserves as well.
LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
{
    // MEM_TOP_DOWN is accepted but has no effect on placement.
    const DWORD type = flAllocationType & ~static_cast<DWORD>(MEM_TOP_DOWN);
    int prot = 0;
    if (dwSize == 0 || (type != MEM_RESERVE && type != MEM_COMMIT && type != (MEM_RESERVE | MEM_COMMIT))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ToProtection(flProtect, &prot)) {
        if (flProtect & (PAGE_GUARD | PAGE_WRITECOPY))
            platform::core::TraceUnsupported("VirtualAlloc", "guard and copy-on-write pages");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::core::ShouldFail("VirtualAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Regions& r = TheRegions();
    std::lock_guard<std::mutex> guard(r.lock);
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
    const bool commit = type & MEM_COMMIT;
    if ((type & MEM_RESERVE) || !lpAddress) {
        // The base moves down to 64 KiB and the length grows to match. Address 0x12345 with size
        // 0x1000 gives base 0x10000 and length 0x4000, so the requested bytes are all covered.
        uintptr_t base = address / kGranularity * kGranularity;
        uintptr_t length = RoundUp(address + dwSize, kPage) - base;
        // With no address and a size in the last page of the range, RoundUp wraps to 0 and the
        // length comes out smaller than the size.
        if (length < dwSize) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Pages that are only reserved get no access, so touching them faults until they are
        // committed.
        void* p = Reserve(base, length, commit ? prot : PROT_NONE);
        if (!p) {
            SetLastError(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        r.sizes[at] = Region{length, std::vector<bool>(length / kPage, false)};
        if (commit)
            MarkCommitted(r, at, at, at + length, true);
        return p;
    }
    uintptr_t start = address / kPage * kPage;
    uintptr_t end = RoundUp(address + dwSize, kPage);
    // end is below start when the sum wrapped. 0 also serves as the mark for no region.
    const uintptr_t base = end < start ? 0 : FindRegion(r, start, end);
    if (base == 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // Applies to the whole range, so pages committed earlier take on the new protection too.
    if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    MarkCommitted(r, base, start, end, true);
    return reinterpret_cast<void*>(start);
}

// MEM_RELEASE takes the exact base of a region and a size of 0, and removes all of it.
// MEM_DECOMMIT takes back pages but keeps the region reserved.
BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
{
    Regions& r = TheRegions();
    std::lock_guard<std::mutex> guard(r.lock);
    const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
    if (dwFreeType == MEM_RELEASE) {
        auto it = r.sizes.find(address);
        if (dwSize != 0 || it == r.sizes.end()) {
            SetLastError(it == r.sizes.end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Must run before the erase: it looks the region up with operator[], which would insert an
        // empty one if the entry were gone.
        MarkCommitted(r, address, address, address + it->second.length, false);
        munmap(lpAddress, it->second.length);
        r.sizes.erase(it);
        return TRUE;
    }
    if (dwFreeType != MEM_DECOMMIT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uintptr_t start = address / kPage * kPage;
    uintptr_t end;
    // Size 0 decommits the whole region and needs its exact base as the address.
    if (dwSize == 0) {
        auto it = r.sizes.find(address);
        if (it == r.sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        end = address + it->second.length;
    } else {
        // Each page the range touches is included: address 0x11800 with size 0x1000 decommits
        // 0x11000 to 0x13000, two whole pages.
        end = RoundUp(address + dwSize, kPage);
    }
    const uintptr_t base = end < start ? 0 : FindRegion(r, start, end);
    if (base == 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Fresh anonymous pages: a later commit sees zeros, as on the device.
    void* p = mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    // The range may include pages that were not committed; they are not subtracted from the memory
    // in use.
    MarkCommitted(r, base, start, end, false);
    return TRUE;
}
