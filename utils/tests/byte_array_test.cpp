/*
 * Pins down the contract of the byte arrays: one kind owns storage that can grow, the other works
 * in a caller's buffer of fixed capacity. Offset reads and writes are clipped to the current size,
 * whereas appends and resizes change the size or throw an IOException with a specific code. The
 * hex formatting used for diagnostics is checked as well.
 */
#include "utils/byte_array.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Turns the outcome of an action into a number so that codes can be compared in one line. A result
// of 0 means that nothing was thrown; exceptions of other types pass through.
int CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const IOException& e) {
        return e.code;
    }
    return 0;
}

TEST(ByteArray, StartsWithoutStorageAndGrowsWithZeros)
{
    ByteArray a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetBuffer(), nullptr);

    ByteArray b(3);
    b.Write(0, "\x07\x08\x09", 3);
    b.Resize(5);
    ASSERT_EQ(b.GetSize(), 5);
    EXPECT_EQ(std::vector<uint8_t>(b.GetBuffer(), b.GetBuffer() + 5), (std::vector<uint8_t>{7, 8, 9, 0, 0}));
    b.Resize(0);
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetTypeId(), 28);
}

TEST(ByteArray, ReadAndWriteAreClippedAtTheSize)
{
    ByteArray a(10);
    for (int i = 0; i < 10; ++i)
        *a.At(i) = static_cast<uint8_t>(i);
    uint8_t out[10] = {};
    // Two bytes remain from offset 8 in an array of 10, so the request for 10 returns 2.
    EXPECT_EQ(a.Read(8, out, 10), 2);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(a.Read(10, out, 10), 0);
    // Writing at an offset never extends the array: one byte fits at index 9 and the second is
    // dropped.
    EXPECT_EQ(a.Write(9, "\xAA\xBB", 2), 1);
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a.GetAt(9), 0xAA);
    EXPECT_EQ(a.Read(-1, out, 4), 0);
}

TEST(RefStaticByteArray, CapacityLimitsThrowTheirCodesAndKeepTheState)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    RefStaticByteArray a(buffer, 4, 0);
    // Append is all or nothing. Its code also differs from the one EnsureCapacity and AppendByte
    // give for the same lack of room.
    EXPECT_EQ(CodeOf([&] { a.Append("abcde", 5); }), IOERR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(buffer[0], 1);  // nothing copied
    EXPECT_EQ(CodeOf([&] { a.Resize(-1); }), IOERR_INVALID_ARG);
    EXPECT_EQ(CodeOf([&] { a.EnsureCapacity(5); }), IOERR_BUFFER_OVERFLOW);
    a.Resize(4);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(CodeOf([&] { a.AppendByte(9); }), IOERR_BUFFER_OVERFLOW);
    EXPECT_EQ(a.GetSize(), 4);
    try {
        a.AppendByte(9);
    } catch (const IOException& e) {
        EXPECT_EQ(e.GetMessage(), u"buffer overflow");
    }
}

TEST(ByteArray, AssignAndAppendWorkAcrossBothKinds)
{
    uint8_t buffer[8];
    RefStaticByteArray fixed(buffer, 8, 0);
    ByteArray owned;
    owned.Append("\x01\x02", 2);
    fixed.Assign(owned);
    fixed.AppendByte(3);
    owned.Assign(fixed);
    EXPECT_EQ(owned.GetSize(), 3);
    EXPECT_EQ(owned.GetAt(2), 3);
}

TEST(BytesToHexString, FormsOfTheSeparators)
{
    const uint8_t two[] = {0x01, 0xAB};
    EXPECT_EQ(BytesToHexString(two, 2, u' ', 20), u"0x01, 0xAB");
    EXPECT_EQ(BytesToHexString(two, 2, u':', 20), u"0x01:0xAB");
    // A zero separator drops the "0x" prefixes too, while a space is written as a comma and a
    // space.
    EXPECT_EQ(BytesToHexString(two, 2, 0, 20), u"01AB");
    EXPECT_EQ(BytesToHexString(nullptr, 2, u' ', 20), u"");
}

TEST(ByteArray, ToStringBreaksLinesAfterTwentyBytes)
{
    ByteArray empty;
    EXPECT_EQ(empty.ToString(), u"{}");

    ByteArray a(21);
    for (int i = 0; i < 21; ++i)
        *a.At(i) = static_cast<uint8_t>(i);
    std::u16string text = a.ToString();
    EXPECT_EQ(text.substr(0, 13), u"{0x00, 0x01, ");
    // The break follows the twentieth byte, 0x13, after its comma, and 0x14 starts the next line.
    EXPECT_EQ(text.substr(text.size() - 12), u"0x13, \n0x14}");

    a.Resize(20);
    text = a.ToString();
    // With exactly 20 bytes the last comma disappears but the line break stays, before the closing
    // brace.
    EXPECT_EQ(text.substr(text.size() - 6), u"0x13\n}");
}

}  // namespace
