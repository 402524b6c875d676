// The object heap: a non-moving heap inside memory from the static-memory
// slot, with a mark-and-sweep collection on request, pin counts, root blocks
// and the test knobs (limit, failure injection, collection hook, moving
// collections).
//
// Block layout: {size, flags, pin count, object...}; the object's header word
// follows the pin count, so VMKIT_PIN_COUNT(object) is the word before it.
// Collections run only when asked (vmkitFullGc): natives hold objects in C
// locals between allocations, and nothing here could see those. A pin keeps
// an object in place, not alive: what must live is referenced from a root
// (a handle page's array is released by unregistering its root block).
#include "kit_state.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace kits::vmkit {

namespace {

// Three 32-bit words, so the object starts at word 3 of its block; the code that goes from block
// to object adds 3 words or 12 bytes.
constexpr int32_t kBlockHeader = 12;  // size, flags, pin count
// The header plus one word for the object's class pointer. TakeBlock leaves no remainder smaller
// than this.
constexpr int32_t kMinBlock = 16;
constexpr int32_t kAllocated = 1;
// Set while a collection marks and cleared again by Sweep, so no live block carries it between
// collections.
constexpr int32_t kMarked = 2;

int32_t* BlockAt(Heap& h, int32_t offset)
{
    return reinterpret_cast<int32_t*>(h.base + offset);
}

// Bytes per element, with 0 for an unknown kind, which callers treat as invalid. A reference
// counts as 4 bytes, so the heap relies on 32-bit pointers.
int32_t ElementSize(int32_t kind)
{
    switch (kind) {
    case VMKIT_ARRAY_BOOLEAN:
    case VMKIT_ARRAY_BYTE: return 1;
    case VMKIT_ARRAY_CHAR:
    case VMKIT_ARRAY_SHORT: return 2;
    case VMKIT_ARRAY_FLOAT:
    case VMKIT_ARRAY_INT:
    case VMKIT_ARRAY_OBJECT: return 4;
    case VMKIT_ARRAY_DOUBLE:
    case VMKIT_ARRAY_LONG: return 8;
    default: return 0;
    }
}

// Counts down to the nth allocation, then fails failCount in a row by setting failNth back to 1.
// With failNth 3 and failCount 2, calls one and two pass, three and four fail, and from the fifth
// on failNth is 0 and nothing fails.
bool InjectedFailure(Heap& h)
{
    if (h.failNth <= 0)
        return false;
    if (--h.failNth > 0)
        return false;
    if (--h.failCount > 0)
        h.failNth = 1;
    return true;
}

// Offset of a block of at least need bytes, or -1.
int32_t TakeBlock(Heap& h, int32_t need)
{
    // The smallest free size that still fits, so larger blocks are kept for larger requests.
    auto it = h.freeBlocks.lower_bound(need);
    if (it != h.freeBlocks.end()) {
        int32_t size = it->first, offset = it->second;
        h.freeBlocks.erase(it);
        // Split only if the remainder can be a block itself. From 40 free bytes, a need of 20
        // leaves a block of 20; a need of 28 would leave 12, so the caller gets all 40. Callers
        // must therefore read the size back from the block instead of assuming need.
        if (size - need >= kMinBlock) {
            int32_t rest = offset + need;
            BlockAt(h, rest)[0] = size - need;
            // Zero flags mark the remainder as free for the walks that step through the heap block
            // by block.
            BlockAt(h, rest)[1] = 0;
            h.freeBlocks.emplace(size - need, rest);
        } else {
            need = size;
        }
        // Of the block handed out only the size is set here; flags, pin count and contents still
        // hold old data, and the caller must overwrite them.
        BlockAt(h, offset)[0] = need;
        return offset;
    }
    // Written as a subtraction because top + need could overflow.
    if (h.size - h.top < need)
        return -1;
    int32_t offset = h.top;
    h.top += need;
    BlockAt(h, offset)[0] = need;
    return offset;
}

// Takes any word, object or not: IsObjectStart filters out what is no object of this heap before
// the header is read. Marking before the push puts each object on the stack once, so cycles end.
void MarkFrom(Heap& h, std::vector<VmkitObject>& stack, VmkitObject object)
{
    if (!object || !IsObjectStart(object))
        return;
    int32_t* block = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(object) - kBlockHeader);
    if (block[1] & kMarked)
        return;
    block[1] |= kMarked;
    stack.push_back(object);
}

void ScanRootBlock(Heap& h, std::vector<VmkitObject>& stack, const VmkitRootBlock* roots)
{
    if (!roots || !roots->slots)
        return;
    // A used count larger than the capacity is cut back, so the scan stays inside the slots array.
    int32_t used = roots->used < roots->capacity ? roots->used : roots->capacity;
    for (int32_t i = 0; i < used; ++i)
        MarkFrom(h, stack, roots->slots[i]);
}

// Slots are untyped words that may hold integers or references. An integer that happens to equal
// an object's address merely keeps that object alive for this collection.
void ScanSlots(Heap& h, std::vector<VmkitObject>& stack, const uintptr_t* slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        MarkFrom(h, stack, reinterpret_cast<VmkitObject>(slots[i]));
}

// Pushes the objects referenced from outside the heap; Trace then follows them. ForwardRoots has
// to visit every place listed here, or a moving collection would leave a root pointing at the old
// block.
void MarkRoots(Heap& h, std::vector<VmkitObject>& stack)
{
    KitState& s = State();
    for (VmkitRootBlock* roots : s.roots)
        ScanRootBlock(h, stack, roots);
    ScanRootBlock(h, stack, s.temporaryRoots);
    MarkFrom(h, stack, s.outOfMemory);
    for (VmkitThreadRecord* t : s.threads) {
        MarkFrom(h, stack, t->pendingException);
        for (int32_t i = 0; i < t->handleTop; ++i)
            MarkFrom(h, stack, t->handles[i]);
        for (int32_t i = 0; i < t->nativeDepth; ++i) {
            const NativeFrame& f = t->natives[i];
            MarkFrom(h, stack, f.self);
            MarkFrom(h, stack, f.objectValue);
            ScanSlots(h, stack, f.slots, f.slotCount);
        }
        if (t->hasSavedCall) {
            MarkFrom(h, stack, t->saved.self);
            ScanSlots(h, stack, t->saved.slots, t->saved.slotCount);
        }
        MarkFrom(h, stack, t->lastResult.objectValue);
        MarkFrom(h, stack, t->lastResult.exception);
    }
    for (auto& entry : s.loaded) {
        VmkitClassRecord* k = entry.second;
        for (int32_t offset : k->staticReferenceOffsets) {
            VmkitObject o;
            std::memcpy(&o, k->statics.data() + offset, sizeof o);
            MarkFrom(h, stack, o);
        }
    }
}

// Works off an explicit stack instead of recursing, so a long chain of objects cannot exhaust the
// C stack.
void Trace(Heap& h, std::vector<VmkitObject>& stack)
{
    while (!stack.empty()) {
        VmkitObject o = stack.back();
        stack.pop_back();
        VmkitClassRecord* k = o->klass;
        if (!k)
            continue;
        auto* bytes = reinterpret_cast<uint8_t*>(o);
        if (k->isArray) {
            // Arrays of primitives hold numbers, not references, so there is nothing to follow.
            if (k->arrayKind != VMKIT_ARRAY_OBJECT)
                continue;
            auto* a = reinterpret_cast<VmkitArrayHeader*>(o);
            auto* elements = reinterpret_cast<VmkitObject*>(bytes + VMKIT_ARRAY_DATA_OFFSET);
            for (int32_t i = 0; i < a->length; ++i)
                MarkFrom(h, stack, elements[i]);
            continue;
        }
        // Offsets count from the start of the object, class pointer included; ForwardHeap uses
        // them the same way.
        for (int32_t offset : k->referenceOffsets) {
            VmkitObject ref;
            std::memcpy(&ref, bytes + offset, sizeof ref);
            MarkFrom(h, stack, ref);
        }
    }
}

// Rebuilds the free list from nothing in one walk, merging neighbouring dead and free blocks. With
// a live block at 0, a dead one of 16 bytes at 24, a free one of 32 at 40 and a live one at 72,
// the run starts at 24 and is recorded as 48 bytes when the walk reaches 72.
void Sweep(Heap& h)
{
    h.freeBlocks.clear();
    int32_t freeStart = -1;
    // Each step relies on the size word of the block before it; a wrong or zero size would derail
    // or hang every walk of the heap.
    for (int32_t offset = 0; offset < h.top;) {
        int32_t* block = BlockAt(h, offset);
        int32_t size = block[0];
        bool live = (block[1] & kAllocated) && (block[1] & kMarked);
        if (block[1] & kAllocated) {
            if (live) {
                block[1] &= ~kMarked;
            } else {
                h.used -= size;
                // Clearing the start entry makes IsObjectStart reject stale references to this
                // address until an object is placed there again.
                h.starts[static_cast<size_t>((offset + kBlockHeader) / 4)] = 0;
                block[1] = 0;
                block[2] = 0;
            }
        }
        if (!live) {
            if (freeStart < 0)
                freeStart = offset;
        } else if (freeStart >= 0) {
            // One size now covers the whole run. Headers of the blocks merged into it stay behind
            // as plain data that later walks jump over.
            BlockAt(h, freeStart)[0] = offset - freeStart;
            h.freeBlocks.emplace(offset - freeStart, freeStart);
            freeStart = -1;
        }
        offset += size;
    }
    // A free run at the end goes back to the bump frontier.
    if (freeStart >= 0)
        h.top = freeStart;
}

// ---- Moving collections (test knob) --------------------------------------------

using Forwarding = std::unordered_map<VmkitObject, VmkitObject>;

// Null and references to objects that stayed in place are not in the map and remain as they are.
void Forward(const Forwarding& moved, VmkitObject& reference)
{
    auto it = moved.find(reference);
    if (it != moved.end())
        reference = it->second;
}

void ForwardSlots(const Forwarding& moved, uintptr_t* slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        auto it = moved.find(reinterpret_cast<VmkitObject>(slots[i]));
        if (it != moved.end())
            slots[i] = reinterpret_cast<uintptr_t>(it->second);
    }
}

void ForwardRootBlock(const Forwarding& moved, VmkitRootBlock* roots)
{
    if (!roots || !roots->slots)
        return;
    int32_t used = roots->used < roots->capacity ? roots->used : roots->capacity;
    for (int32_t i = 0; i < used; ++i)
        Forward(moved, roots->slots[i]);
}

// Every reference outside the heap that the kit knows of.
void ForwardRoots(const Forwarding& moved)
{
    KitState& s = State();
    for (VmkitRootBlock* roots : s.roots)
        ForwardRootBlock(moved, roots);
    ForwardRootBlock(moved, s.temporaryRoots);
    Forward(moved, s.outOfMemory);
    for (VmkitThreadRecord* t : s.threads) {
        Forward(moved, t->pendingException);
        for (int32_t i = 0; i < t->handleTop; ++i)
            Forward(moved, t->handles[i]);
        for (int32_t i = 0; i < t->nativeDepth; ++i) {
            NativeFrame& f = t->natives[i];
            Forward(moved, f.self);
            Forward(moved, f.objectValue);
            ForwardSlots(moved, f.slots, f.slotCount);
        }
        if (t->hasSavedCall) {
            Forward(moved, t->saved.self);
            ForwardSlots(moved, t->saved.slots, t->saved.slotCount);
        }
        Forward(moved, t->lastResult.objectValue);
        Forward(moved, t->lastResult.exception);
    }
    for (auto& entry : s.loaded) {
        VmkitClassRecord* k = entry.second;
        for (int32_t offset : k->staticReferenceOffsets) {
            VmkitObject o;
            std::memcpy(&o, k->statics.data() + offset, sizeof o);
            Forward(moved, o);
            // Forward changed only the local copy, so it has to be written back.
            std::memcpy(k->statics.data() + offset, &o, sizeof o);
        }
    }
    // The model keeps these references twice, in its registered root slots and in these fields.
    // The slots were updated with the root blocks above; without this step the fields would still
    // hold the old addresses.
    ModelState& m = s.model;
    Forward(moved, m.midlet);
    for (ModelState::EventThread* e : {&m.process, &m.ui}) {
        Forward(moved, e->self);
        Forward(moved, e->buffer);
    }
}

// The references inside every object of the heap.
void ForwardHeap(Heap& h, const Forwarding& moved)
{
    for (int32_t offset = 0; offset < h.top;) {
        int32_t* block = BlockAt(h, offset);
        int32_t size = block[0];
        // A block that was moved away is still allocated but no longer starts an object. It must
        // be skipped, since its class pointer has been overwritten. The new copies are visited,
        // which corrects references from one moved object to another.
        if ((block[1] & kAllocated) && h.starts[static_cast<size_t>((offset + kBlockHeader) / 4)]) {
            auto* bytes = reinterpret_cast<uint8_t*>(block) + kBlockHeader;
            VmkitClassRecord* k = reinterpret_cast<VmkitObject>(bytes)->klass;
            if (k && k->isArray && k->arrayKind == VMKIT_ARRAY_OBJECT) {
                auto* a = reinterpret_cast<VmkitArrayHeader*>(bytes);
                auto* elements = reinterpret_cast<VmkitObject*>(bytes + VMKIT_ARRAY_DATA_OFFSET);
                for (int32_t i = 0; i < a->length; ++i)
                    Forward(moved, elements[i]);
            } else if (k && !k->isArray) {
                for (int32_t field : k->referenceOffsets) {
                    VmkitObject ref;
                    std::memcpy(&ref, bytes + field, sizeof ref);
                    Forward(moved, ref);
                    std::memcpy(bytes + field, &ref, sizeof ref);
                }
            }
        }
        offset += size;
    }
}

// Moves every live, unpinned array, and every other object when objects
// move too (the sweep has run: every allocated block that starts an object
// is live). The old block stays allocated but starts no object, so nothing
// reaches it and the next sweep frees it.
void MoveObjects(Heap& h)
{
    // Gathered before anything moves: copies land in free blocks or at the frontier, where a walk
    // that moved as it went could meet them and move them again.
    std::vector<int32_t> candidates;
    for (int32_t offset = 0; offset < h.top;) {
        int32_t* block = BlockAt(h, offset);
        if ((block[1] & kAllocated) && h.starts[static_cast<size_t>((offset + kBlockHeader) / 4)]) {
            auto object = reinterpret_cast<VmkitObject>(block + 3);
            const bool kind = object->klass && (object->klass->isArray || h.moving == VMKIT_MOVE_OBJECTS);
            if (kind && block[2] == 0)
                candidates.push_back(offset);
        }
        offset += block[0];
    }
    Forwarding moved;
    for (int32_t from : candidates) {
        int32_t size = BlockAt(h, from)[0];
        int32_t to = TakeBlock(h, size);
        // Without room the object stays where it is, and since it never enters the map, references
        // to it stay valid.
        if (to < 0)
            continue;
        int32_t* oldBlock = BlockAt(h, from);
        int32_t* newBlock = BlockAt(h, to);
        // May be larger than the old size when TakeBlock hands over an unsplit block. So the new
        // size word is kept, the rest is zeroed, and only the old block's own bytes are copied in.
        int32_t newSize = newBlock[0];
        std::memset(newBlock + 1, 0, static_cast<size_t>(newSize - 4));
        std::memcpy(newBlock + 1, oldBlock + 1, static_cast<size_t>(size - 4));
        // Old and new block both count as used until the next sweep frees the old one.
        h.used += newSize;
        h.starts[static_cast<size_t>((to + kBlockHeader) / 4)] = 1;
        h.starts[static_cast<size_t>((from + kBlockHeader) / 4)] = 0;
        // The size and flags words survive so that walks can still step over the block. Everything
        // from the pin count on is overwritten, so code still using the old address reads the fill
        // and not plausible old data.
        std::memset(oldBlock + 2, VMKIT_MOVED_FILL, static_cast<size_t>(size - 8));
        moved.emplace(reinterpret_cast<VmkitObject>(oldBlock + 3), reinterpret_cast<VmkitObject>(newBlock + 3));
    }
    h.movedCount = static_cast<int32_t>(moved.size());
    if (moved.empty())
        return;
    ForwardRoots(moved);
    ForwardHeap(h, moved);
}

}  // namespace

bool CreateHeap(int32_t size)
{
    Heap& h = State().heap;
    // Rounds down to whole words: 1002 becomes 1000, which gives 250 entries in starts, one per
    // word.
    size &= ~3;
    if (size < kMinBlock)
        return false;
    void* memory = Slots().allocStaticMemory(size);
    if (!memory)
        return false;
    h.base = static_cast<uint8_t*>(memory);
    h.size = size;
    h.top = 0;
    h.used = 0;
    h.starts.assign(static_cast<size_t>(size / 4), 0);
    h.freeBlocks.clear();
    return true;
}

// Accepts any address, including null: the range is checked before the table is indexed, and the
// address itself is never read. The first object of the heap lies at offset 12 and so has entry 3.
bool IsObjectStart(const void* address)
{
    Heap& h = State().heap;
    auto* p = static_cast<const uint8_t*>(address);
    if (!h.base || p < h.base + kBlockHeader || p >= h.base + h.top)
        return false;
    size_t offset = static_cast<size_t>(p - h.base);
    return offset % 4 == 0 && h.starts[offset / 4] != 0;
}

// Returns null on every failure and throws nothing; the caller decides whether that becomes a Java
// exception. It never starts a collection, so objects held in C locals survive the call.
VmkitObject AllocateObject(VmkitClassRecord* klass, int32_t bytes)
{
    Heap& h = State().heap;
    if (!h.base || h.gcRunning || bytes < 4 || bytes > h.size)
        return nullptr;
    if (InjectedFailure(h))
        return nullptr;
    // Header plus object, rounded up to whole words: 13 bytes need 25, which becomes 28.
    int32_t need = (kBlockHeader + bytes + 3) & ~3;
    if (need < kMinBlock)
        need = kMinBlock;
    if (h.limit > 0 && h.used + need > h.limit)
        return nullptr;
    int32_t offset = TakeBlock(h, need);
    if (offset < 0)
        return nullptr;
    int32_t* block = BlockAt(h, offset);
    int32_t size = block[0];
    // Clears the whole block after the size word, so fields and elements start as zero or null and
    // the pin count as 0, whatever the memory held before.
    std::memset(block + 1, 0, static_cast<size_t>(size - 4));
    block[1] = kAllocated;
    // Adds the block's real size, not need, because Sweep subtracts that same size word.
    h.used += size;
    h.starts[static_cast<size_t>((offset + kBlockHeader) / 4)] = 1;
    auto* object = reinterpret_cast<VmkitObject>(block + 3);
    object->klass = klass;
    return object;
}

VmkitObject AllocateArray(int32_t kind, int32_t length)
{
    int32_t element = ElementSize(kind);
    // The bound keeps length * element within 32 bits with 64 bytes left for the array header. For
    // 4-byte elements the longest length let through is 536870895.
    if (element == 0 || length < 0 || length > (0x7FFFFFFF - 64) / element)
        return nullptr;
    VmkitObject array = AllocateObject(ArrayClass(kind), VMKIT_ARRAY_DATA_OFFSET + length * element);
    if (array)
        reinterpret_cast<VmkitArrayHeader*>(array)->length = length;
    return array;
}

void CollectGarbage()
{
    Heap& h = State().heap;
    if (!h.base || h.gcRunning)
        return;
    // While this is set AllocateObject returns null and a nested collection returns at once, so
    // the hook cannot change the heap through either.
    h.gcRunning = true;
    ++h.gcCount;
    std::vector<VmkitObject> stack;
    MarkRoots(h, stack);
    Trace(h, stack);
    // The hook runs between marking and sweeping: dead objects are still intact, but what lives is
    // already decided.
    if (h.gcHook)
        h.gcHook(h.gcHookContext);
    Sweep(h);
    // Reset each time, so the count describes the latest collection even if nothing moves.
    h.movedCount = 0;
    if (h.moving)
        MoveObjects(h);
    h.gcRunning = false;
}

}  // namespace kits::vmkit

using namespace kits::vmkit;

namespace {

bool IsHeapByteArray(VmkitObject object)
{
    // Confirms a real object start before klass is read, so a stale or foreign pointer is turned
    // down without being followed.
    if (!object || !IsObjectStart(object))
        return false;
    VmkitClassRecord* k = object->klass;
    return k && k->isArray && k->arrayKind == VMKIT_ARRAY_BYTE;
}

[[noreturn]] void NullObject(const char* operation)
{
    char message[128];
    std::snprintf(message, sizeof message, "%s: null object", operation);
    vmkitFatal(message);
}

}  // namespace

extern "C" {

int32_t vmkitIsGcRunning(void)
{
    return State().heap.gcRunning ? 1 : 0;
}

void vmkitFullGc(void)
{
    CollectGarbage();
}

// Only records the report for vmkitFailedAllocationNotes; the heap itself is not changed.
void vmkitNoteFailedAllocation(int32_t size)
{
    Heap& h = State().heap;
    ++h.failedNotes;
    h.lastFailedSize = size;
}

// Returns the new pin count, or 0 if the object is not a byte array of this heap. Pins nest:
// MoveObjects leaves the array in place until the count is back to 0.
int32_t vmkitPinObject(VmkitObject object)
{
    if (!IsHeapByteArray(object))
        return 0;
    return ++VMKIT_PIN_COUNT(object);
}

// Returns the pins left, or -1 if there were none. 0 means either that the last pin is gone or
// that this is no byte array of the heap.
int32_t vmkitUnpinObject(VmkitObject object)
{
    if (!IsHeapByteArray(object))
        return 0;
    if (VMKIT_PIN_COUNT(object) <= 0)
        return -1;
    return --VMKIT_PIN_COUNT(object);
}

// Stores the pointer, not a copy: each collection reads the block's current slots and used count,
// so the block must stay valid until it is unregistered. Registering it twice leaves one entry.
void vmkitRegisterRoots(VmkitRootBlock* roots)
{
    if (!roots)
        return;
    auto& list = State().roots;
    for (VmkitRootBlock* r : list)
        if (r == roots)
            return;
    list.push_back(roots);
}

void vmkitUnregisterRoots(VmkitRootBlock* roots)
{
    auto& list = State().roots;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == roots) {
            list.erase(it);
            return;
        }
    }
}

// Unlike vmkitNewArray, this throws no exception and does not count towards the collection knob;
// failure is just null.
VmkitObject vmkitNewRawByteArray(int32_t length)
{
    return AllocateArray(VMKIT_ARRAY_BYTE, length);
}

// A real kit may collect whenever a native allocates; the knob makes the
// stand-in do so at a chosen allocation, before anything of it is taken.
static void CollectIfDue()
{
    Heap& h = State().heap;
    // Fires once: with collectNth 2 the first call passes, the second collects, and the counter
    // then stays at 0.
    if (h.collectNth > 0 && --h.collectNth == 0 && !h.gcRunning)
        vmkitFullGc();
}

VmkitObject vmkitNewArray(int32_t kind, int32_t length)
{
    // Comes first, so calls with a bad length or kind count too. Objects the caller needs
    // afterwards must be reachable from a root by now.
    CollectIfDue();
    if (length < 0) {
        vmkitThrowNew("java/lang/NegativeArraySizeException", nullptr);
        return nullptr;
    }
    if (ElementSize(kind) == 0) {
        vmkitThrowNew("java/lang/IllegalArgumentException", "array kind");
        return nullptr;
    }
    // Negative lengths and unknown kinds are dealt with above, so null here means that the memory
    // could not be had, which includes lengths beyond the size bound.
    VmkitObject array = AllocateArray(kind, length);
    if (!array)
        vmkitThrowNew("java/lang/OutOfMemoryError", nullptr);
    return array;
}

// Copies the characters into a new char array and wraps it in a String. Returns null on failure
// without throwing; a null chars is accepted when length is 0.
VmkitObject vmkitNewString(const uint16_t* chars, int32_t length)
{
    if (length < 0 || (length > 0 && !chars))
        return nullptr;
    // Has to precede both allocations: the char array is held only in a local until the string
    // refers to it, so a collection in between would free it.
    CollectIfDue();
    VmkitClassRecord* stringClass = FindClass("java/lang/String");
    VmkitObject value = AllocateArray(VMKIT_ARRAY_CHAR, length);
    if (!value || !stringClass)
        return nullptr;
    if (length > 0)
        std::memcpy(reinterpret_cast<uint8_t*>(value) + VMKIT_ARRAY_DATA_OFFSET, chars,
                    static_cast<size_t>(length) * 2);
    VmkitObject string = AllocateObject(stringClass, stringClass->instanceSize);
    if (!string)
        return nullptr;
    auto* s = reinterpret_cast<VmkitStringObject*>(string);
    s->value = reinterpret_cast<VmkitArrayHeader*>(value);
    s->offset = 0;
    s->count = length;
    return string;
}

int32_t vmkitGetStringLength(VmkitObject string)
{
    if (!string) {
        vmkitThrowNew("java/lang/NullPointerException", nullptr);
        return 0;
    }
    return reinterpret_cast<VmkitStringObject*>(string)->count;
}

void vmkitGetStringRegion(VmkitObject string, int32_t offset, int32_t count, uint16_t* buffer)
{
    if (!string) {
        vmkitThrowNew("java/lang/NullPointerException", nullptr);
        return;
    }
    auto* s = reinterpret_cast<VmkitStringObject*>(string);
    // Comparing with s->count - offset avoids overflow in offset + count. For a string of 5,
    // offset 3 with count 3 throws as 3 > 2, while offset 5 with count 0 passes and copies
    // nothing.
    if (offset < 0 || count < 0 || offset > s->count || count > s->count - offset || !s->value) {
        vmkitThrowNew("java/lang/StringIndexOutOfBoundsException", nullptr);
        return;
    }
    if (count == 0)
        return;
    if (!buffer)
        NullObject("vmkitGetStringRegion");
    // A string may begin inside its char array, so its own offset is added first. With s->offset 4
    // and offset 2, copying starts 12 bytes into the data.
    const uint8_t* chars = reinterpret_cast<const uint8_t*>(s->value) + VMKIT_ARRAY_DATA_OFFSET +
                           static_cast<size_t>(s->offset + offset) * 2;
    std::memcpy(buffer, chars, static_cast<size_t>(count) * 2);
}

void vmkitSetObjectField(VmkitObject object, int32_t fieldId, VmkitObject value)
{
    if (!object) {
        vmkitThrowNew("java/lang/NullPointerException", nullptr);
        return;
    }
    VmkitClassRecord* k = object->klass;
    // Word 0 of an object is its class pointer, so field n occupies word n + 1 and ends at (n + 2)
    // * 4. With an instance size of 12, fields 0 and 1 fit, while field 2 would end at 16 and is
    // fatal.
    if (fieldId < 0 || (k && !k->isArray && (fieldId + 2) * 4 > k->instanceSize))
        vmkitFatal("vmkitSetObjectField: field id outside the object");
    reinterpret_cast<VmkitObject*>(object)[fieldId + 1] = value;
}

// Counts whole blocks, with headers and rounding, so it exceeds the sum of the object sizes.
int32_t vmkitHeapUsed(void)
{
    return State().heap.used;
}

int32_t vmkitHeapSize(void)
{
    return State().heap.size;
}

// Zero or less removes the limit. Lowering it below the current use frees nothing; new allocations
// fail until a collection brings the use down.
void vmkitSetHeapLimit(int32_t limit)
{
    State().heap.limit = limit > 0 ? limit : 0;
}

// Counts from the next allocation that reaches InjectedFailure. An nth of zero or less switches
// the knob off, and a count below 1 is taken as 1.
void vmkitFailAllocations(int32_t nth, int32_t count)
{
    Heap& h = State().heap;
    h.failNth = nth > 0 ? nth : 0;
    h.failCount = nth > 0 ? (count > 0 ? count : 1) : 0;
}

void vmkitCollectBeforeAllocation(int32_t nth)
{
    State().heap.collectNth = nth > 0 ? nth : 0;
}

int32_t vmkitGcCount(void)
{
    return State().heap.gcCount;
}

int32_t vmkitFailedAllocationNotes(int32_t* lastSize)
{
    if (lastSize)
        *lastSize = State().heap.lastFailedSize;
    return State().heap.failedNotes;
}

void vmkitSetGcHook(void (*hook)(void* context), void* context)
{
    State().heap.gcHook = hook;
    State().heap.gcHookContext = context;
}

void vmkitSetMovingCollections(int32_t on)
{
    // Any nonzero value other than VMKIT_MOVE_OBJECTS selects arrays only.
    State().heap.moving = on == VMKIT_MOVE_OBJECTS ? VMKIT_MOVE_OBJECTS : on ? VMKIT_MOVE_ARRAYS : 0;
}

// Covers the latest collection, and includes plain objects when those move too.
int32_t vmkitMovedArrayCount(void)
{
    return State().heap.movedCount;
}

// Tells whether an object starts at this address now, not whether it is reachable: garbage still
// gives 1 until a collection sweeps it, and the old address of a moved object gives 0.
int32_t vmkitIsLiveObject(VmkitObject object)
{
    return IsObjectStart(object) ? 1 : 0;
}

}  // extern "C"
