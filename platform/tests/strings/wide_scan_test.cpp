/*
 * Checks swscanf by its return value, the number of values stored, and by the variables it fills.
 * The first test covers the conversions and their sizes, the second covers widths, suppressed
 * fields and the ways a scan ends early.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Swscanf, TheConversionsTheSystemUses)
{
    int a = 0, b = 0;
    char16_t c = 0;
    double d = 0;
    EXPECT_EQ(swscanf(u"12_34", u"%d_%d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
    EXPECT_EQ(swscanf(u"-7x", u"%d%c", &a, &c), 2);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(c, u'x');
    EXPECT_EQ(swscanf(u"2.5%", u"%lf%c", &d, &c), 2);
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_EQ(c, u'%');
    unsigned x = 0;
    EXPECT_EQ(swscanf(u"0412", u"%X", &x), 1);
    EXPECT_EQ(x, 0x412u);
    EXPECT_EQ(swscanf(u"ff", u"%x", &x), 1);
    EXPECT_EQ(x, 0xFFu);
    long l = 0;
    unsigned u = 0;
    EXPECT_EQ(swscanf(u"  99 4000000000", u"%ld %u", &l, &u), 2);
    EXPECT_EQ(l, 99);
    EXPECT_EQ(u, 4000000000u);
    float f = 0;
    EXPECT_EQ(swscanf(u"1.25", u"%f", &f), 1);
    EXPECT_FLOAT_EQ(f, 1.25f);
    __int64 big = 0;
    EXPECT_EQ(swscanf(u"-123456789012", u"%I64d", &big), 1);
    EXPECT_EQ(big, -123456789012LL);
}

TEST(Swscanf, WidthsStringsAndStops)
{
    int a = 0, b = 0;
    // The width ends the first number after three digits, and the second continues with "45".
    EXPECT_EQ(swscanf(u"12345", u"%3d%d", &a, &b), 2);
    EXPECT_EQ(a, 123);
    EXPECT_EQ(b, 45);
    char16_t word[8] = {};
    char narrow[8] = {};
    // In a wide format %s stores wide text and %S stores bytes, here E9 for the accented letter.
    EXPECT_EQ(swscanf(u"  hello w\u00e9rld", u"%s %S", word, narrow), 2);
    EXPECT_EQ(std::u16string(word), u"hello");
    EXPECT_STREQ(narrow, "w\xe9rld");
    EXPECT_EQ(swscanf(u"abcdef", u"%3s", word), 1);
    EXPECT_EQ(std::u16string(word), u"abc");
    // A starred conversion reads a number but neither stores nor counts it.
    EXPECT_EQ(swscanf(u"7 8", u"%*d %d", &a), 1);
    EXPECT_EQ(a, 8);
    // A literal mismatch or a missing number stops the scan; empty input is EOF.
    a = b = 0;
    EXPECT_EQ(swscanf(u"1-2", u"%d_%d", &a, &b), 1);
    EXPECT_EQ(swscanf(u"x", u"%d", &a), 0);
    EXPECT_EQ(swscanf(u"", u"%d", &a), -1);
    EXPECT_EQ(swscanf(u"   ", u"%d", &a), -1);
    // Running out of input after a stored value returns the count so far, not -1.
    EXPECT_EQ(swscanf(u"5", u"%d%d", &a, &b), 1);
}

}  // namespace
