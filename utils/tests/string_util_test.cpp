/*
 * Pins the text helpers: number conversion, printf-style formatting, splitting, trimming,
 * comparison, character set conversion, numbered placeholders and right-to-left detection. Most
 * tests feed literals or a table and compare the whole result, so padding, empty pieces and
 * terminators count. Output strings are often reused between calls, which also shows that earlier
 * contents do not leak into a later result.
 */
#include "utils/string_util.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Turns a variadic call into the va_list the estimator takes. The result counts characters without
// the terminator.
int EstimateA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = StringUtil::EstimateFormatLengthA(format, args);
    va_end(args);
    return n;
}

TEST(StringUtil, IntegerToText)
{
    std::string s;
    StringUtil::IntToString(s, 0, 10, 0);
    EXPECT_EQ(s, "0");
    // The last argument is the padding character; 0 means no padding. Otherwise the text is filled
    // on the left up to eight characters, as 255 in hex gives 000000FF.
    StringUtil::IntToString(s, -255, 16, 0);
    EXPECT_EQ(s, "-FF");
    StringUtil::IntToString(s, 255, 16, '0');
    EXPECT_EQ(s, "000000FF");
    StringUtil::IntToString(s, 0x12345678, 16, '0');
    EXPECT_EQ(s, "12345678");
    // The padding goes in front of the sign, since the finished text "-5" is what gets filled up.
    StringUtil::IntToString(s, -5, 10, '0');
    EXPECT_EQ(s, "000000-5");
    // The magnitude 2147483648 does not fit an int, so plain negation would overflow here.
    StringUtil::IntToString(s, INT_MIN, 10, 0);
    EXPECT_EQ(s, "-2147483648");
    std::u16string w;
    StringUtil::UIntToWString(w, 0xFFFFFFFF, 16, 0);
    EXPECT_EQ(w, u"FFFFFFFF");
    // Base 2 is the longest case: 32 digits for a full 32-bit value.
    StringUtil::UIntToWString(w, 0xFFFFFFFF, 2, 0);
    EXPECT_EQ(w, std::u16string(32, u'1'));
    StringUtil::IntToWString(w, 35, 36, 0);
    EXPECT_EQ(w, u"Z");
}

TEST(StringUtil, FormatPreScan)
{
    // A null string is measured as the text "(null)", six characters.
    EXPECT_EQ(EstimateA("%s", static_cast<const char*>(nullptr)), 6);
    EXPECT_EQ(EstimateA("%f", 3.14159), 8);
    EXPECT_EQ(EstimateA("%f", 0.0), 8);
    // The width wins over the content: 3.14 has four characters and is padded to five.
    EXPECT_EQ(EstimateA("%5.2f", 3.14159), 5);
    EXPECT_EQ(EstimateA("%d", -1234), 5);
    EXPECT_EQ(EstimateA("a%%b", 0), 3);
    // The 64-bit prefix must be understood for the argument to be read whole: eleven digits and a
    // sign make 12.
    EXPECT_EQ(EstimateA("%I64d", -12345678901LL), 12);
    // The star takes its width, 9, from the arguments before the value is read.
    EXPECT_EQ(EstimateA("%*d", 9, 1), 9);
    EXPECT_EQ(EstimateA("%S", u"wide"), 4);
}

TEST(StringUtil, FormatCoversEveryConversion)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    // One buffer serves every row. List elements are evaluated in order and each row copies the
    // result, so a later call cannot change an earlier one.
    std::string s;
    std::vector<Case> cases = {
        {"-1234", *StringUtil::FormatA(&s, "%d", -1234)},
        // A prefixed integer consumes its argument, so the string after it is
        // read from the right place.
        {"5 abc 7", *StringUtil::FormatA(&s, "%ld %s %hd", 5L, "abc", 7)},
        {"-3.140000", *StringUtil::FormatA(&s, "%f", -3.14)},
        {"+5", *StringUtil::FormatA(&s, "%+d", 5)},
        {"    x", *StringUtil::FormatA(&s, "%5c", 'x')},
        {"0x1f", *StringUtil::FormatA(&s, "%#x", 31)},
        {"0.001000", *StringUtil::FormatA(&s, "%f", 0.001)},
        {"wide", *StringUtil::FormatA(&s, "%S", u"wide")},
        {"(null)", *StringUtil::FormatA(&s, "%s", static_cast<const char*>(nullptr))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);

    std::u16string w;
    // In the wide formatter %s takes a wide string and %S a narrow one, the reverse of the narrow
    // formatter.
    EXPECT_EQ(*StringUtil::FormatW(&w, u"%s=%d, %S", u"k\u00e9y", 42, "n"), u"k\u00e9y=42, n");
    EXPECT_EQ(*StringUtil::FormatW(&w, u"%lu:%s", 9UL, u"z"), u"9:z");
    std::string long300(300, 'q');
    // 300 characters and the two brackets: the result grows with its content.
    EXPECT_EQ(StringUtil::FormatA(&s, "<%s>", long300.c_str())->size(), 302u);
}

TEST(StringUtil, SplitAndTokenize)
{
    std::vector<std::u16string> out;
    // Split keeps an empty piece between two separators but adds none after a trailing one.
    StringUtil::Split(u"a;b;;c;", u";", out);
    EXPECT_EQ(out, (std::vector<std::u16string>{u"a", u"b", u"", u"c"}));
    out.clear();
    StringUtil::Split(u"", u";", out);
    EXPECT_TRUE(out.empty());
    StringUtil::Split(u"abc", u"x", out);
    EXPECT_EQ(out, (std::vector<std::u16string>{u"abc"}));

    struct Case {
        std::u16string text;
        bool keepEmpty;
        std::vector<std::u16string> pieces;
    } cases[] = {
        {u"a,,b", true, {u"a", u"", u"b"}},
        {u"a,", true, {u"a", u""}},
        {u",a", true, {u"", u"a"}},
        {u"", true, {u""}},
        {u"a,,b", false, {u"a", u"b"}},
        {u",,a,,", false, {u"a"}},
        {u"", false, {}},
    };
    // The output is not cleared between rows and still holds "abc" at first, so Tokenize has to
    // replace the contents. When empties are kept, n separators give n + 1 pieces, hence one empty
    // piece for empty text, where Split gives none.
    for (const auto& c : cases) {
        StringUtil::Tokenize(c.text.c_str(), static_cast<int>(c.text.size()), u',', c.keepEmpty, out);
        EXPECT_EQ(out, c.pieces) << (c.keepEmpty ? "keep " : "") << c.text.size();
    }
}

TEST(StringUtil, PrefixSuffixAndTrim)
{
    EXPECT_TRUE(StringUtil::StartsWith(u"anything", u""));
    EXPECT_TRUE(StringUtil::StartsWith(u"http://x", u"http://"));
    EXPECT_FALSE(StringUtil::StartsWith(u"HTTP://x", u"http://"));
    EXPECT_TRUE(StringUtil::StartsWithA("abc", "ab"));
    EXPECT_FALSE(StringUtil::StartsWithA("a", "ab"));
    EXPECT_TRUE(StringUtil::StartsWithNoCase(u"HTTP://x", u"http://"));
    EXPECT_TRUE(StringUtil::EndsWithNoCase(u"x.JAR", u".jar"));
    // Text shorter than the suffix must fail on its length before characters are compared from the
    // end.
    EXPECT_FALSE(StringUtil::EndsWithNoCase(u"r", u".jar"));
    // Spaces, tabs and line breaks go from both ends, while the blank inside stays.
    std::u16string t = u" \t\r\nvalue x\n ";
    StringUtil::TrimW(t);
    EXPECT_EQ(t, u"value x");
    t = u" \r\n";
    StringUtil::TrimW(t);
    EXPECT_EQ(t, u"");
}

TEST(StringUtil, CutsNeverSplitASurrogatePair)
{
    // "a", U+1F600 as a pair, "b", then a lone high surrogate.
    const std::u16string text =
        u"a\xD83D\xDE00"
        u"b\xD83D";
    // Limit 2 falls inside the pair, so just the "a" is kept. The lone surrogate at the end has no
    // partner to lose and stays at limit 5, and a limit past the end yields the text's own length.
    const struct {
        size_t limit;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 5}, {9, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(StringUtil::Utf16CutLength(text.data(), text.size(), c.limit), c.kept) << c.limit;
}

TEST(StringUtil, Conversions)
{
    std::string utf8;
    StringUtil::WStringToUtf8(u"h\u00e9\u20ac", utf8);
    EXPECT_EQ(utf8, "h\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(StringUtil::Utf8ToWString(utf8.c_str(), -1), u"h\u00e9\u20ac");
    // A length of -1 reads up to the terminator; an explicit length stops there, here after two
    // bytes.
    EXPECT_EQ(StringUtil::Utf8ToWString("abc", 2), u"ab");
    // Empty input still yields an allocated buffer holding the terminator, which the caller
    // releases with free.
    WCHAR* wide = StringUtil::Utf8ToWideAlloc("", -1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    std::free(wide);
    EXPECT_EQ(StringUtil::AnsiToWString("caf\xE9", -1), u"caf\u00e9");
    EXPECT_EQ(StringUtil::WStringToAnsiString(u"caf\u00e9"), "caf\xE9");
    std::u16string widened;
    StringUtil::NarrowToWide("a\xE9", widened);
    // NarrowToWide converts no character set: it sign-extends each char, so 0xE9 becomes 0xFFE9
    // and not U+00E9.
    EXPECT_EQ(widened, (std::u16string{u'a', static_cast<char16_t>(0xFFE9)}));
}

TEST(ParamString, ReplacesNumberedPlaceholders)
{
    ParamString msg("%1 of %2: %1");
    msg << "x"
        << "y";
    std::string out = "junk";
    ParamString::ToString(msg, out);
    EXPECT_EQ(out, "x of y: x");

    ParamString numbers("%1|%2|%3|%4");
    // A pointer prints as eight hex digits, and 4000000000 must not turn negative. The inserted
    // text "%2" is not expanded again; otherwise the last field would repeat the second.
    numbers << reinterpret_cast<const void*>(0xAB) << 4000000000u << -3 << "%2";
    ParamString::ToString(numbers, out);
    EXPECT_EQ(out, "000000AB|4000000000|-3|%2");
}

TEST(TextUtil, RightToLeftLanguagesAndCharacters)
{
    // A LANGID holds the primary language in its low ten bits and the sublanguage above them.
    // 0x4001 and 0x4401 share primary language 1 (Arabic) and differ only in sublanguage, 0x10 and
    // 0x11, so both parts decide.
    struct Case {
        LANGID id;
        bool rtl;
    } cases[] = {{0x040D, true},  {0x3C01, true},  {0x0401, true},  {0x4001, true},
                 {0x0409, false}, {0x0402, false}, {0x4401, false}, {0x0000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TextUtil_IsRtlLanguage(c.id), c.rtl) << std::hex << c.id;

    EXPECT_TRUE(TextUtil_ContainsRtlChar(u"ab\u05D0", 3));
    EXPECT_FALSE(TextUtil_ContainsRtlChar(u"ab\u05D0", 2));
    // A zero unit ends the scan even when the given length reaches past it.
    EXPECT_FALSE(TextUtil_ContainsRtlChar(u"ab\0\u05D0", 4));
    EXPECT_TRUE(TextUtil_ContainsRtlChar(u"\uFEFC", 1));
    EXPECT_FALSE(TextUtil_ContainsRtlChar(u"\u05D0", 0));
}

}  // namespace
