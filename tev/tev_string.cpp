/*
 * Keeps UTF-16 text in relocatable memory records reached through handles, and edits the buffer
 * kind in place. Plain strings and buffers come from one allocator, which gives buffers a second
 * tag that the edit functions demand. Functions lock the record with a tag check, work on its
 * header words and units, and give the lock back before they raise an error. The lock count in the
 * header joins reading and changing: while it is not 0 one memory lock stays held, and edits and
 * freeing are refused.
 */
#include "tev_string.h"

#include <cstring>

namespace {

// Header words (byte offsets from the record start).
constexpr int32_t kBufferTag = 4;
constexpr int32_t kLockCount = 8;
constexpr int32_t kLength = 12;
constexpr int32_t kCapacity = 16;

uint16_t* CharsOf(uint8_t* record)
{
    return reinterpret_cast<uint16_t*>(record + TEV_STRING_HEADER);
}

// A record for capacity units, or TEV_NO_HANDLE.
TevHandle NewRecord(int32_t capacity, uint32_t bufferTag, const uint16_t* chars, int32_t length)
{
    // Ten extra units make the 20 header bytes. The largest length, 0x3FFFFFF5, gives 0x7FFFFFFE
    // bytes, which still fits an int32_t.
    TevHandle handle = TevMem_allocHandle((capacity + 10) * 2);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    TevSetWordAt(record, 0, TEV_TAG_STR);
    TevSetWordAt(record, kBufferTag, bufferTag);
    TevSetWordAt(record, kLockCount, 0);
    TevSetWordAt(record, kLength, static_cast<uint32_t>(length));
    TevSetWordAt(record, kCapacity, static_cast<uint32_t>(capacity));
    // A new buffer comes here with null characters and length 0, so the copy must be skipped.
    if (length > 0)
        std::memcpy(CharsOf(record), chars, static_cast<size_t>(length) * 2);
    TevMem_unlockHandle(handle);
    return handle;
}

// Locks a buffer for an edit: raises error 5 (unlocked again) while its
// characters are locked.
uint8_t* LockBufferForEdit(TevHandle buffer)
{
    // The section tag turns a plain string away, since its second tag is 0.
    uint8_t* record = TevRecord_lockTagged(buffer, TEV_SECTION_STRB, TEV_TAG_STRB);
    if (TevIntAt(record, kLockCount) != 0) {
        TevMem_unlockHandle(buffer);
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    }
    return record;
}

// The raise does not come back, so the memory lock has to be given up first or the record would
// stay locked.
[[noreturn]] void RaiseUnlocked(TevHandle handle, int32_t code)
{
    TevMem_unlockHandle(handle);
    TevError_raise(code);
}

}  // namespace

TevHandle TevString_new(const uint16_t* chars, int32_t count)
{
    if (count < 0 || count > TEV_STRING_MAX_LENGTH || (!chars && count > 0))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return NewRecord(count, 0, chars, count);
}

TevHandle TevStringBuffer_new(int32_t capacity)
{
    if (capacity < 0 || capacity > TEV_STRING_MAX_LENGTH)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    return NewRecord(capacity, TEV_TAG_STRB, nullptr, 0);
}

void TevString_free(TevHandle string)
{
    uint8_t* record = TevRecord_lockTagged(string, 0, TEV_TAG_STR);
    if (TevIntAt(record, kLockCount) > 0)
        RaiseUnlocked(string, TEV_ERROR_ILLEGAL_STATE);
    // The tag goes while the record is still locked, so the released memory no longer passes as a
    // string.
    TevSetWordAt(record, 0, 0);
    TevMem_unlockHandle(string);
    TevMem_freeHandle(string);
}

int32_t TevString_getLength(TevHandle string)
{
    return static_cast<int32_t>(TevRecord_getWord(string, 0, TEV_TAG_STR, kLength));
}

int32_t TevStringBuffer_getCapacity(TevHandle buffer)
{
    return static_cast<int32_t>(TevRecord_getWord(buffer, TEV_SECTION_STRB, TEV_TAG_STRB, kCapacity));
}

uint16_t* TevString_lockChars(TevHandle string)
{
    uint8_t* record = TevRecord_lockTagged(string, 0, TEV_TAG_STR);
    int32_t count = TevIntAt(record, kLockCount);
    // One more lock would turn -1 into 0, the mark of an unlocked string.
    if (count == -1)
        RaiseUnlocked(string, TEV_ERROR_LOCK);
    // The first lock stays held for every nested reader; the address stays
    // valid while it is.
    if (count > 0)
        TevMem_unlockHandle(string);
    TevSetWordAt(record, kLockCount, static_cast<uint32_t>(count + 1));
    return CharsOf(record);
}

// Gives back the lock taken by this call and, for the last reader, also the one kept since the
// first TevString_lockChars. A count of 2 becomes 1 with one release; a count of 1 becomes 0 with
// two.
void TevString_unlockChars(TevHandle string)
{
    uint8_t* record = TevRecord_lockTagged(string, 0, TEV_TAG_STR);
    int32_t count = TevIntAt(record, kLockCount);
    if (count == 0)
        RaiseUnlocked(string, TEV_ERROR_ILLEGAL_STATE);
    TevSetWordAt(record, kLockCount, static_cast<uint32_t>(count - 1));
    if (count == 1)
        TevMem_unlockHandle(string);
    TevMem_unlockHandle(string);
}

void TevStringBuffer_setChars(TevHandle buffer, const uint16_t* chars, int32_t count)
{
    if (count < 0 || (!chars && count > 0))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    uint8_t* record = LockBufferForEdit(buffer);
    if (count > TevIntAt(record, kCapacity))
        RaiseUnlocked(buffer, TEV_ERROR_ILLEGAL_ARGUMENT);
    if (count > 0)
        std::memcpy(CharsOf(record), chars, static_cast<size_t>(count) * 2);
    TevSetWordAt(record, kLength, static_cast<uint32_t>(count));
    TevMem_unlockHandle(buffer);
}

void TevStringBuffer_insertChars(TevHandle buffer, const uint16_t* chars, int32_t count, int32_t position)
{
    if (count < 0 || (!chars && count > 0))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    uint8_t* record = LockBufferForEdit(buffer);
    int32_t length = TevIntAt(record, kLength);
    // Summed in 64 bits, because length plus count can pass INT32_MAX before the capacity check
    // refuses it.
    int64_t newLength = static_cast<int64_t>(length) + count;
    if (newLength > TevIntAt(record, kCapacity) || position < 0 || position > length)
        RaiseUnlocked(buffer, TEV_ERROR_ILLEGAL_ARGUMENT);
    if (chars && count > 0) {
        uint16_t* text = CharsOf(record);
        // The tail moves first, or the new units would overwrite it. With length 4, position 2 and
        // count 2, units 2 and 3 go to 4 and 5. The ranges may overlap, hence memmove.
        std::memmove(text + position + count, text + position, static_cast<size_t>(length - position) * 2);
        std::memcpy(text + position, chars, static_cast<size_t>(count) * 2);
        TevSetWordAt(record, kLength, static_cast<uint32_t>(newLength));
    }
    TevMem_unlockHandle(buffer);
}

void TevStringBuffer_deleteChars(TevHandle buffer, int32_t start, int32_t count)
{
    // The last test keeps start + count below from overflowing.
    if (count < 0 || start < 0 || start > INT32_MAX - count)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    uint8_t* record = LockBufferForEdit(buffer);
    int32_t length = TevIntAt(record, kLength);
    if (start > length || start + count > length)
        RaiseUnlocked(buffer, TEV_ERROR_ILLEGAL_ARGUMENT);
    uint16_t* text = CharsOf(record);
    // With length 6, start 1 and count 2, the three units from index 3 move to index 1 and the
    // length becomes 4.
    std::memmove(text + start, text + start + count, static_cast<size_t>(length - start - count) * 2);
    TevSetWordAt(record, kLength, static_cast<uint32_t>(length - count));
    TevMem_unlockHandle(buffer);
}
