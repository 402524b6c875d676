/*
 * Serves named, read-only streams from a fixed set of slots, each backed by memory or by a reader
 * callback. A stream is registered by name, then opened for a handle, which is the address of a
 * slot; further opens of the same name take extra slots with their own positions. Small reads from
 * a callback pass through one cache shared by all streams, so alternating between streams discards
 * its contents. The mxResource functions wrap the same streams with simpler failure values.
 */
#include "mx_mem_stream.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int kCacheSize = 1024;
// Reads below this size go through the cache; larger ones straight to the reader.
constexpr int kCachedReadLimit = 512;
// A reader that keeps delivering nothing is given up on after this many tries.
constexpr int kMaxEmptyReads = 10240;
// One less than the name field, which leaves room for the terminator.
constexpr int kNameMax = 31;

// A slot in use is either a registration, which may itself be open, or a copy made for a further
// open. Both carry the same name.
struct mxMemStream {
    char name[32];  // empty: free slot
    int32_t open;
    const unsigned char* address;  // null when the reader serves the stream
    mxMemStreamReader reader;
    int32_t length;
    int32_t position;
};
DEVICE_LAYOUT_ASSERT(sizeof(mxMemStream) == 52);

struct ReadCache {
    mxMemStream* owner;
    int32_t start;  // stream position of buffer[0], -1 when empty
    int32_t valid;  // bytes of buffer that hold stream data
    unsigned char buffer[kCacheSize];
};

struct StreamState {
    mxMemStream slots[kMxMemStreamSlots];
    ReadCache cache;
};

MX_VMBSS(StreamState, g_streams);

bool IsFree(const mxMemStream& slot)
{
    return slot.name[0] == '\0';
}

// The first slot of that name, or null.
mxMemStream* FindByName(const char* name)
{
    for (mxMemStream& slot : g_streams.slots) {
        if (!IsFree(slot) && std::strncmp(slot.name, name, sizeof slot.name) == 0)
            return &slot;
    }
    return nullptr;
}

mxMemStream* FindFree()
{
    for (mxMemStream& slot : g_streams.slots) {
        if (IsFree(slot))
            return &slot;
    }
    return nullptr;
}

// Handles come back from the kit as plain addresses; only a slot of ours
// that holds a stream is taken as one.
mxMemStream* AsStream(void* handle)
{
    // Compares addresses without reading through the handle, so a foreign pointer is rejected
    // without being dereferenced.
    for (mxMemStream& slot : g_streams.slots) {
        if (&slot == handle)
            return IsFree(slot) ? nullptr : &slot;
    }
    return nullptr;
}

void ForgetCacheOf(const mxMemStream* stream)
{
    if (g_streams.cache.owner == stream)
        g_streams.cache.owner = nullptr;
}

// The cache knows its owner by slot address alone. Without forgetting it first, a new stream
// placed in this slot would be served the old stream's bytes.
void ClearSlot(mxMemStream* slot)
{
    ForgetCacheOf(slot);
    std::memset(slot, 0, sizeof *slot);
}

// One call of the stream's reader, its answer kept within what was asked.
int CallReader(mxMemStream* stream, void* destination, int offset, int size)
{
    int got = stream->reader(destination, offset, size);
    return got > size ? size : got;
}

// Makes the cache hold the byte at position. The window prefers the last
// 1,024 bytes of the stream, where a JAR keeps its central directory.
// Returns false when the reader failed.
bool Refill(mxMemStream* stream, int position)
{
    ReadCache& cache = g_streams.cache;
    // With a length of 5000 the tail starts at 3976. Position 4500 loads 3976 to 4999, so reads
    // moving backwards through the tail hit the cache too; position 100 loads 100 to 1123. A
    // stream of up to 1,024 bytes is loaded whole.
    int tailStart = stream->length > kCacheSize ? stream->length - kCacheSize : 0;
    int start = position >= tailStart ? tailStart : position;
    int want = stream->length - start < kCacheSize ? stream->length - start : kCacheSize;
    int got = CallReader(stream, cache.buffer, start, want);
    // The buffer may already be overwritten, so the cache is marked empty before the result is
    // judged; a failed read must not leave the old range looking valid.
    cache.start = -1;
    cache.valid = 0;
    if (got < 0)
        return false;
    cache.start = start;
    cache.valid = got;
    if (start + got > position)
        return true;
    // The reader stopped short of the position: read from the position itself.
    want = stream->length - position < kCacheSize ? stream->length - position : kCacheSize;
    got = CallReader(stream, cache.buffer, position, want);
    cache.start = -1;
    cache.valid = 0;
    if (got < 0)
        return false;
    cache.start = position;
    cache.valid = got;
    // True even when the reader gave nothing; the cache is then empty and the caller counts the
    // try.
    return true;
}

// Returns the bytes delivered, which can be fewer than asked: a reader failure part way ends the
// loop and keeps what was already copied.
int ReadThroughCache(mxMemStream* stream, unsigned char* destination, int position, int count)
{
    ReadCache& cache = g_streams.cache;
    if (cache.owner != stream) {
        cache.owner = stream;
        cache.start = -1;
        cache.valid = 0;
    }
    int left = stream->length - position;
    if (left <= 0)
        return -1;
    if (count > left)
        count = left;
    if (count < 1)
        return 0;

    int served = 0;
    int emptyReads = 0;
    while (served < count) {
        int remaining = count - served;
        int at = position + served;
        int got;
        // Decided afresh on each round. If 700 bytes are wanted and the reader delivers 300
        // directly, the remaining 400 are below the limit and come through the cache.
        if (remaining < kCachedReadLimit) {
            bool cached = cache.start >= 0 && at >= cache.start && at < cache.start + cache.valid;
            if (!cached && !Refill(stream, at))
                break;
            int available = cache.start >= 0 ? cache.start + cache.valid - at : 0;
            if (at < cache.start)
                available = 0;
            got = available < remaining ? available : remaining;
            if (got > 0)
                std::memcpy(destination + served, cache.buffer + (at - cache.start), got);
        } else {
            got = CallReader(stream, destination + served, at, remaining);
            if (got < 0)
                break;
        }
        if (got == 0) {
            if (++emptyReads >= kMaxEmptyReads)
                break;
            continue;
        }
        // Only consecutive empty reads count towards the limit.
        emptyReads = 0;
        served += got;
    }
    return served;
}

}  // namespace

// Returns the slot number counted from 1, which mxMemStream_unregister accepts in place of a name.
// The memory is not copied and must stay valid while the stream is in use. A non-null address
// takes precedence over the reader, and a negative length is stored as 0.
int mxMemStream_register(const char* name, const void* address, mxMemStreamReader reader, int length)
{
    if (!name || name[0] == '\0')
        return -2;
    char stored[kNameMax + 1] = {};
    // Cut before the duplicate check, so two names that share their first 31 characters count as
    // the same and the second gets -3.
    std::strncpy(stored, name, kNameMax);
    if (FindByName(stored))
        return -3;
    mxMemStream* slot = FindFree();
    if (!slot)
        return -4;
    std::memset(slot, 0, sizeof *slot);
    std::memcpy(slot->name, stored, sizeof stored);
    slot->address = static_cast<const unsigned char*>(address);
    slot->reader = address ? nullptr : reader;
    slot->length = length < 0 ? 0 : length;
    if (!address && !reader)
        return -1;
    return static_cast<int>(slot - g_streams.slots) + 1;
}

// A name clears its copies as well as the registration; a slot number, used when the name is null,
// clears that slot alone. Handles to a cleared slot are refused while it stays free.
void mxMemStream_unregister(const char* name, int slot)
{
    if (!name) {
        if (slot >= 1 && slot <= kMxMemStreamSlots)
            ClearSlot(&g_streams.slots[slot - 1]);
        return;
    }
    for (mxMemStream& each : g_streams.slots) {
        if (!IsFree(each) && std::strncmp(each.name, name, sizeof each.name) == 0)
            ClearSlot(&each);
    }
}

void* mxMemStream_open(const char* name)
{
    if (!name || name[0] == '\0')
        return kMxMemStreamInvalid;
    mxMemStream* registered = FindByName(name);
    if (!registered)
        return kMxMemStreamInvalid;
    // The first open uses the registered slot itself. Each further one needs a free slot, so
    // simultaneous opens and registrations compete for the same supply.
    if (!registered->open) {
        registered->open = 1;
        registered->position = 0;
        return registered;
    }
    mxMemStream* copy = FindFree();
    if (!copy)
        return kMxMemStreamInvalid;
    *copy = *registered;
    copy->position = 0;
    return copy;
}

int mxMemStream_close(void* handle)
{
    mxMemStream* stream = AsStream(handle);
    if (!stream)
        return -1;
    mxMemStream* registered = FindByName(stream->name);
    if (!registered)
        return -1;
    ForgetCacheOf(stream);
    // The registration survives its close and can be opened again, while a copy gives its slot
    // back.
    if (stream == registered) {
        stream->open = 0;
        stream->position = 0;
    } else {
        ClearSlot(stream);
    }
    return 0;
}

// Whence 0, 1 and 2 count from the start, the current position and the end. The end itself is a
// valid target, although a read there returns -1. A refused seek leaves the position alone.
int mxMemStream_seek(void* handle, int offset, int whence)
{
    mxMemStream* stream = AsStream(handle);
    if (!stream || !stream->open)
        return -1;
    int64_t base;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = stream->position; break;
    case 2: base = stream->length; break;
    default: return -1;
    }
    // Added in 64 bits, so a large offset cannot wrap into the valid range.
    int64_t target = base + offset;
    if (target < 0 || target > stream->length)
        return -1;
    stream->position = static_cast<int32_t>(target);
    return 0;
}

int mxMemStream_tell(void* handle)
{
    mxMemStream* stream = AsStream(handle);
    if (!stream)
        return -1;
    return stream->position;
}

// Returns bytes, not elements: 10 elements of 4 bytes with 25 bytes left give up to 25. At the end
// of the stream, or for a request of zero bytes, the answer is -1.
int mxMemStream_read(void* buffer, int elementSize, int elementCount, void* handle)
{
    mxMemStream* stream = AsStream(handle);
    int64_t requested = static_cast<int64_t>(elementSize) * elementCount;
    if (requested < 0 || !buffer || !stream || !stream->open)
        return -1;
    int64_t left = static_cast<int64_t>(stream->length) - stream->position;
    // Limited to what is left before narrowing, so the 64-bit product fits an int.
    int count = static_cast<int>(requested < left ? requested : left);
    if (count < 1)
        return -1;
    int result;
    if (stream->address) {
        std::memcpy(buffer, stream->address + stream->position, count);
        result = count;
    } else if (stream->reader) {
        result = ReadThroughCache(stream, static_cast<unsigned char*>(buffer), stream->position, count);
    } else {
        return -1;
    }
    if (result >= 1)
        stream->position += result;
    return result;
}

// Works by name and needs no open handle; the mode is the same for every stream.
int mxMemStream_stat(const char* name, mxMemStreamStat* out)
{
    if (!name || !out)
        return -1;
    mxMemStream* registered = FindByName(name);
    if (!registered)
        return -1;
    out->mode = 0x8100;
    out->size = registered->length;
    return 0;
}

void* mxResource_open(const char* name)
{
    void* stream = mxMemStream_open(name);
    return stream == kMxMemStreamInvalid ? nullptr : stream;
}

// Failure and end of stream both become 0, so callers cannot tell them apart.
int mxResource_read(void* handle, void* buffer, int elementSize, int elementCount)
{
    int result = mxMemStream_read(buffer, elementSize, elementCount, handle);
    return result < 0 ? 0 : result;
}

int mxResource_exists(const char* name)
{
    return name && name[0] != '\0' && FindByName(name) ? 1 : 0;
}

int mxResource_seek(void* handle, int offset, int whence)
{
    return mxMemStream_seek(handle, offset, whence);
}

// Finds the size by seeking to the end, then restores the position: at 40 in a stream of 5000 it
// returns 5000 and leaves the position at 40. The stream must be open, or the seek fails and -1 is
// returned.
int mxResource_getSize(void* handle)
{
    int position = mxMemStream_tell(handle);
    if (position < 0 || mxMemStream_seek(handle, 0, 2) != 0)
        return -1;
    int size = mxMemStream_tell(handle);
    mxMemStream_seek(handle, position, 0);
    return size;
}
