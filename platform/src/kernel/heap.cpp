// Heaps over malloc. Every block carries a header with its size; each heap
// knows its blocks, so a pointer that is not a live block of the heap is
// refused instead of corrupting memory, and HeapDestroy frees what is left.
#include "core/fault.h"
#include "core/trace.h"
#include "memory_use.h"

#include <errhandlingapi.h>
#include <heapapi.h>
#include <winerror.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {

// Sits directly before the memory the caller sees. At 16 bytes it keeps whatever alignment, up to
// 16, the underlying allocation had.
struct alignas(16) BlockHeader {
    SIZE_T size;
    uint32_t reserved[3];
};
DEVICE_LAYOUT_ASSERT(sizeof(BlockHeader) == 16);

// Sizes beyond this cannot be a request the device could satisfy.
constexpr SIZE_T kLargestBlock = 0x7FFF0000;

// The lock guards the block set and the total. The total counts the bytes callers asked for,
// without headers, and must equal the sum of the header sizes, since HeapDestroy subtracts it in
// one go.
struct Heap {
    std::mutex lock;
    std::unordered_set<void*> blocks;
    SIZE_T total = 0;
    SIZE_T maximum = 0;  // 0: grows as needed
};

// The lock guards the set of live heaps only; each heap has its own lock for its blocks.
struct Heaps {
    std::mutex lock;
    std::unordered_set<Heap*> live;
    Heap* process = nullptr;
};

Heaps& TheHeaps()
{
    // Built once, on first use, and never deleted, so allocation still works during static
    // construction and destruction.
    static Heaps* heaps = [] {
        auto* h = new Heaps;
        h->process = new Heap;
        h->live.insert(h->process);
        return h;
    }();
    return *heaps;
}

Heap* FindHeap(HANDLE handle)
{
    Heaps& h = TheHeaps();
    std::lock_guard<std::mutex> guard(h.lock);
    auto* heap = static_cast<Heap*>(handle);
    // A handle is the heap's address. It is looked up by value and not dereferenced before it is
    // known, so a stale or random handle ends in ERROR_INVALID_HANDLE.
    if (h.live.count(heap))
        return heap;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BlockHeader* HeaderOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}

void* Allocate(Heap& heap, DWORD flags, SIZE_T bytes)
{
    // Comes before the header size is added, so that the sum cannot wrap around to a tiny
    // allocation.
    if (bytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(heap.lock);
    // With a maximum of 1000 and 900 bytes in use, a request for 100 still fits and one for 101 is
    // refused. Headers do not count.
    if (heap.maximum && heap.total + bytes > heap.maximum) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(flags & HEAP_ZERO_MEMORY ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                                                      : std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->size = bytes;
    // The caller's pointer starts after the header. A request for 0 bytes thus still yields a
    // distinct block that must be freed.
    void* block = header + 1;
    heap.blocks.insert(block);
    heap.total += bytes;
    platform::kernel::MemoryUse_Add(static_cast<int64_t>(bytes));
    return block;
}

void* Reallocate(Heap& heap, DWORD flags, void* block, SIZE_T bytes)
{
    std::lock_guard<std::mutex> guard(heap.lock);
    // The header may be read only after this check; for a foreign pointer the bytes before it mean
    // nothing.
    if (!heap.blocks.count(block)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(block);
    const SIZE_T old = header->size;
    // The test that bytes exceeds old comes before the subtraction, which would wrap around for a
    // shrinking block.
    if (bytes > kLargestBlock || (heap.maximum && bytes > old && heap.total + (bytes - old) > heap.maximum)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes <= old) {
        // Shrinking stays in place; the block keeps its address.
        header->size = bytes;
        // Shrinking from 100 to 40 bytes takes 60 off the total, though the underlying allocation
        // keeps its length.
        heap.total -= old - bytes;
        platform::kernel::MemoryUse_Add(-static_cast<int64_t>(old - bytes));
        return block;
    }
    // Growth goes through realloc, which may move the block, so an in-place request to grow is
    // refused even if there happens to be room.
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // the old block stays valid
        return nullptr;
    }
    void* result = moved + 1;
    // Only the added part is cleared: growing from 40 to 100 bytes zeroes bytes 40 to 99. This
    // also covers bytes left over from an earlier shrink.
    if (flags & HEAP_ZERO_MEMORY)
        std::memset(static_cast<char*>(result) + old, 0, bytes - old);
    // realloc copied the old header along, so the size in it is still the old one.
    moved->size = bytes;
    // The set is keyed by address: the old one must go, or it would pass as a live block after a
    // move.
    heap.blocks.erase(block);
    heap.blocks.insert(result);
    heap.total += bytes - old;
    platform::kernel::MemoryUse_Add(static_cast<int64_t>(bytes - old));
    return result;
}

bool Free(Heap& heap, void* block)
{
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(block);
    // A block freed twice ends here, because the first call took it out of the set.
    if (it == heap.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    heap.blocks.erase(it);
    heap.total -= HeaderOf(block)->size;
    // The size is read before the header is released together with the block.
    platform::kernel::MemoryUse_Add(-static_cast<int64_t>(HeaderOf(block)->size));
    std::free(HeaderOf(block));
    return true;
}

SIZE_T SizeOf(Heap& heap, const void* block)
{
    std::lock_guard<std::mutex> guard(heap.lock);
    if (!heap.blocks.count(const_cast<void*>(block))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Cannot be mistaken for a real size, which is at most kLargestBlock.
        return static_cast<SIZE_T>(-1);
    }
    return HeaderOf(const_cast<void*>(block))->size;
}

void TraceExceptionsFlag(const char* api, DWORD flags)
{
    if (flags & HEAP_GENERATE_EXCEPTIONS)
        platform::core::TraceUnsupported(api, "HEAP_GENERATE_EXCEPTIONS (failure returned as NULL)");
}

}  // namespace

HANDLE WINAPI GetProcessHeap()
{
    return TheHeaps().process;
}

HANDLE WINAPI HeapCreate(DWORD flOptions, SIZE_T dwInitialSize, SIZE_T dwMaximumSize)
{
    auto* heap = new Heap;
    // A maximum of 0 lets the heap grow without a limit of its own. The options and the initial
    // size have no effect.
    heap->maximum = dwMaximumSize;
    Heaps& h = TheHeaps();
    std::lock_guard<std::mutex> guard(h.lock);
    h.live.insert(heap);
    return heap;
}

BOOL WINAPI HeapDestroy(HANDLE hHeap)
{
    Heaps& h = TheHeaps();
    Heap* heap = nullptr;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        heap = static_cast<Heap*>(hHeap);
        // The process heap cannot be destroyed: the Local functions use it without a lookup.
        if (!h.live.count(heap) || heap == h.process) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Taken out of the live set before anything is freed, so later calls with this handle,
        // including a second HeapDestroy, are refused. Freeing takes no heap lock: callers must be
        // done with the heap by now.
        h.live.erase(heap);
    }
    for (void* block : heap->blocks)
        std::free(HeaderOf(block));
    platform::kernel::MemoryUse_Add(-static_cast<int64_t>(heap->total));
    delete heap;
    return TRUE;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes)
{
    Heap* heap = FindHeap(hHeap);
    if (!heap)
        return nullptr;
    // Follows the handle check, so a bad handle is reported as such even when a failure is due.
    if (platform::core::ShouldFail("HeapAlloc")) {
        TraceExceptionsFlag("HeapAlloc", dwFlags);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = Allocate(*heap, dwFlags, dwBytes);
    if (!block)
        TraceExceptionsFlag("HeapAlloc", dwFlags);
    return block;
}

LPVOID WINAPI HeapAllocTrace(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes, DWORD, PCHAR)
{
    return HeapAlloc(hHeap, dwFlags, dwBytes);
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes)
{
    Heap* heap = FindHeap(hHeap);
    if (!heap)
        return nullptr;
    // A null block is an error here; unlike realloc, this does not allocate a new one.
    if (!lpMem) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::core::ShouldFail("HeapReAlloc")) {
        TraceExceptionsFlag("HeapReAlloc", dwFlags);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = Reallocate(*heap, dwFlags, lpMem, dwBytes);
    if (!block)
        TraceExceptionsFlag("HeapReAlloc", dwFlags);
    return block;
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem)
{
    Heap* heap = FindHeap(hHeap);
    if (!heap)
        return FALSE;
    // Freeing null succeeds, but only on a valid heap.
    if (!lpMem)
        return TRUE;
    return Free(*heap, lpMem) ? TRUE : FALSE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem)
{
    Heap* heap = FindHeap(hHeap);
    if (!heap)
        return static_cast<SIZE_T>(-1);
    if (platform::core::ShouldFail("HeapSize")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return SizeOf(*heap, lpMem);
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
{
    if (uFlags & LMEM_MOVEABLE) {
        platform::core::TraceUnsupported("LocalAlloc", "LMEM_MOVEABLE");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (uFlags & ~static_cast<UINT>(LMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (platform::core::ShouldFail("LocalAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Local memory comes from the process heap, so its blocks are in the same set as those made by
    // HeapAlloc on GetProcessHeap.
    return Allocate(*TheHeaps().process, (uFlags & LMEM_ZEROINIT) ? HEAP_ZERO_MEMORY : 0, uBytes);
}

HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags)
{
    if (uFlags & ~static_cast<UINT>(LMEM_MOVEABLE | LMEM_ZEROINIT)) {
        platform::core::TraceUnsupported("LocalReAlloc", "flags other than LMEM_MOVEABLE and LMEM_ZEROINIT");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!hMem) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD flags = 0;
    if (uFlags & LMEM_ZEROINIT)
        flags |= HEAP_ZERO_MEMORY;
    // Without LMEM_MOVEABLE the block must keep its address, which lets it shrink but not grow.
    if (!(uFlags & LMEM_MOVEABLE))
        flags |= HEAP_REALLOC_IN_PLACE_ONLY;
    return Reallocate(*TheHeaps().process, flags, hMem, uBytes);
}

HLOCAL WINAPI LocalFree(HLOCAL hMem)
{
    if (!hMem)
        return nullptr;
    if (!Free(*TheHeaps().process, hMem)) {
        // Replaces the ERROR_INVALID_PARAMETER set by Free. Returning the handle itself signals
        // failure, null success.
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    return nullptr;
}

SIZE_T WINAPI LocalSize(HLOCAL hMem)
{
    SIZE_T size = SizeOf(*TheHeaps().process, hMem);
    if (size == static_cast<SIZE_T>(-1)) {
        SetLastError(ERROR_INVALID_HANDLE);
        // An empty block also has size 0; only the last error tells the two apart.
        return 0;
    }
    return size;
}
