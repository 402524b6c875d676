/*
 * Wraps the platform's hook table for memory and errors, and builds the checked record accessors
 * on top. A field access locks the handle, compares the section tag, reads or writes at an offset
 * from the record start, and unlocks again. Bad handles, failed locks and wrong tags end in
 * TevError_raise, which does not return, so callers need no error path for them. Failed
 * allocations, by contrast, are passed back as values the caller has to test.
 */
#include "tev_mem.h"

#include "tev_hooks.h"

#include <cstdlib>

namespace {

// Catches only the two reserved values; any other number goes on to the platform hook.
bool IllegalHandle(TevHandle handle)
{
    return handle == 0 || handle == TEV_NO_HANDLE;
}

}  // namespace

void TevError_raise(int32_t code)
{
    TevToolkit_getHooks()->errorReport(code);
    // Hook 0 ends the run or unwinds; a port whose hook came back would let
    // the toolkit go on with the null or zero of the failed operation.
    std::abort();
}

void TevError_checkFlag(int32_t value)
{
    if (value != 0 && value != 1)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
}

void* TevMem_allocPointer(int32_t size)
{
    // A negative size never reaches the hook; zero does.
    if (size < 0)
        return nullptr;
    return TevToolkit_getHooks()->allocPointer(size);
}

void TevMem_freePointer(void* pointer)
{
    // Unlike free(), a null pointer here is an error and not a no-op.
    if (!pointer)
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    TevToolkit_getHooks()->freePointer(pointer);
}

TevHandle TevMem_allocHandle(int32_t size)
{
    // No check on the result: TEV_NO_HANDLE passes straight to the caller, who must test it before
    // locking.
    return TevToolkit_getHooks()->allocHandle(size);
}

void TevMem_freeHandle(TevHandle handle)
{
    if (IllegalHandle(handle))
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    TevToolkit_getHooks()->freeHandle(handle);
}

void* TevMem_lockHandle(TevHandle handle)
{
    if (IllegalHandle(handle))
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    void* address = TevToolkit_getHooks()->lockHandle(handle);
    if (!address)
        TevError_raise(TEV_ERROR_LOCK);
    return address;
}

void TevMem_unlockHandle(TevHandle handle)
{
    if (IllegalHandle(handle))
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    TevToolkit_getHooks()->unlockHandle(handle);
}

uint8_t* TevRecord_lockTagged(TevHandle handle, int32_t sectionOffset, uint32_t tag)
{
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    if (TevWordAt(record, sectionOffset) != tag) {
        // Unlocking has to come first, because the raise does not return and the handle would
        // otherwise stay locked.
        TevMem_unlockHandle(handle);
        TevError_raise(TEV_ERROR_ILLEGAL_HANDLE);
    }
    return record;
}

uint32_t TevRecord_getU8(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset)
{
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    uint32_t value = record[fieldOffset];
    TevMem_unlockHandle(handle);
    return value;
}

uint32_t TevRecord_getU16(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset)
{
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    // Zero-extends, so a stored 0xFFFF reads as 65535 and not as -1.
    uint32_t value = *reinterpret_cast<const uint16_t*>(record + fieldOffset);
    TevMem_unlockHandle(handle);
    return value;
}

uint32_t TevRecord_getWord(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset)
{
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    // The field offset counts from the record start, not from the section: with LTBX at 172, its
    // second word is read with offset 176, not 4.
    uint32_t value = TevWordAt(record, fieldOffset);
    TevMem_unlockHandle(handle);
    return value;
}

void TevRecord_setU8(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, uint32_t value)
{
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    // Keeps the low byte only, so 0x1FF is stored as 0xFF.
    record[fieldOffset] = static_cast<uint8_t>(value);
    TevMem_unlockHandle(handle);
}

void TevRecord_setWord(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, uint32_t value)
{
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    TevSetWordAt(record, fieldOffset, value);
    TevMem_unlockHandle(handle);
}

void TevRecord_setFlag(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, int32_t value)
{
    // Checked before the lock is taken, so a raise for a value such as 2 leaves no handle locked.
    TevError_checkFlag(value);
    TevRecord_setWord(handle, sectionOffset, tag, fieldOffset, static_cast<uint32_t>(value));
}

void TevRecord_setWordPair(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset1,
                           uint32_t value1, int32_t fieldOffset2, uint32_t value2)
{
    // One lock and one tag check cover both words, so a wrong tag leaves both untouched.
    uint8_t* record = TevRecord_lockTagged(handle, sectionOffset, tag);
    TevSetWordAt(record, fieldOffset1, value1);
    TevSetWordAt(record, fieldOffset2, value2);
    TevMem_unlockHandle(handle);
}
