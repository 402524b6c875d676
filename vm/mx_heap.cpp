/*
 * Keeps two structures over the same blocks: a chain in address order that starts and ends at the
 * sentinel, and a ring of the free blocks sorted by size. Allocation takes a block off the ring
 * and may cut its tail into a new free block; freeing joins a block with free neighbours found
 * through the chain and puts the result on the ring. Two free blocks therefore never lie side by
 * side. A block must leave the ring before its size changes, or the sort order breaks.
 * mxHeap_initialize has to run first, because the other entry points check the header it writes.
 */
#include "mx_heap.h"

#include "mx_trace.h"

#include <windef.h>

#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x12132623;
// Bit 0 can carry this flag only while blocks lie at even addresses. Block sizes are multiples of
// 4, so the alignment of the region decides that.
constexpr uintptr_t kInUse = 1;
constexpr int kMinBlock = 20;

// Every block starts with this header; free blocks continue with FreeLinks.
struct Block {
    uintptr_t next;  // next block in address order, bit 0 set while in use
    Block* prev;
};
struct FreeBlock {
    Block header;
    FreeBlock* nextFree;
    FreeBlock* prevFree;
    // Meaningful only while the block is free; once allocated, the caller's data overlays this
    // field and both links.
    uint32_t size;
};
DEVICE_LAYOUT_ASSERT(sizeof(Block) == 8);
DEVICE_LAYOUT_ASSERT(sizeof(FreeBlock) == kMinBlock);

}  // namespace

struct mxHeap {
    mxHeap* self;
    uint32_t size;
    Block sentinel;  // {first block | in use, last block}
    FreeBlock* root;
    // FindBestFit takes this as the length of the ring, so Insert and Unlink must change it
    // together with the links.
    uint32_t freeCount;
    uint32_t magic;
    uint32_t reserved[3];
};
DEVICE_LAYOUT_ASSERT(sizeof(mxHeap) == 40);

namespace {

Block* NextOf(const Block* block)
{
    return reinterpret_cast<Block*>(block->next & ~kInUse);
}

bool InUse(const Block* block)
{
    return (block->next & kInUse) != 0;
}

// An allocated block stores no size, so it comes from the distance to the next block. The last
// block points back to the sentinel inside the heap header, hence the end of the region is used
// for it instead.
uint32_t SizeOf(mxHeap* heap, Block* block)
{
    Block* next = NextOf(block);
    uintptr_t end = next == &heap->sentinel ? reinterpret_cast<uintptr_t>(heap) + heap->size
                                            : reinterpret_cast<uintptr_t>(next);
    return static_cast<uint32_t>(end - reinterpret_cast<uintptr_t>(block));
}

void SetPrevOfNext(mxHeap* heap, Block* block, Block* prev)
{
    Block* next = NextOf(block);
    if (next == &heap->sentinel)
        heap->sentinel.prev = prev;
    else
        next->prev = prev;
}

void Unlink(mxHeap* heap, FreeBlock* block)
{
    if (block->nextFree == block) {
        heap->root = nullptr;
    } else {
        block->prevFree->nextFree = block->nextFree;
        block->nextFree->prevFree = block->prevFree;
        if (heap->root == block)
            heap->root = block->nextFree;
    }
    --heap->freeCount;
}

// Keeps the circular list ascending from the root.
void Insert(mxHeap* heap, FreeBlock* block, uint32_t size)
{
    block->size = size;
    ++heap->freeCount;
    if (!heap->root) {
        block->nextFree = block->prevFree = block;
        heap->root = block;
        return;
    }
    FreeBlock* before = heap->root;
    // A block as large as the root goes behind it; only a strictly smaller one becomes the root.
    bool newRoot = size < heap->root->size;
    if (!newRoot) {
        // Stops at the first member not smaller than the new block, or back at the root, where
        // inserting before it makes the block the largest. With 24, 40, 64, a new 50 goes before
        // 64 and a new 80 before 24, at the tail.
        do {
            before = before->nextFree;
        } while (before != heap->root && before->size < size);
    }
    block->nextFree = before;
    block->prevFree = before->prevFree;
    before->prevFree->nextFree = block;
    before->prevFree = block;
    if (newRoot)
        heap->root = block;
}

// The smallest free block of at least `needed` bytes. The root and the largest
// block (the root's predecessor) settle most requests at once; otherwise the
// ascending list is halved, so comparisons grow with the logarithm of the
// number of free blocks. A result smaller than `needed` means nothing fits.
FreeBlock* FindBestFit(mxHeap* heap, uint32_t needed)
{
    FreeBlock* root = heap->root;
    if (!root || root->size >= needed)
        return root;
    FreeBlock* largest = root->prevFree;
    if (largest->size <= needed)
        return largest;
    // Lower bound over the members after the root; the largest one is known
    // to be big enough, so the search always ends on a fitting block.
    FreeBlock* first = root->nextFree;
    uint32_t count = heap->freeCount - 1;
    // With sizes 24, 40, 64, 100 and 60 needed, the search starts at 40 with count 3: 64 is big
    // enough, so count becomes 1; 40 is too small, so first moves to 64 and count reaches 0.
    // Finding each middle still walks the links one by one.
    while (count > 0) {
        uint32_t half = count / 2;
        FreeBlock* middle = first;
        for (uint32_t i = 0; i < half; ++i)
            middle = middle->nextFree;
        if (middle->size == needed)
            return middle;
        if (middle->size < needed) {
            first = middle->nextFree;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

bool Valid(mxHeap* heap)
{
    // The self test also refuses a heap whose bytes were copied to another address.
    return heap && heap->magic == kMagic && heap->self == heap;
}

}  // namespace

mxHeap* mxHeap_initialize(void* region, int size)
{
    if (!region || size < static_cast<int>(sizeof(mxHeap)) + kMinBlock) {
        mxTrace_error("[mxHeap_initialize] cannot init heap (%08x,%d)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(region)), size);
        return nullptr;
    }
    auto* heap = static_cast<mxHeap*>(region);
    std::memset(heap, 0, sizeof *heap);
    heap->self = heap;
    // Rounding down keeps block sizes multiples of 4: 1026 bytes become 1024, and the first free
    // block gets 984.
    heap->size = static_cast<uint32_t>(size) & ~3u;
    heap->magic = kMagic;
    auto* first = reinterpret_cast<FreeBlock*>(heap + 1);
    first->header.next = reinterpret_cast<uintptr_t>(&heap->sentinel);
    first->header.prev = &heap->sentinel;
    heap->sentinel.next = reinterpret_cast<uintptr_t>(first) | kInUse;
    heap->sentinel.prev = &first->header;
    Insert(heap, first, heap->size - sizeof(mxHeap));
    return heap;
}

void* mxHeap_alloc(mxHeap* heap, int size)
{
    if (!Valid(heap) || size < 1 || size > static_cast<int>(heap ? heap->size : 0)) {
        mxTrace_error("[mxHeap_alloc] cannot allocate (%08x,%d)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(heap)), size);
        return nullptr;
    }
    // Rounds up to 4 and adds the header: 13 bytes need 24. A request of 5 gives 16 and is raised
    // to 20, since the block must hold a FreeBlock again once freed.
    uint32_t needed = ((static_cast<uint32_t>(size) + 3) & ~3u) + 8;
    if (needed < kMinBlock)
        needed = kMinBlock;
    FreeBlock* found = FindBestFit(heap, needed);
    if (!found || found->size < needed)
        return nullptr;
    Unlink(heap, found);
    uint32_t blockSize = found->size;
    Block* block = &found->header;
    // A remainder of 20 bytes or less stays with the allocation: 80 needed from a block of 100
    // hands out all 100.
    if (blockSize - needed > static_cast<uint32_t>(kMinBlock)) {
        auto* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<uintptr_t>(block) + needed);
        rest->header.next = block->next;
        rest->header.prev = block;
        // Must run before block->next is redirected, because it finds the following block through
        // the old link.
        SetPrevOfNext(heap, block, &rest->header);
        block->next = reinterpret_cast<uintptr_t>(rest);
        Insert(heap, rest, blockSize - needed);
    }
    block->next |= kInUse;
    return block + 1;
}

void mxHeap_free(mxHeap* heap, void* pointer)
{
    if (!Valid(heap)) {
        mxTrace_error("[mxHeap_free] cannot free (%08x,%08x)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(heap)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
        return;
    }
    if (!pointer)
        return;
    auto* block = reinterpret_cast<Block*>((reinterpret_cast<uintptr_t>(pointer) - 8) & ~uintptr_t{3});
    uintptr_t start = reinterpret_cast<uintptr_t>(heap + 1);
    uintptr_t end = reinterpret_cast<uintptr_t>(heap) + heap->size;
    // A block whose in-use bit is already clear is reported and left alone, so it does not enter
    // the ring twice.
    if (reinterpret_cast<uintptr_t>(block) < start || reinterpret_cast<uintptr_t>(block) >= end || !InUse(block)) {
        mxTrace_error("[mxHeap_free] cannot free (%08x,%08x)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(heap)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)));
        return;
    }
    block->next &= ~kInUse;
    Block* next = NextOf(block);
    if (next != &heap->sentinel && !InUse(next)) {
        Unlink(heap, reinterpret_cast<FreeBlock*>(next));
        // The absorbed neighbour was free, so its link has bit 0 clear and the merged block stays
        // marked free.
        block->next = next->next;
        SetPrevOfNext(heap, block, block);
    }
    Block* prev = block->prev;
    if (prev != &heap->sentinel && !InUse(prev)) {
        // The previous block grows in place, so it leaves the ring under its old size first.
        Unlink(heap, reinterpret_cast<FreeBlock*>(prev));
        prev->next = block->next;
        SetPrevOfNext(heap, prev, prev);
        block = prev;
    }
    // Measured after both merges: 24 bytes freed between free blocks of 40 and 64 go in as one
    // block of 128, and the free count drops from 2 to 1.
    Insert(heap, reinterpret_cast<FreeBlock*>(block), SizeOf(heap, block));
}

int mxHeap_blockSize(mxHeap* heap, void* pointer)
{
    if (!Valid(heap) || !pointer)
        return 0;
    auto* block = reinterpret_cast<Block*>(static_cast<char*>(pointer) - 8);
    // Includes any remainder that was too small to split off, so a request of 13 bytes can report
    // from 24 up to 44.
    return static_cast<int>(SizeOf(heap, block));
}

int mxHeap_freeCount(mxHeap* heap)
{
    return Valid(heap) ? static_cast<int>(heap->freeCount) : 0;
}
