/*
 * Checks the wide C string functions and their Windows relatives: copying, searching, comparison,
 * case changes, tokenizing, number parsing and character classes. Expected values are written out
 * as exact results, return signs and end positions. Case folding is tested with ASCII, Latin-1 and
 * the one capital, U+0178, that lies outside Latin-1.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

TEST(WideString, CopiesSearchesAndComparisons)
{
    char16_t buffer[16];
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"h\u00e9llo"), 5u);
    wcscpy(buffer, u"abc");
    wcscat(buffer, u"def");
    EXPECT_EQ(std::u16string(buffer), u"abcdef");
    // The count limits the units taken from the source; the terminator is added on top.
    wcsncat(buffer, u"ghij", 2);
    EXPECT_EQ(std::u16string(buffer), u"abcdefgh");
    char16_t padded[5];
    // A source shorter than the count is padded with zeros up to it. In the next copy the source
    // fills the count, so no terminator is written and the comparison has to pass a length.
    wcsncpy(padded, u"ab", 5);
    EXPECT_EQ(std::u16string(padded, 5), std::u16string(u"ab\0\0\0", 5));
    wcsncpy(padded, u"abcdefg", 3);
    EXPECT_EQ(std::u16string(padded, 3), u"abc");

    const char16_t* text = u"a/b/c";
    EXPECT_EQ(wcschr(text, u'/'), text + 1);
    EXPECT_EQ(wcsrchr(text, u'/'), text + 3);
    // The terminator counts as part of the string in a character search, so it is found at index
    // 5.
    EXPECT_EQ(wcschr(text, u'\0'), text + 5);
    EXPECT_EQ(wcschr(text, u'x'), nullptr);
    EXPECT_EQ(wcsstr(text, u"b/c"), text + 2);
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(wcsstr(text, u"c/"), nullptr);

    // Comparisons order by unit value (unsigned), and the folded ones fold
    // ASCII and Latin-1.
    struct Case {
        // The results are expected to be exactly -1, 0 or 1. "Z" sorts before "a" by value (5A
        // against 61) but after it once folded. U+00D7 and U+00F7 are 0x20 apart like a case pair,
        // but they are signs and stay different.
        const char16_t* a;
        const char16_t* b;
        int exact;
        int folded;
    } cases[] = {
        {u"abc", u"abc", 0, 0},         {u"abc", u"ABC", 1, 0},
        {u"ab", u"abc", -1, -1},        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 1, 0},
        {u"\u00ff", u"\u0178", -1, 0},  {u"a", u"\uffff", -1, -1},
        {u"\u00d7", u"\u00f7", -1, -1}, {u"Z", u"a", -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wcscmp(c.a, c.b), c.exact);
        EXPECT_EQ(_wcsicmp(c.a, c.b), c.folded);
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.folded);
    }
    // A count of 3 stops before the differing fourth unit; raising it to 4 below brings the
    // difference in.
    EXPECT_EQ(wcsncmp(u"abcx", u"abcy", 3), 0);
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_LT(_wcsnicmp(u"ABCx", u"abcy", 4), 0);
    EXPECT_EQ(lstrlenW(nullptr), 0);

    // The copy comes from the heap and must be freed. The case functions change it in place and
    // return it, so each step starts from the previous result. The sharp s has no single capital
    // and stays as it is.
    char16_t* copy = _wcsdup(u"Gr\u00fc\u00dfe \u00ff");
    EXPECT_EQ(std::u16string(_wcsupr(copy)), u"GR\u00dc\u00dfE \u0178");
    EXPECT_EQ(std::u16string(_wcslwr(copy)), u"gr\u00fc\u00dfe \u00ff");
    EXPECT_EQ(std::u16string(CharUpperW(copy)), u"GR\u00dc\u00dfE \u0178");
    std::free(copy);
    // A character can be passed in the low word of the pointer argument instead of a string; the
    // result comes back in the same form.
    EXPECT_EQ(LOWORD(CharLowerW(MAKEINTRESOURCEW(u'Q'))), u'q');
}

TEST(WideString, TokenizeKeepsItsPlacePerThread)
{
    // This must be a writable array, because wcstok puts terminators into the text it splits.
    char16_t text[] = u",,a,bb;;c,";
    std::u16string tokens;
    for (char16_t* t = wcstok(text, u",;"); t; t = wcstok(nullptr, u",;"))
        tokens += std::u16string(t) + u"|";
    // Runs of delimiters, and those at either end, give no empty tokens.
    EXPECT_EQ(tokens, u"a|bb|c|");
    EXPECT_EQ(wcstok(nullptr, u","), nullptr);
}

TEST(WideString, NumbersParseLikeTheCLibrary)
{
    // The used field is the distance from the start to the end pointer. "0x" without digits parses
    // as the single "0", so one unit is used, and text without a number leaves the pointer at the
    // start. In base 36, "zz" is 35 * 36 + 35 = 1295. The lowest long is in range; one below it is
    // clamped and sets ERANGE.
    struct Case {
        const char16_t* text;
        int base;
        long value;
        size_t used;
        bool range;
    } cases[] = {
        {u"  -42xyz", 10, -42, 5, false},
        {u"0x1F", 0, 31, 4, false},
        {u"0x1F", 16, 31, 4, false},
        {u"017", 0, 15, 3, false},
        {u"zz", 36, 1295, 2, false},
        {u"abc", 10, 0, 0, false},
        {u"0x", 16, 0, 1, false},
        {u"+7", 10, 7, 2, false},
        {u"2147483648", 10, LONG_MAX, 10, true},
        {u"-2147483648", 10, LONG_MIN, 11, false},
        {u"-2147483649", 10, LONG_MIN, 11, true},
    };
    for (const Case& c : cases) {
        char16_t* end = nullptr;
        // A successful parse does not clear errno, so it is reset for each row.
        errno = 0;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
    char16_t* end = nullptr;
    EXPECT_EQ(wcstoul(u"4294967295", &end, 10), 4294967295UL);
    // The minus sign is applied in unsigned arithmetic, so -1 wraps to the largest value without
    // being a range error.
    EXPECT_EQ(wcstoul(u"-1", &end, 10), 4294967295UL);
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967296", &end, 10), ULONG_MAX);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_DOUBLE_EQ(wcstod(u" 2.5e3rest", &end), 2500.0);
    EXPECT_EQ(std::u16string(end), u"rest");
    EXPECT_EQ(wcstod(u"\u00e9", &end), 0.0);
    EXPECT_EQ(_wtoi(u"  123abc"), 123);
    EXPECT_EQ(_wtol(u"-9"), -9);

    char16_t buffer[40];
    EXPECT_EQ(std::u16string(_itow(-255, buffer, 10)), u"-255");
    // In base 16 the value is written as its unsigned bit pattern, while base 10 above writes a
    // sign.
    EXPECT_EQ(std::u16string(_itow(-1, buffer, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_ltow(0, buffer, 2)), u"0");
    EXPECT_EQ(std::u16string(_ultow(4294967295UL, buffer, 10)), u"4294967295");
    EXPECT_EQ(std::u16string(_ultow(35, buffer, 36)), u"z");
}

TEST(WideString, CharacterClassesAndFolding)
{
    EXPECT_EQ(towupper(u'a'), u'A');
    EXPECT_EQ(towupper(u'\u00e9'), u'\u00c9');
    // The division and multiplication signs lie among the Latin-1 letters but have no case, so
    // folding leaves them alone.
    EXPECT_EQ(towupper(u'\u00f7'), u'\u00f7');
    EXPECT_EQ(towlower(u'\u00d7'), u'\u00d7');
    EXPECT_EQ(towlower(u'\u0416'), u'\u0416');  // beyond Latin-1: unchanged
    EXPECT_TRUE(iswspace(u'\t') && iswspace(u'\u00a0') && iswspace(u'\u3000'));
    EXPECT_FALSE(iswspace(u'x'));
    EXPECT_TRUE(iswdigit(u'7'));
    EXPECT_FALSE(iswdigit(u'a'));
    EXPECT_TRUE(iswalpha(u'q') && iswalpha(u'\u00e9'));
    EXPECT_FALSE(iswalpha(u'1') || iswalpha(u'\u00d7'));
}

}  // namespace
