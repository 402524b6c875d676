// Memory of the Tev toolkit: relocatable handles and plain blocks from the
// platform hook table, the four-letter type tags that open every record
// section, the tag-checked field accessors, and the toolkit's numbered
// errors.
//
// A handle's memory may move whenever it is not locked: an address obtained
// by a lock is used only until the matching unlock and is never kept. Every
// record section starts with its tag, and every access names the section
// (offset and tag) it expects; field offsets are measured from the record
// start. A misuse raises a numbered error through hook 0, which does not
// return.
//
// VM execution thread only (or a caller that serialises with it).
#pragma once

#include <cstdint>
#include <windef.h>

DEVICE_LAYOUT_ASSERT(sizeof(void*) == 4, "toolkit records keep addresses in 32-bit words");

// A relocatable object of the toolkit. 0 and TEV_NO_HANDLE are never valid.
typedef uint32_t TevHandle;
constexpr TevHandle TEV_NO_HANDLE = 0xFFFFFFFFu;

// The tag of a section: its four letters, the first in the most significant
// byte, stored as a plain little-endian word.
constexpr uint32_t TevTag(const char (&letters)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3]));
}

enum : uint32_t {
    TEV_TAG_COMP = TevTag("COMP"),
    TEV_TAG_SCBR = TevTag("SCBR"),
    TEV_TAG_TXIN = TevTag("TXIN"),
    TEV_TAG_TXTB = TevTag("TXTB"),
    TEV_TAG_DFIE = TevTag("DFIE"),
    TEV_TAG_CTNR = TevTag("CTNR"),
    TEV_TAG_ALRT = TevTag("ALRT"),
    TEV_TAG_LIST = TevTag("LIST"),
    TEV_TAG_LTBX = TevTag("LTBX"),
    TEV_TAG_PULS = TevTag("PULS"),
    TEV_TAG_RDBT = TevTag("RDBT"),
    TEV_TAG_IMPL = TevTag("IMPL"),
    TEV_TAG_CKBX = TevTag("CKBX"),
    TEV_TAG_CMMN = TevTag("CMMN"),
    TEV_TAG_POPN = TevTag("POPN"),
    TEV_TAG_LTIM = TevTag("LTIM"),
    TEV_TAG_TTL = TevTag("TTL$"),
    TEV_TAG_LBL = TevTag("LBL$"),
    TEV_TAG_BTN = TevTag("BTN$"),
    TEV_TAG_GGE = TevTag("GGE$"),
    TEV_TAG_TKR = TevTag("TKR$"),
    TEV_TAG_CONF = TevTag("CONF"),
    TEV_TAG_STR = TevTag("STR$"),
    TEV_TAG_STRB = TevTag("STRB"),
    TEV_TAG_LBMG = TevTag("LBMG"),
    TEV_TAG_ARRY = TevTag("ARRY"),
};
static_assert(TEV_TAG_COMP == 0x434F4D50u);

// Section offsets of the component chains.
enum : int32_t {
    TEV_SECTION_COMP = 0,
    TEV_SECTION_BASE = 140,  // the first subclass section
    TEV_SECTION_STRB = 4,
};

// The toolkit's error codes, raised through hook 0.
enum TevErrorCode : int32_t {
    TEV_ERROR_UNSUPPORTED = -1,
    TEV_ERROR_NO_MEMORY = 2,
    TEV_ERROR_ILLEGAL_ARGUMENT = 3,
    TEV_ERROR_ILLEGAL_HANDLE = 4,
    TEV_ERROR_ILLEGAL_STATE = 5,
    TEV_ERROR_LOCK = 7,
};

// Hands the code to hook 0, which ends the VM run (or unwinds out of the
// toolkit); it never comes back here.
[[noreturn]] void TevError_raise(int32_t code);
// Raises TEV_ERROR_ILLEGAL_ARGUMENT unless value is 0 or 1.
void TevError_checkFlag(int32_t value);

// Plain blocks (zeroed, never moving): a negative size gives null without
// asking the platform; null is an illegal handle to free.
void* TevMem_allocPointer(int32_t size);
void TevMem_freePointer(void* pointer);

// Handles: TEV_NO_HANDLE when the platform has no memory. 0 and
// TEV_NO_HANDLE are illegal handles to free, lock or unlock; a lock the
// platform cannot make raises TEV_ERROR_LOCK and gives null.
TevHandle TevMem_allocHandle(int32_t size);
void TevMem_freeHandle(TevHandle handle);
void* TevMem_lockHandle(TevHandle handle);
void TevMem_unlockHandle(TevHandle handle);

// Locks the handle and checks the tag at sectionOffset: the record's
// address, left locked for the caller; on a mismatch the handle is unlocked,
// TEV_ERROR_ILLEGAL_HANDLE raised and null returned.
uint8_t* TevRecord_lockTagged(TevHandle handle, int32_t sectionOffset, uint32_t tag);

// Single-field access under one lock each (offsets from the record start).
uint32_t TevRecord_getU8(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset);
uint32_t TevRecord_getU16(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset);
uint32_t TevRecord_getWord(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset);
void TevRecord_setU8(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, uint32_t value);
void TevRecord_setWord(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, uint32_t value);
// The value must be 0 or 1 (checked before the handle is locked).
void TevRecord_setFlag(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset, int32_t value);
void TevRecord_setWordPair(TevHandle handle, int32_t sectionOffset, uint32_t tag, int32_t fieldOffset1,
                           uint32_t value1, int32_t fieldOffset2, uint32_t value2);

// Word access inside a locked record.
inline uint32_t TevWordAt(const uint8_t* record, int32_t offset)
{
    return *reinterpret_cast<const uint32_t*>(record + offset);
}
inline int32_t TevIntAt(const uint8_t* record, int32_t offset)
{
    return *reinterpret_cast<const int32_t*>(record + offset);
}
inline void TevSetWordAt(uint8_t* record, int32_t offset, uint32_t value)
{
    *reinterpret_cast<uint32_t*>(record + offset) = value;
}
