/*
 * Wraps the process heap so that blocks still outstanding can be reported together with the place
 * that allocated them. Allocation adds a record to one shared list and freeing removes it;
 * resizing is built from these two. Resizing and freeing everything call the other functions while
 * already holding the lock, so the lock must allow the same thread to enter again.
 */
#include "ovmm.h"

#include "ovc_lock.h"

#include "utils/error_report.h"
#include "utils/string_util.h"

#include <cstring>
#include <vector>

namespace {

struct AllocationRecord {
    void* block;
    DWORD size;
    // Must stay valid until the record is gone, which can be as late as static destruction.
    const char* origin;  // a literal of the caller, not copied
    int line;
};

void WriteLeakLine(const AllocationRecord& r)
{
    ParamString msg("Memory Leak: BlockPtr=%1, BlockSize=%2, allocatated by %3[%4]");
    msg << static_cast<const void*>(r.block) << static_cast<unsigned int>(r.size) << (r.origin ? r.origin : "")
        << r.line;
    ErrorReport report(TRACE_NONE, nullptr, 0, nullptr);
    report << msg;
}

// The record list lives from static initialisation to static destruction;
// whatever is still recorded then is reported (not freed).
struct RecordList {
    std::vector<AllocationRecord> records;
    ~RecordList()
    {
        for (const AllocationRecord& r : records)
            WriteLeakLine(r);
    }
};

RecordList g_list;

}  // namespace

void* ovmm_malloc_impl(DWORD size, const char* origin, int line)
{
    OvcLockGuard lock;
    void* block = HeapAllocTrace(GetProcessHeap(), 0, size, static_cast<DWORD>(line), const_cast<PCHAR>(origin));
    if (!block) {
        ErrorReport report(TRACE_ERROR, "ovmm_malloc_impl", __LINE__, __FILE__);
        report << "HeapAlloc(" << static_cast<unsigned int>(size) << ") failed at " << (origin ? origin : "") << "["
               << line << "]";
        return nullptr;
    }
    // Recorded only after the allocation succeeded, so the list never holds a null block.
    g_list.records.push_back({block, size, origin, line});
    return block;
}

void ovmm_free_impl(void* block)
{
    OvcLockGuard lock;
    // The record goes only after the heap accepted the free. A block whose free failed stays
    // listed and is still reported as a leak.
    if (!HeapFree(GetProcessHeap(), 0, block)) {
        DWORD error = GetLastError();
        ErrorReport report(TRACE_ERROR, "ovmm_free_impl", __LINE__, __FILE__);
        report << "HeapFree(" << static_cast<const void*>(block) << ") failed, "
               << "err"
               << "=" << static_cast<unsigned int>(error);
        return;
    }
    auto& records = g_list.records;
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->block == block) {
            records.erase(it);
            break;
        }
    }
}

void* ovmm_realloc_impl(void* oldBlock, DWORD size, const char* origin, int line)
{
    OvcLockGuard lock;
    SIZE_T oldSize = HeapSize(GetProcessHeap(), 0, oldBlock);
    if (oldSize == static_cast<SIZE_T>(-1)) {
        DWORD error = GetLastError();
        ErrorReport report(TRACE_ERROR, "ovmm_realloc_impl", __LINE__, __FILE__);
        report << "HeapSize("
               << "pOldBlock"
               << "=" << static_cast<const void*>(oldBlock) << ") failed, "
               << "err"
               << "=" << static_cast<unsigned int>(error);
        return nullptr;
    }
    // The old block is released only after the copy, so when this allocation fails it remains
    // valid and recorded. The new record carries the origin and line of the resize.
    void* block = ovmm_malloc_impl(size, origin, line);
    if (!block)
        return nullptr;
    // A smaller new block takes only what fits.
    std::memcpy(block, oldBlock, oldSize < size ? oldSize : size);
    ovmm_free_impl(oldBlock);
    return block;
}

void ovmm_freeAllBlocks()
{
    OvcLockGuard lock;
    // Works on a copy, because ovmm_free_impl erases from the list and would invalidate a loop
    // over it.
    std::vector<AllocationRecord> present = g_list.records;
    for (const AllocationRecord& r : present) {
        WriteLeakLine(r);
        ovmm_free_impl(r.block);
    }
}

int ovmm_getBlockCount()
{
    OvcLockGuard lock;
    return static_cast<int>(g_list.records.size());
}
