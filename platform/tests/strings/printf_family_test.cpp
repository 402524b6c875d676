/*
 * Compares the printf family, wide and narrow, with tables of exact expected text. W and A format
 * through a length query followed by the counted form, so most conversion rows test both paths at
 * once. Later tests call the counted, unbounded and window formatter functions directly to pin
 * down truncation, termination and return values.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Formats through the length query and the counted form, which must agree.
std::u16string W(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The length query consumes its argument list, so the copy for the second pass must be taken
    // before it runs.
    va_copy(again, args);
    int length = _vscwprintf(format, args);
    // One unit beyond the length leaves room for the terminator, so the counted form does not
    // report truncation.
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, u'#');
    int written = _vsnwprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    va_end(args);
    EXPECT_EQ(written, length);
    // The result is cut by the reported length and not at the first zero unit.
    return std::u16string(buffer.data(), static_cast<size_t>(length));
}

// The narrow twin of W, with the same two passes over the arguments and the same check that the
// two lengths agree.
std::string A(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = _vscprintf(format, args);
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '#');
    int written = _vsnprintf(buffer.data(), buffer.size(), format, again);
    va_end(again);
    va_end(args);
    EXPECT_EQ(written, length);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

TEST(WidePrintf, ConversionsFollowTheDeviceLibrary)
{
    const char16_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    // The formatted text is produced while the table is being built. Short sizes keep the low bits
    // of the argument: 70000 - 65536 = 4464 for %hd, and 200 - 256 = -56 for %hhd. A negative '*'
    // width means left alignment, and a negative '*' precision counts as none given. With %.2f,
    // 2.675 prints as 2.67 because the nearest double lies slightly below it. A lone percent sign
    // at the end prints nothing.
    struct Case {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        // Widths of strings and characters: %s/%c take the format's width.
        {W(u"%s|%S", u"wide", "narrow"), u"wide|narrow"},
        {W(u"%ls|%hs|%ws", u"l", "h", u"w"), u"l|h|w"},
        {W(u"%c%C%hc%lc", u'a', 'b', 'c', u'\u00e9'), u"abc\u00e9"},
        {W(u"%S|%C", "\x80\xe9", '\x9f'), u"\u20ac\u00e9|\u0178"},
        {W(u"%s|%S", nullWide, nullNarrow), u"(null)|(null)"},
        {W(u"%.3s|%10.2s|%-4s|", u"abcdef", u"xyz", u"q"), u"abc|        xy|q   |"},
        // Integers with sizes, flags, widths and precisions.
        {W(u"%I64d|%lld|%I64u", -123456789012345LL, 9876543210LL, 18446744073709551615ULL),
         u"-123456789012345|9876543210|18446744073709551615"},
        {W(u"%I64X|%I32d|%Id", 0x1234ABCD5678ULL, -7, 8), u"1234ABCD5678|-7|8"},
        {W(u"%d|%i|%u|%ld", -2147483647 - 1, 17, -1, 5L), u"-2147483648|17|4294967295|5"},
        {W(u"%hd|%hu|%hhd", 70000, 70000, 200), u"4464|4464|-56"},
        {W(u"%x|%X|%o|%#x|%#X|%#o|%#x", 0xbeef, 0xbeef, 8, 255, 255, 8, 0), u"beef|BEEF|10|0xff|0XFF|010|0"},
        {W(u"[%5d][%-5d][%05d][%+d][% d][%+05d]", 42, 42, -42, 5, 5, 5), u"[   42][42   ][-0042][+5][ 5][+0005]"},
        {W(u"[%.3d][%.0d][%6.3d][%-06d]", 7, 0, -7, 3), u"[007][][  -007][3     ]"},
        {W(u"[%*d][%-*d][%*d][%.*s][%.*d]", 4, 7, 3, 7, -4, 7, 2, u"abc", -1, 9), u"[   7][7  ][7   ][ab][9]"},
        // Pointers are eight upper-case hex digits.
        {W(u"%p|%10p|%-10p|", reinterpret_cast<void*>(0xab12), reinterpret_cast<void*>(1),
           reinterpret_cast<void*>(0xFFFFFFFF)),
         u"0000AB12|  00000001|FFFFFFFF  |"},
        // Floating point: exponents have three digits.
        {W(u"%e|%E|%.2e", 1.5, 12345.678, 0.000123), u"1.500000e+000|1.234568E+004|1.23e-004"},
        {W(u"%f|%.2f|%8.2f|%08.2f|%-8.1f|%+.1f", 3.14159, 2.675, -1.5, -1.5, 2.75, 1.0),
         u"3.141590|2.67|   -1.50|-0001.50|2.8     |+1.0"},
        {W(u"%g|%g|%G|%.3g|%#.3g", 0.0001, 1e10, 1e-10, 3.14159, 1.0), u"0.0001|1e+010|1E-010|3.14|1.00"},
        // Percent signs and unknown conversions print themselves.
        {W(u"100%%|%y|%"), u"100%|y|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(NarrowPrintf, ConversionsTakeTheOtherWidthForCapitals)
{
    const char* nullNarrow = nullptr;
    // In a narrow format the capital forms take wide arguments, which are converted to code page
    // 1252: U+20AC becomes byte 80, and characters without a byte there become '?'. The "\x80"
    // literal is split from "d" so that the letter is not read as a hex digit.
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {A("%s|%S|%ls|%hs", "n", u"w", u"l", "h"), "n|w|l|h"},
        {A("%c%C%lc%hc", 'a', u'b', u'\u20ac', 'd'),
         "ab\x80"
         "d"},
        {A("%S|%C", u"\u00e9\u4e2d", u'\u0416'), "\xe9?|?"},
        {A("%s", nullNarrow), "(null)"},
        {A("%5.1f|%I64d|%p|%#06x", 2.75, -5LL, reinterpret_cast<void*>(0x10), 0x1f), "  2.8|-5|00000010|0x001f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(WidePrintf, CountedFormsReportTruncationAsTheDeviceDoes)
{
    // A row gives the count passed to the function, the expected result and the complete buffer
    // afterwards. Text shorter than the count is terminated; text of exactly that length returns
    // its length without a terminator; longer text returns -1 after filling the count. With a
    // count of 0 nothing is written, and empty text still returns 0.
    struct Case {
        size_t count;
        const char16_t* text;
        int result;
        std::u16string buffer;  // the first 8 units afterwards ('#' untouched)
    } cases[] = {
        {8, u"abc", 3, std::u16string(u"abc\0####", 8)},
        {5, u"abcde", 5, u"abcde###"},  // fills the count: no terminator
        {5, u"abcdefg", -1, u"abcde###"},
        {0, u"abc", -1, u"########"},
        {0, u"", 0, u"########"},
    };
    for (const Case& c : cases) {
        char16_t wide[8];
        // The filler shows both where a terminator was written and that nothing beyond the count
        // was touched.
        std::fill(std::begin(wide), std::end(wide), u'#');
        EXPECT_EQ(_snwprintf(wide, c.count, u"%s", c.text), c.result) << c.count;
        EXPECT_EQ(std::u16string(wide, 8), c.buffer);

        char narrow[8];
        std::fill(std::begin(narrow), std::end(narrow), '#');
        // Copying unit by unit is enough here because the row texts are plain ASCII.
        std::string narrowText(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        std::string narrowWant(c.buffer.begin(), c.buffer.end());
        EXPECT_EQ(_snprintf(narrow, c.count, "%s", narrowText.c_str()), c.result);
        EXPECT_EQ(std::string(narrow, 8), narrowWant);
    }
}

TEST(WidePrintf, UnboundedFormsReturnTheLengthAndTheWindowFormatterStopsAt1024)
{
    // Larger than the 1500-character inputs, so the cut seen below comes from the formatter's own
    // limit and not from the buffer.
    char16_t buffer[2048];
    EXPECT_EQ(swprintf(buffer, u"%d-%s", 12, u"ab"), 5);
    EXPECT_EQ(std::u16string(buffer), u"12-ab");
    // The wide form counts a field of 5 plus "xy", giving 7; the narrow one below counts a field
    // of 3 plus '!', giving 4.
    EXPECT_EQ(_scwprintf(u"%5d%S", 1, "xy"), 7);
    EXPECT_EQ(_scprintf("%-3s!", "a"), 4);

    std::u16string longText(1500, u'x');
    // The limit of 1024 includes the terminator, so 1023 characters of the text remain.
    EXPECT_EQ(wsprintfW(buffer, u"%s", longText.c_str()), 1023);
    EXPECT_EQ(std::u16string(buffer), longText.substr(0, 1023));
    // Reusing the buffer shows that the short result is terminated over the long text already
    // there.
    EXPECT_EQ(wsprintfW(buffer, u"%s=%d", u"a", 5), 3);
    EXPECT_EQ(std::u16string(buffer), u"a=5");

    char narrow[2048];
    std::string longNarrow(1500, 'y');
    EXPECT_EQ(wsprintfA(narrow, "%s", longNarrow.c_str()), 1023);
    EXPECT_EQ(std::string(narrow), longNarrow.substr(0, 1023));
}

TEST(WidePrintf, WritingThroughPercentNIsRefused)
{
    // The conversion prints nothing and stores nothing: "ab" and "c" join up, and the target keeps
    // its starting value.
    int target = 77;
    EXPECT_EQ(W(u"ab%nc", &target), u"abc");
    EXPECT_EQ(target, 77);
}

}  // namespace
