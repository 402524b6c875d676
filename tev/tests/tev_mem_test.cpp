/*
 * Exercises handle memory at three levels: raw lock, unlock and free, the tagged accessors that
 * check a word of the record before touching data, and plain pointer blocks. Tests write section
 * tags by hand to make a check pass or fail, then read the fixture's counters to see whether a
 * refused call reached the platform or left a lock held.
 */
#include "tev_mem.h"
#include "tev_fixture.h"

#include <functional>

namespace tev_test {
namespace {

using TevMemory = TevTest;

TEST_F(TevMemory, IllegalHandlesRaiseFourAndReachNoHook)
{
    const std::pair<const char*, std::function<void(TevHandle)>> operations[] = {
        {"lock", [](TevHandle h) { TevMem_lockHandle(h); }},
        {"unlock", [](TevHandle h) { TevMem_unlockHandle(h); }},
        {"free", [](TevHandle h) { TevMem_freeHandle(h); }},
        {"tagged", [](TevHandle h) { TevRecord_getWord(h, 0, TEV_TAG_COMP, 4); }},
    };
    for (const auto& [name, operation] : operations) {
        for (TevHandle handle : {TevHandle{0}, TEV_NO_HANDLE}) {
            SCOPED_TRACE(name);
            EXPECT_TEV_ERROR(operation(handle), TEV_ERROR_ILLEGAL_HANDLE);
        }
    }
    // The count spans all eight calls, four operations on two handles, so one lock request
    // slipping through to the platform fails the test.
    EXPECT_EQ(HandleLockCalls(), 0);
    EXPECT_EQ(MemoryFaults(), std::vector<std::string>{});
}

TEST_F(TevMemory, WrongSectionOrTagRaisesFourAndUnlocksAgain)
{
    TevHandle handle = TevMem_allocHandle(TEV_COMP_SIZE + 8);
    TevRecord_setWord(handle, 0, 0, 0, TEV_TAG_COMP);  // a record whose tag is still 0
    // Order matters: the first write passes its check only while word 0 is 0, and this one only
    // once word 0 holds TEV_TAG_COMP. Offsets count from the start of the record, not of the
    // section, so the read below finds the section's tag at offset TEV_SECTION_BASE.
    TevRecord_setWord(handle, 0, TEV_TAG_COMP, TEV_SECTION_BASE, TEV_TAG_SCBR);
    EXPECT_EQ(TevRecord_getWord(handle, TEV_SECTION_BASE, TEV_TAG_SCBR, TEV_SECTION_BASE), TEV_TAG_SCBR);
    // The tag lies inside the record, so the check needs the lock; a mismatch must release it, as
    // the caller gets no pointer to unlock.
    EXPECT_TEV_ERROR(TevRecord_lockTagged(handle, 0, TEV_TAG_STR), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_EQ(LockDepth(handle), 0);
    EXPECT_TEV_ERROR(TevRecord_getWord(handle, 4, TEV_TAG_COMP, 8), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_EQ(LockDepth(handle), 0);
    EXPECT_TEV_ERROR(TevRecord_setWord(handle, TEV_SECTION_BASE, TEV_TAG_TXIN, 144, 1), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_EQ(LockDepth(handle), 0);
    TevMem_freeHandle(handle);
}

TEST_F(TevMemory, DerivedRecordPassesEveryBaseCheckButNotTheOtherWayRound)
{
    TevHandle textBox = TevMem_allocHandle(220);
    // 208 bytes end just after the word at 204 (204 + 4), so the failing check on this record
    // still reads inside the block.
    TevHandle textInput = TevMem_allocHandle(208);
    for (TevHandle h : {textBox, textInput}) {
        auto* record = static_cast<uint8_t*>(TevMem_lockHandle(h));
        TevSetWordAt(record, 0, TEV_TAG_COMP);
        TevSetWordAt(record, 140, TEV_TAG_TXIN);
        TevMem_unlockHandle(h);
    }
    // Passing the check at 140 is what permits writing the next section's tag at 204. Only textBox
    // gets it, which makes textInput the base record that must be refused.
    TevRecord_setWord(textBox, 140, TEV_TAG_TXIN, 204, TEV_TAG_TXTB);
    EXPECT_EQ(TevRecord_getWord(textBox, 0, TEV_TAG_COMP, 0), TEV_TAG_COMP);
    EXPECT_EQ(TevRecord_getWord(textBox, 140, TEV_TAG_TXIN, 140), TEV_TAG_TXIN);
    EXPECT_EQ(TevRecord_getWord(textBox, 204, TEV_TAG_TXTB, 204), TEV_TAG_TXTB);
    EXPECT_TEV_ERROR(TevRecord_getWord(textInput, 204, TEV_TAG_TXTB, 204), TEV_ERROR_ILLEGAL_HANDLE);
    TevMem_freeHandle(textBox);
    TevMem_freeHandle(textInput);
}

TEST_F(TevMemory, AccessorsKeepTheirWidths)
{
    TevHandle handle = TevMem_allocHandle(16);
    TevRecord_setWord(handle, 0, 0, 0, TEV_TAG_ARRY);
    // Offset and value come in pairs. A narrow read at a word's own offset gives its low-order
    // bits: 0xFFFF8001 reads as 0x8001, where sign extension would give 0xFFFF8001.
    TevRecord_setWordPair(handle, 0, TEV_TAG_ARRY, 4, 0xFFFF8001u, 8, 0x12345678u);
    EXPECT_EQ(TevRecord_getU16(handle, 0, TEV_TAG_ARRY, 4), 0x8001u);  // zero-extended
    EXPECT_EQ(TevRecord_getU8(handle, 0, TEV_TAG_ARRY, 8), 0x78u);
    // 0x1FF is cut to 0xFF and the three neighbouring bytes stay, turning 0x12345678 into
    // 0x123456FF.
    TevRecord_setU8(handle, 0, TEV_TAG_ARRY, 8, 0x1FF);
    EXPECT_EQ(TevRecord_getWord(handle, 0, TEV_TAG_ARRY, 8), 0x123456FFu);
    TevRecord_setFlag(handle, 0, TEV_TAG_ARRY, 12, 1);
    EXPECT_EQ(TevRecord_getWord(handle, 0, TEV_TAG_ARRY, 12), 1u);
    // A value that is no flag is refused before the handle is locked.
    int32_t locks = HandleLockCalls();
    EXPECT_TEV_ERROR(TevRecord_setFlag(handle, 0, TEV_TAG_ARRY, 12, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(HandleLockCalls(), locks);
    EXPECT_TEV_ERROR(TevError_checkFlag(-1), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevMem_freeHandle(handle);
}

TEST_F(TevMemory, PlainBlocksAndPlatformFailures)
{
    EXPECT_EQ(TevMem_allocPointer(-1), nullptr);
    EXPECT_EQ(LivePointers(), 0);
    EXPECT_TEV_ERROR(TevMem_freePointer(nullptr), TEV_ERROR_ILLEGAL_HANDLE);
    void* block = TevMem_allocPointer(12);
    ASSERT_NE(block, nullptr);
    TevMem_freePointer(block);

    FailAllocation(1);
    EXPECT_EQ(TevMem_allocHandle(8), TEV_NO_HANDLE);
    // A handle the platform cannot lock.
    EXPECT_TEV_ERROR(TevMem_lockHandle(0x7777), TEV_ERROR_LOCK);
    // Unlike the illegal handles 0 and TEV_NO_HANDLE, 0x7777 does reach the platform, so the fault
    // it provokes is cleared here.
    ClearMemoryFaults();
}

}  // namespace
}  // namespace tev_test
