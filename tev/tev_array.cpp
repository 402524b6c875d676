/*
 * Keeps a counted run of 32-bit words in two blocks: a small tagged record and a data block that
 * it names by handle. Element accesses lock the record, copy out what they need, unlock it and
 * then lock the data. Growth can therefore replace the data block while the array's own handle
 * stays the same. Insertion does the growing, and append goes through it. Elements are plain
 * values here: a handle stored as an element is not freed with the array.
 */
#include "tev_array.h"

#include <cstring>

namespace {

constexpr int32_t kCapacity = 4;
constexpr int32_t kCount = 8;
constexpr int32_t kData = 12;
constexpr int32_t kRecordSize = 16;
constexpr int32_t kInitialCapacity = 8;
// Keeps a block's byte size within int32_t: a capacity above 0x0FFFFFFF is not doubled, so grown *
// 4 is at most 0x7FFFFFF8.
constexpr int32_t kMaxCapacity = 0x1FFFFFFF;

uint8_t* Lock(TevHandle array)
{
    return TevRecord_lockTagged(array, 0, TEV_TAG_ARRY);
}

}  // namespace

TevHandle TevArray_new()
{
    TevHandle array = TevMem_allocHandle(kRecordSize);
    if (array == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    TevHandle data = TevMem_allocHandle(kInitialCapacity * 4);
    if (data == TEV_NO_HANDLE) {
        TevMem_freeHandle(array);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(array));
    TevSetWordAt(record, 0, TEV_TAG_ARRY);
    TevSetWordAt(record, kCapacity, kInitialCapacity);
    TevSetWordAt(record, kCount, 0);
    TevSetWordAt(record, kData, data);
    TevMem_unlockHandle(array);
    return array;
}

void TevArray_free(TevHandle array)
{
    uint8_t* record = Lock(array);
    TevHandle data = TevWordAt(record, kData);
    // The tag is wiped before the memory goes back, so the freed record no longer carries the mark
    // of an array.
    TevSetWordAt(record, 0, 0);
    TevMem_unlockHandle(array);
    TevMem_freeHandle(data);
    TevMem_freeHandle(array);
}

int32_t TevArray_getCount(TevHandle array)
{
    return static_cast<int32_t>(TevRecord_getWord(array, 0, TEV_TAG_ARRY, kCount));
}

uint32_t TevArray_get(TevHandle array, int32_t index)
{
    uint8_t* record = Lock(array);
    int32_t count = TevIntAt(record, kCount);
    TevHandle data = TevWordAt(record, kData);
    TevMem_unlockHandle(array);
    if (index < 0 || index >= count)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    auto* elements = static_cast<uint32_t*>(TevMem_lockHandle(data));
    uint32_t element = elements[index];
    TevMem_unlockHandle(data);
    return element;
}

int32_t TevArray_insert(TevHandle array, uint32_t element, int32_t index)
{
    uint8_t* record = Lock(array);
    int32_t capacity = TevIntAt(record, kCapacity);
    int32_t count = TevIntAt(record, kCount);
    TevHandle data = TevWordAt(record, kData);
    TevMem_unlockHandle(array);
    if (index < 0 || index > count)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // True when the block is full: the ninth element turns capacity 8 into 16, a 64-byte block
    // into which 32 bytes are copied.
    if (count + 1 > capacity) {
        if (capacity > kMaxCapacity / 2)
            return -1;
        int32_t grown = capacity * 2;
        // The record is unlocked while the platform allocates: its memory may
        // move then.
        TevHandle block = TevMem_allocHandle(grown * 4);
        if (block == TEV_NO_HANDLE)
            return -1;
        void* to = TevMem_lockHandle(block);
        const void* from = TevMem_lockHandle(data);
        std::memcpy(to, from, static_cast<size_t>(count) * 4);
        TevMem_unlockHandle(data);
        TevMem_unlockHandle(block);
        TevMem_freeHandle(data);
        data = block;
        // Capacity and data handle are stored together, so the record does not pair the new
        // capacity with the old block.
        TevRecord_setWordPair(array, 0, TEV_TAG_ARRY, kCapacity, static_cast<uint32_t>(grown), kData, data);
    }
    auto* elements = static_cast<uint32_t*>(TevMem_lockHandle(data));
    // Opens a gap; the ranges overlap, hence memmove. With count 5 and index 2, elements 2 to 4
    // move to 3 to 5; at index == count nothing moves.
    std::memmove(elements + index + 1, elements + index, static_cast<size_t>(count - index) * 4);
    elements[index] = element;
    TevMem_unlockHandle(data);
    TevRecord_setWord(array, 0, TEV_TAG_ARRY, kCount, static_cast<uint32_t>(count + 1));
    return 0;
}

int32_t TevArray_append(TevHandle array, uint32_t element)
{
    return TevArray_insert(array, element, TevArray_getCount(array));
}

void TevArray_removeAt(TevHandle array, int32_t index)
{
    uint8_t* record = Lock(array);
    int32_t count = TevIntAt(record, kCount);
    TevHandle data = TevWordAt(record, kData);
    TevMem_unlockHandle(array);
    if (index < 0 || index >= count)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    auto* elements = static_cast<uint32_t*>(TevMem_lockHandle(data));
    // Closes the gap: with count 5 and index 1, elements 2 to 4 move to 1 to 3. Removing the last
    // element moves 0 bytes.
    std::memmove(elements + index, elements + index + 1, static_cast<size_t>(count - index - 1) * 4);
    TevMem_unlockHandle(data);
    TevRecord_setWord(array, 0, TEV_TAG_ARRY, kCount, static_cast<uint32_t>(count - 1));
}

void TevArray_clear(TevHandle array)
{
    TevRecord_setWord(array, 0, TEV_TAG_ARRY, kCount, 0);
}
