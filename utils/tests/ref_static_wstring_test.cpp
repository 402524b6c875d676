/*
 * Checks a string kept in a caller's fixed buffer, constructed from buffer, capacity and length.
 * Growing past the capacity throws, while the bounded appenders cut.
 */
#include "utils/ref_static_wstring.h"
#include "utils/exceptions.h"

#include <gtest/gtest.h>

namespace {

TEST(RefStaticWString, FullBufferThrowsBufferOverflow)
{
    WCHAR buffer[4] = {u'a', u'b', u'c', u'd'};
    RefStaticWString s(buffer, 4, 4);
    try {
        s.Append(u'e');
        FAIL() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(e.code, 111);
        EXPECT_EQ(e.GetMessage(), u"buffer overflow");
    }
    s.Resize(4);
    EXPECT_THROW(s.Resize(5), IOException);
    EXPECT_THROW(s.Reserve(5), IOException);
    WCHAR out[10] = {};
    // Copying starts at index 2, so 4 - 2 = 2 units are copied although out has room for 10.
    EXPECT_EQ(s.CopyTo(2, out, 10), 2);
    EXPECT_EQ(out[0], u'c');
    EXPECT_EQ(out[1], u'd');
}

TEST(RefStaticWString, LengthAndCapacityDefaults)
{
    WCHAR buffer[8] = u"xyz";
    RefStaticWString byTerminator(buffer, -1, -1);
    EXPECT_EQ(byTerminator.GetLength(), 3);
    EXPECT_THROW(byTerminator.Append(u'!'), IOException);  // capacity = length

    RefStaticWString growing(buffer, 8, 0);
    growing.Append(u'q');
    EXPECT_EQ(growing.CharAt(0), u'q');
    EXPECT_EQ(growing.GetSize(), 1);
}

TEST(RefStaticWString, BoundedAppendersCutAndWidenSigned)
{
    WCHAR buffer[4] = {};
    RefStaticWString s(buffer, 4, 0);
    // The char 0xE9 is negative where char is signed, and widening keeps the sign: 0xFFE9.
    s.AppendNarrowBounded("\xE9z", 2);
    // Two of four units are taken, so only "12" fits.
    s.AppendBounded(u"12345", 5);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(buffer[0], 0xFFE9);
    EXPECT_EQ(buffer[1], u'z');
    EXPECT_EQ(buffer[3], u'2');
}

}  // namespace
