/*
 * Checks plain strings and string buffers through their handles: creation, reading under a lock,
 * edits, refused arguments and release. The lock count links the tests, since a locked string can
 * be neither freed nor edited, and each lock needs its own unlock. Contents are read by a helper
 * that locks, copies and unlocks again, so it leaves the count as it found it. Refused calls are
 * followed by a look at the text or the lock depth, which must not have changed.
 */
#include "tev_string.h"
#include "tev_fixture.h"

#include <string>

namespace tev_test {
namespace {

using TevStrings = TevTest;

// The units are copied before the unlock, so the result does not depend on a pointer whose lock
// has ended. The length comes from the string; no terminating zero is relied on.
std::u16string Text(TevHandle string)
{
    int32_t length = TevString_getLength(string);
    const uint16_t* chars = TevString_lockChars(string);
    std::u16string text(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length));
    TevString_unlockChars(string);
    return text;
}

// The pointer leads into the argument, so the u16string has to live as long as the pointer is
// used.
const uint16_t* Units(const std::u16string& text)
{
    return reinterpret_cast<const uint16_t*>(text.data());
}

TEST_F(TevStrings, PlainStringsAndTheirArguments)
{
    TevHandle empty = TevString_new(nullptr, 0);
    ASSERT_NE(empty, TEV_NO_HANDLE);
    EXPECT_EQ(TevString_getLength(empty), 0);
    const std::u16string hello = u"h\u00e9llo";
    TevHandle string = TevString_new(Units(hello), 5);
    EXPECT_EQ(Text(string), hello);
    // A plain string is no buffer.
    EXPECT_TEV_ERROR(TevStringBuffer_getCapacity(string), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_TEV_ERROR(TevStringBuffer_setChars(string, Units(hello), 1), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_TEV_ERROR(TevString_new(nullptr, 1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevString_new(Units(hello), -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    // Only five units stand behind the pointer, so the length has to be refused before anything is
    // read.
    EXPECT_TEV_ERROR(TevString_new(Units(hello), TEV_STRING_MAX_LENGTH + 1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevStringBuffer_new(-1), TEV_ERROR_ILLEGAL_ARGUMENT);
    FailAllocation(1);
    EXPECT_EQ(TevString_new(Units(hello), 5), TEV_NO_HANDLE);
    TevString_free(empty);
    TevString_free(string);
}

TEST_F(TevStrings, NestedLocksShareOneMemoryLock)
{
    const std::u16string text = u"abc";
    TevHandle string = TevString_new(Units(text), 3);
    const uint16_t* first = TevString_lockChars(string);
    // The depth is that of the memory lock. It stays at 1 for both calls, as the string counts
    // nested locks itself and gives the memory back with the last unlock.
    EXPECT_EQ(LockDepth(string), 1);
    const uint16_t* second = TevString_lockChars(string);
    EXPECT_EQ(LockDepth(string), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[2], 'c');
    // The refused free must leave the string intact, because the test goes on using it.
    EXPECT_TEV_ERROR(TevString_free(string), TEV_ERROR_ILLEGAL_STATE);
    TevString_unlockChars(string);
    EXPECT_EQ(LockDepth(string), 1);
    TevString_unlockChars(string);
    EXPECT_EQ(LockDepth(string), 0);
    // One unlock too many is an error and must not take the depth below 0.
    EXPECT_TEV_ERROR(TevString_unlockChars(string), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_EQ(LockDepth(string), 0);
    // A lock count that would overflow.
    TevRecord_setWord(string, 0, TEV_TAG_STR, 8, 0xFFFFFFFFu);
    EXPECT_TEV_ERROR(TevString_lockChars(string), TEV_ERROR_LOCK);
    // Set back to 0, as the string would otherwise count as locked and could not be freed.
    TevRecord_setWord(string, 0, TEV_TAG_STR, 8, 0);
    TevString_free(string);
    // The freed string's handle is gone; its tag was cleared first.
    EXPECT_EQ(LiveHandles(), 0);
}

TEST_F(TevStrings, BufferEdits)
{
    struct Case {
        const char* name;
        std::u16string start;
        int32_t capacity;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*edit)(TevHandle buffer);
        std::u16string result;  // empty with an error
        int32_t error;
    };
    // Static, so that those lambdas can use it without a capture.
    static const std::u16string abc = u"abc";
    // The capacity cases sit right at the limit: 2 + 3 units fill a capacity of 5 exactly, while 4
    // is one too few. In the last row 1 + INT32_MAX does not fit in 32 bits, so a check that
    // simply adds the two would wrap round and let it through.
    const Case cases[] = {
        {"insert inside", u"xy", 5, [](TevHandle b) { TevStringBuffer_insertChars(b, Units(abc), 3, 1); }, u"xabcy",
         0},
        {"insert past the capacity", u"xy", 4,
         [](TevHandle b) { TevStringBuffer_insertChars(b, Units(abc), 3, 1); }, u"", TEV_ERROR_ILLEGAL_ARGUMENT},
        {"insert past the end", u"xy", 9, [](TevHandle b) { TevStringBuffer_insertChars(b, Units(abc), 1, 3); },
         u"", TEV_ERROR_ILLEGAL_ARGUMENT},
        {"insert nothing", u"xy", 9, [](TevHandle b) { TevStringBuffer_insertChars(b, nullptr, 0, 2); }, u"xy", 0},
        {"set", u"xy", 3, [](TevHandle b) { TevStringBuffer_setChars(b, Units(abc), 3); }, u"abc", 0},
        {"set past the capacity", u"xy", 2, [](TevHandle b) { TevStringBuffer_setChars(b, Units(abc), 3); }, u"",
         TEV_ERROR_ILLEGAL_ARGUMENT},
        {"set null", u"xy", 2, [](TevHandle b) { TevStringBuffer_setChars(b, nullptr, 1); }, u"",
         TEV_ERROR_ILLEGAL_ARGUMENT},
        {"delete", u"abcde", 5, [](TevHandle b) { TevStringBuffer_deleteChars(b, 1, 3); }, u"ae", 0},
        {"delete past the end", u"abcde", 5, [](TevHandle b) { TevStringBuffer_deleteChars(b, 3, 3); }, u"",
         TEV_ERROR_ILLEGAL_ARGUMENT},
        {"delete overflowing", u"abcde", 5, [](TevHandle b) { TevStringBuffer_deleteChars(b, 1, INT32_MAX); }, u"",
         TEV_ERROR_ILLEGAL_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TevHandle buffer = TevStringBuffer_new(c.capacity);
        TevStringBuffer_setChars(buffer, Units(c.start), static_cast<int32_t>(c.start.size()));
        // An edit is done completely or not at all: after an error the buffer must still hold the
        // start text.
        if (c.error) {
            EXPECT_TEV_ERROR(c.edit(buffer), c.error);
            EXPECT_EQ(Text(buffer), c.start);
        } else {
            c.edit(buffer);
            EXPECT_EQ(Text(buffer), c.result);
        }
        // Edits never make a buffer larger; its capacity is fixed when it is created.
        EXPECT_EQ(TevStringBuffer_getCapacity(buffer), c.capacity);
        TevString_free(buffer);
    }
}

TEST_F(TevStrings, LockedBufferCannotChange)
{
    TevHandle buffer = TevStringBuffer_new(4);
    TevString_lockChars(buffer);
    // Both edits would change nothing, as they cover zero units. They are refused all the same, so
    // the lock is what counts and not the effect.
    EXPECT_TEV_ERROR(TevStringBuffer_setChars(buffer, nullptr, 0), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_TEV_ERROR(TevStringBuffer_deleteChars(buffer, 0, 0), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_EQ(LockDepth(buffer), 1);
    TevString_unlockChars(buffer);
    TevString_free(buffer);
}

}  // namespace
}  // namespace tev_test
