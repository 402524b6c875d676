/*
 * Serves native allocations from a ring of chunk heaps and, when these have no room, from pinned
 * Java byte arrays that handle pages keep reachable. A pointer request tries the ring, then a
 * newly borrowed chunk, then an array of its own, and runs a full collection only when that last
 * step fails. Freeing works back from the address: it looks for the chunk that contains the
 * pointer, then for the handle stored in front of it. Handles take the opposite order, a page slot
 * first and a chunk block second. The shared state in g_memory carries the ring, the page list and
 * the address range, which must be set before a pointer can be freed.
 */
#include "mx_native_memory.h"

#include "mx_heap.h"
#include "mx_native_method.h"
#include "mx_sections.h"
#include "mx_trace.h"

#include <vmkit/vmkit.h>

#include <climits>
#include <cstring>

namespace {

// Header at the start of a chunk's memory; the chunk's heap covers the rest.
struct Chunk {
    mxHeap* heap;
    Chunk* next;      // the chunks form a ring
    uintptr_t first;  // first address the heap serves
    uintptr_t end;    // one past the last
};
DEVICE_LAYOUT_ASSERT(sizeof(Chunk) == 16);

// A handle page: the data of a pinned 1,024-byte Java byte array. Its root
// block makes the collector keep every array a slot references alive.
struct HandlePage {
    HandlePage* next;
    VmkitRootBlock roots;  // roots.used: high-water mark of used slots
    uint16_t occupied;
    uint16_t lowestFree;  // no free slot below this position
    VmkitObject slots[kMxHandlePageSlots];
};
// The 250 slots of 4 bytes take 1,000 bytes, which leaves 24 for the fields before them. A change
// to kMxHandlePageSlots or to a field has to keep this sum.
DEVICE_LAYOUT_ASSERT(sizeof(HandlePage) == 1024);

// The ring is reachable only through current, the pages only through head. currentPage is just the
// place where the next search for a slot begins and may be null while pages exist.
struct NativeMemoryState {
    uintptr_t rangeStart;
    uintptr_t rangeEnd;
    Chunk* current;
    HandlePage* head;
    HandlePage* currentPage;
    // Both counters hold the failures since the last success, so that only the first failure of a
    // row is reported to the kit.
    int32_t chunkFailures;
    int32_t handleFailures;
};

MX_VMBSS(NativeMemoryState, g_memory);

enum class ArrayKind {
    Raw,       // no exception when the heap is full
    Throwing,  // OutOfMemoryError pending when the heap is full
};

unsigned Hex(const void* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

unsigned char* ArrayData(VmkitObject array)
{
    return reinterpret_cast<unsigned char*>(array) + VMKIT_ARRAY_DATA_OFFSET;
}

void LogIgnoredPointer(const void* pointer)
{
    mxTrace_warn("mxMemory_freePointer: ignored invalid pointer p=0x%08x,heap[0x%08x-0x%08x]\n", Hex(pointer),
                 static_cast<unsigned>(g_memory.rangeStart), static_cast<unsigned>(g_memory.rangeEnd));
}

bool GcRunning(int size)
{
    if (!vmkitIsGcRunning())
        return false;
    mxTrace_error("GC is running. Counld not allocate memory. size:%d\n", size);
    return true;
}

// Turns memory into a chunk that is a ring of one; a caller with a ring already has to splice it
// in. Null when nothing would be left after the header or the heap refuses the memory.
Chunk* MakeChunk(void* memory, int size)
{
    if (size <= static_cast<int>(sizeof(Chunk)))
        return nullptr;
    auto* chunk = static_cast<Chunk*>(memory);
    mxHeap* heap = mxHeap_initialize(chunk + 1, size - static_cast<int>(sizeof(Chunk)));
    if (!heap)
        return nullptr;
    chunk->heap = heap;
    chunk->next = chunk;
    chunk->first = reinterpret_cast<uintptr_t>(chunk + 1);
    chunk->end = reinterpret_cast<uintptr_t>(memory) + static_cast<uint32_t>(size);
    return chunk;
}

// The throwing kind takes the route through the native method layer, whose array creation leaves
// the exception pending.
VmkitObject NewByteArray(int size, ArrayKind kind)
{
    if (kind == ArrayKind::Raw)
        return vmkitNewRawByteArray(size);
    return static_cast<VmkitObject>(mxNativeMethod_newByteArray(nullptr, size));
}

// Finds the page by address comparison alone and never reads through the handle, so an arbitrary
// word can be tested. An address between two slots belongs to no page.
HandlePage* PageOf(const void* handle)
{
    auto address = reinterpret_cast<uintptr_t>(handle);
    for (HandlePage* page = g_memory.head; page; page = page->next) {
        auto first = reinterpret_cast<uintptr_t>(&page->slots[0]);
        auto end = reinterpret_cast<uintptr_t>(&page->slots[kMxHandlePageSlots]);
        if (address >= first && address < end && (address - first) % sizeof(VmkitObject) == 0)
            return page;
    }
    return nullptr;
}

// A free slot of a page that is not full, or null.
VmkitObject* FreeSlotIn(HandlePage* page)
{
    if (page->occupied >= kMxHandlePageSlots)
        return nullptr;
    for (int i = page->lowestFree; i < kMxHandlePageSlots; ++i) {
        if (!page->slots[i])
            return &page->slots[i];
    }
    return nullptr;
}

// FreeSlotIn returns the first free slot from lowestFree on, so the next candidate is index + 1.
// Taking slot 5 sets lowestFree to 6 and raises roots.used to 6 if it was lower; a refilled gap
// leaves roots.used as it is.
VmkitObject* TakeSlot(HandlePage* page, VmkitObject* slot, VmkitObject array)
{
    auto index = static_cast<int>(slot - page->slots);
    *slot = array;
    ++page->occupied;
    page->lowestFree = static_cast<uint16_t>(index + 1);
    if (index + 1 > page->roots.used)
        page->roots.used = index + 1;
    return slot;
}

// Appends a new, empty page (its own array in slot 0) and makes it current.
HandlePage* NewPage(ArrayKind kind)
{
    VmkitObject array = NewByteArray(sizeof(HandlePage), kind);
    if (!array)
        return nullptr;
    // Handles, the page list and the registered root block all hold plain addresses into this
    // array, so it must not move while the page is in use.
    vmkitPinObject(array);
    auto* page = reinterpret_cast<HandlePage*>(ArrayData(array));
    // A null slot is what marks a free one, so the page has to start out zeroed.
    std::memset(page, 0, sizeof *page);
    page->roots.capacity = kMxHandlePageSlots;
    page->roots.slots = page->slots;
    // With its own array in slot 0, the page keeps itself alive through the roots it registers
    // below.
    page->slots[0] = array;
    page->occupied = 1;
    page->lowestFree = 1;
    page->roots.used = 1;
    vmkitRegisterRoots(&page->roots);
    HandlePage** link = &g_memory.head;
    while (*link)
        link = &(*link)->next;
    *link = page;
    g_memory.currentPage = page;
    return page;
}

// A Java-heap handle: a slot referencing a new byte array of size bytes.
VmkitObject* AllocJavaHandle(int size, ArrayKind kind)
{
    if (size < 0)
        return nullptr;
    HandlePage* page = g_memory.currentPage;
    // The current page is tried first, then the whole list from the head; page follows along so
    // that it names the owner of the slot found.
    VmkitObject* slot = page ? FreeSlotIn(page) : nullptr;
    for (HandlePage* each = g_memory.head; !slot && each; each = each->next) {
        slot = FreeSlotIn(each);
        page = each;
    }
    // The page comes before the array: an array that no slot references yet
    // would be fair game for a collection that the page's allocation runs.
    if (!slot) {
        page = NewPage(kind);
        if (!page)
            return nullptr;
        slot = &page->slots[1];
    }
    // The slot is still unmarked here, so a failure needs no undoing. A page added just above
    // stays in the list for later requests.
    VmkitObject array = NewByteArray(size, kind);
    if (!array)
        return nullptr;
    g_memory.currentPage = page;
    return TakeSlot(page, slot, array);
}

// A freed slot also reads as null, hence the second test: only a null word outside the pages marks
// a native block. The handle is read first, so it must be a readable address.
bool IsNativeHandle(mxMemoryHandle handle)
{
    return *static_cast<VmkitObject*>(handle) == nullptr && !PageOf(handle);
}

// Memory inside a Java array of its own: the handle in the first word, the
// caller's bytes after it.
void* LockIntoOwnArray(VmkitObject* handle)
{
    // This pin lasts until mxMemory_freePointer, because the caller keeps a plain address into the
    // array.
    auto* data = static_cast<unsigned char*>(mxMemory_handleLock(handle));
    std::memcpy(data, &handle, sizeof handle);
    return data + sizeof handle;
}

}  // namespace

void mxMemory_setNativeRange(void* start, int size)
{
    g_memory.rangeStart = reinterpret_cast<uintptr_t>(start);
    // A negative size gives an empty range, in which case mxMemory_freePointer refuses whatever it
    // is given.
    g_memory.rangeEnd = g_memory.rangeStart + static_cast<uint32_t>(size < 0 ? 0 : size);
}

// Starts a new ring and drops the old one without freeing it. The handle pages are left alone;
// mxMemory_resetHandlePages deals with them.
void mxMemory_initialize(void* start, int size)
{
    g_memory.current = start ? MakeChunk(start, size) : nullptr;
    g_memory.chunkFailures = 0;
    g_memory.handleFailures = 0;
}

// Only the list is dropped: no page is unpinned and no root block unregistered here.
void mxMemory_resetHandlePages()
{
    g_memory.head = nullptr;
    g_memory.currentPage = nullptr;
}

// Goes round the ring once, beginning with the chunk used last, and makes the chunk that served
// the request current so that the next search starts there.
void* mxMemory_allocFromChunks(int size)
{
    Chunk* start = g_memory.current;
    if (!start || size < 1)
        return nullptr;
    Chunk* chunk = start;
    do {
        if (void* pointer = mxHeap_alloc(chunk->heap, size)) {
            g_memory.current = chunk;
            return pointer;
        }
        chunk = chunk->next;
    } while (chunk != start);
    return nullptr;
}

void* mxMemory_allocPointer(int size)
{
    // The upper limit keeps size + 4 further down from overflowing.
    if (GcRunning(size) || size < 1 || size > INT_MAX - 8)
        return nullptr;
    void* pointer = mxMemory_allocFromChunks(size);
    // The threshold lies below the chunk size so that a borrowed chunk has room for the request
    // beside its headers: 0x1BFFF bytes still borrow a chunk of 0x20000, while 0x1C000 bytes go
    // straight to an array of their own.
    if (!pointer && size < kMxOwnArrayThreshold) {
        // Borrow a whole chunk from the Java heap; it stays for the run.
        if (VmkitObject* handle = AllocJavaHandle(kMxChunkSize, ArrayKind::Raw)) {
            // The pin taken by this lock is not released again, since the ring and the blocks
            // handed out point into the array.
            Chunk* chunk = MakeChunk(mxMemory_handleLock(handle), kMxChunkSize);
            // The new chunk goes in right after the current one: A, B with A current becomes A,
            // new, B. Without a ring it stays the ring of one that MakeChunk built.
            if (Chunk* current = g_memory.current) {
                chunk->next = current->next;
                current->next = chunk;
            }
            g_memory.current = chunk;
            pointer = mxHeap_alloc(chunk->heap, size);
            g_memory.chunkFailures = 0;
        } else if (g_memory.chunkFailures++ == 0) {
            vmkitNoteFailedAllocation(kMxChunkSize);
        }
    }
    if (!pointer) {
        // The 4 extra bytes hold the handle that LockIntoOwnArray writes in front of the caller's
        // memory.
        VmkitObject* handle = AllocJavaHandle(size + 4, ArrayKind::Raw);
        if (!handle) {
            // After the collection the chunks are asked again before a second array is tried;
            // handle stays null if they can serve the request.
            vmkitFullGc();
            pointer = mxMemory_allocFromChunks(size);
            if (!pointer)
                handle = AllocJavaHandle(size + 4, ArrayKind::Raw);
            if (!pointer && !handle)
                return nullptr;
        }
        if (!pointer)
            pointer = LockIntoOwnArray(handle);
    }
    // Blocks from the chunks are not cleared by mxMemory_allocFromChunks. For an own array the
    // pointer is already past the handle word, which therefore survives.
    std::memset(pointer, 0, static_cast<size_t>(size));
    return pointer;
}

void* mxMemory_allocPointerWithFallback(int size)
{
    if (void* pointer = mxMemory_allocPointer(size))
        return pointer;
    // The failure may have come from one of these conditions rather than from a full heap, so they
    // are tested again before an allocation that leaves an exception pending.
    if (size < 1 || size > INT_MAX - 8 || vmkitIsGcRunning())
        return nullptr;
    VmkitObject* handle = AllocJavaHandle(size + 4, ArrayKind::Throwing);
    return handle ? LockIntoOwnArray(handle) : nullptr;
}

int mxMemory_freePointer(void* pointer)
{
    if (!pointer)
        return -1;
    auto address = reinterpret_cast<uintptr_t>(pointer);
    if (address < g_memory.rangeStart || address >= g_memory.rangeEnd) {
        LogIgnoredPointer(pointer);
        return -1;
    }
    if (Chunk* start = g_memory.current) {
        Chunk* chunk = start;
        do {
            if (address >= chunk->first && address < chunk->end) {
                // The next allocation starts in the chunk that has just gained room.
                g_memory.current = chunk;
                mxHeap_free(chunk->heap, pointer);
                return 0;
            }
            chunk = chunk->next;
        } while (chunk != start);
    }
    // Not in a chunk: memory in a Java array of its own, its handle in the
    // word before. Anything else is not ours and is left alone.
    VmkitObject* handle = nullptr;
    // The lower bound keeps this read from reaching in front of the range.
    if (address >= g_memory.rangeStart + sizeof handle)
        std::memcpy(&handle, static_cast<unsigned char*>(pointer) - sizeof handle, sizeof handle);
    // The order matters: the word may be anything, so PageOf has to accept it before it is
    // dereferenced. The last test ties the two together: for array data at D, only D + 4 is a
    // pointer that was handed out.
    if (!handle || !PageOf(handle) || !*handle || ArrayData(*handle) + sizeof handle != pointer) {
        LogIgnoredPointer(pointer);
        return -1;
    }
    // The unlock must come first, because freeing the handle clears the slot through which the
    // array is found.
    mxMemory_handleUnlock(handle);
    return mxMemory_freeHandle(handle);
}

int mxMemory_objectLock(void* object)
{
    // Null passes this test as address 0 and gets -1 below.
    if (reinterpret_cast<uintptr_t>(object) % 4 != 0) {
        mxTrace_warn("  not four-byte aligned\n");
        return -2;
    }
    if (!object || vmkitPinObject(static_cast<VmkitObject>(object)) < 0) {
        mxTrace_warn("Warning: mxMemory_objectLock(0x%08x) is illegal.\n", Hex(object));
        return -1;
    }
    return 0;
}

int mxMemory_objectUnlock(void* object)
{
    if (reinterpret_cast<uintptr_t>(object) % 4 != 0) {
        mxTrace_warn("  not four-byte aligned\n");
        return -2;
    }
    if (!object || vmkitUnpinObject(static_cast<VmkitObject>(object)) < 0) {
        mxTrace_warn("Warning: mxMemory_objectUnlock(0x%08x) is illegal.\n", Hex(object));
        return -1;
    }
    return 0;
}

// A size of 0 is valid here, unlike in mxMemory_allocPointer. This function does not clear the
// data, and it never borrows a chunk or asks for a full collection itself.
mxMemoryHandle mxMemory_allocHandle(int size)
{
    if (GcRunning(size) || size < 0 || size > INT_MAX - 8)
        return nullptr;
    if (VmkitObject* handle = AllocJavaHandle(size, ArrayKind::Raw)) {
        g_memory.handleFailures = 0;
        return handle;
    }
    // The Java heap is full: a native block whose first word 0 marks it.
    if (void* block = mxMemory_allocFromChunks(size + 4)) {
        std::memset(block, 0, 4);
        return block;
    }
    if (g_memory.handleFailures++ == 0)
        vmkitNoteFailedAllocation(size);
    return nullptr;
}

// Callers have to compare the result with -1; a test for null never sees the failure.
mxMemoryHandle mxMemory_allocHandleOrError(int size)
{
    mxMemoryHandle handle = mxMemory_allocHandle(size);
    return handle ? handle : reinterpret_cast<mxMemoryHandle>(-1);
}

void* mxMemory_handleLock(mxMemoryHandle handle)
{
    if (!handle) {
        mxTrace_error("handleLock: invalid memory handle NULL\n");
        return nullptr;
    }
    if (IsNativeHandle(handle))
        return static_cast<unsigned char*>(handle) + 4;
    // Null at this point means a page slot without an array, such as a handle already freed.
    VmkitObject array = *static_cast<VmkitObject*>(handle);
    if (!array) {
        mxTrace_error("handleLock: invalid memory handle 0x%08x\n", Hex(handle));
        return nullptr;
    }
    vmkitPinObject(array);
    return ArrayData(array);
}

// Returns 0 in every case, even for null or when the kit refuses the unpin.
int mxMemory_handleUnlock(mxMemoryHandle handle)
{
    if (handle && !IsNativeHandle(handle)) {
        if (VmkitObject array = *static_cast<VmkitObject*>(handle))
            vmkitUnpinObject(array);
    }
    return 0;
}

int mxMemory_freeHandle(mxMemoryHandle handle)
{
    if (!handle) {
        mxTrace_error("freeHandle: invalid memory handle NULL\n");
        return -1;
    }
    HandlePage* page = PageOf(handle);
    if (!page) {
        // A native block goes back to its chunk. mxMemory_freePointer calls this function only for
        // handles that PageOf accepts, so the two cannot call each other endlessly.
        if (*static_cast<VmkitObject*>(handle) == nullptr)
            return mxMemory_freePointer(handle);
        mxTrace_error("mxMemory_freeHandle: internal handle state is illegal\n");
        return -1;
    }
    auto* slot = static_cast<VmkitObject*>(handle);
    auto index = static_cast<int>(slot - page->slots);
    if (index == 0 || !*slot) {
        // The page's own slot, or a handle freed already.
        mxTrace_error("mxMemory_freeHandle: internal handle state is illegal\n");
        return -1;
    }
    *slot = nullptr;
    // Keeps the rule that no free slot lies below lowestFree: with slots 1 to 9 taken it is 10,
    // freeing slot 4 lowers it to 4, and freeing slot 7 after that changes nothing.
    if (index < page->lowestFree)
        page->lowestFree = static_cast<uint16_t>(index);
    --page->occupied;

    // A count of 1 means that only the page's own array is left. The head page is never given
    // back.
    if (page->occupied == 1 && page != g_memory.head) {
        // Keep one empty page as a spare; a second empty one goes back.
        bool otherEmpty = false;
        for (HandlePage* each = g_memory.head; each; each = each->next)
            otherEmpty |= each != page && each->occupied == 1;
        if (otherEmpty) {
            HandlePage** link = &g_memory.head;
            while (*link != page)
                link = &(*link)->next;
            *link = page->next;
            // AllocJavaHandle then searches from the head instead of using a page that is gone.
            if (g_memory.currentPage == page)
                g_memory.currentPage = nullptr;
            // The page lies inside this array, so the reference is fetched before the roots that
            // keep it alive are withdrawn.
            VmkitObject array = page->slots[0];
            vmkitUnregisterRoots(&page->roots);
            vmkitUnpinObject(array);
        }
    }
    return 0;
}

int mxMemory_chunkCount()
{
    Chunk* start = g_memory.current;
    if (!start)
        return 0;
    int count = 0;
    Chunk* chunk = start;
    do {
        ++count;
        chunk = chunk->next;
    } while (chunk != start);
    return count;
}

// Pages without any handle left, such as the spare, count too.
int mxMemory_handlePageCount()
{
    int count = 0;
    for (HandlePage* page = g_memory.head; page; page = page->next)
        ++count;
    return count;
}
