/*
 * Exercises conversion between byte strings and UTF-16 through MultiByteToWideChar and
 * WideCharToMultiByte. ToWide and ToBytes wrap the usual two-call pattern, a size query followed
 * by the real conversion, and check that both calls agree on the count. The tests use them to
 * compare whole strings for UTF-8, for code page 1252 and for text that cannot be mapped. Where
 * the point is a refusal, they call the API directly and read a zero result together with the last
 * error.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Converts by explicit length, so no terminator is counted and embedded zeros would pass through.
// A zero result becomes the text "<error>", which makes a refused conversion show up as an
// ordinary mismatch in the caller's comparison. Empty input takes the same path.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0)
{
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n == 0)
        return u"<error>";
    // The '#' filler makes a unit that the second call leaves unwritten visible in the comparison.
    std::u16string out(static_cast<size_t>(n), u'#');
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    return out;
}

// The mirror of ToWide. The default character and the usedDefault pointer go to both calls,
// because the replacement takes part in the size as well as in the output; the caller sees the
// flag as the second call left it.
std::string ToBytes(UINT codePage, const std::u16string& text, DWORD flags = 0, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr)
{
    int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                defaultChar, usedDefault);
    if (n == 0)
        return "<error>";
    std::string out(static_cast<size_t>(n), '#');
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                                  defaultChar, usedDefault),
              n);
    return out;
}

TEST(CodePage, Utf8BothWaysWithReplacementOfBadInput)
{
    // The pairs cover one-, two-, three- and four-byte sequences up to the last code point.
    // U+1F600 takes four bytes in UTF-8 but two units, a surrogate pair, in UTF-16.
    struct Case {
        std::string utf8;
        std::u16string text;
    } roundTrip[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : roundTrip) {
        if (c.utf8.empty())
            continue;  // an empty input is refused (below)
        EXPECT_EQ(ToWide(CP_UTF8, c.utf8), c.text);
        EXPECT_EQ(ToBytes(CP_UTF8, c.text), c.utf8);
    }
    // The number of U+FFFD units matters here. A valid but incomplete prefix gives one, so E2 82
    // before 'x' becomes a single replacement. Bytes that cannot belong to a sequence are replaced
    // singly: A0 may not follow ED, so ED A0 80 gives three.
    struct Bad {
        std::string utf8;
        std::u16string replaced;
    } bad[] = {
        {"a\xC3", u"a\ufffd"},                    // cut short
        {"\xC0\x80", u"\ufffd\ufffd"},            // overlong
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
        {"\xF5\x80", u"\ufffd\ufffd"},            // beyond U+10FFFF
        {"\xE2\x82x", u"\ufffdx"},                // bad continuation
        {"\x80z", u"\ufffdz"},
    };
    for (const Bad& c : bad) {
        EXPECT_EQ(ToWide(CP_UTF8, c.utf8), c.replaced);
        // Clearing the last error first ensures that the code read below was set by this call and
        // not by an earlier row.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(), static_cast<int>(c.utf8.size()),
                                      nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    // An unpaired surrogate becomes EF BF BD, the UTF-8 form of U+FFFD. The literals are split
    // because a 'b' directly after a hex escape would be read as another hex digit.
    EXPECT_EQ(ToBytes(CP_UTF8,
                      u"a\xD800"
                      u"b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, SystemCodePageIs1252)
{
    EXPECT_EQ(GetACP(), 1252u);
    // Bytes 80 to 9F are where code page 1252 departs from Latin-1, so the whole range is
    // converted in one string.
    std::string high;
    for (int b = 0x80; b <= 0x9F; ++b)
        high.push_back(static_cast<char>(b));
    // Position i belongs to byte 0x80 + i. The bytes 81, 8D, 8F, 90 and 9D have no character of
    // their own and map to the control code of the same value, which lets the range convert back
    // unchanged.
    std::u16string want =
        u"\u20ac\u0081\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\u008d\u017d\u008f"
        u"\u0090\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\u009d\u017e\u0178";
    // The ANSI and OEM aliases must give the same results as the explicit number 1252.
    for (UINT cp : {UINT(CP_ACP), UINT(CP_OEMCP), 1252u}) {
        EXPECT_EQ(ToWide(cp, high), want);
        EXPECT_EQ(ToBytes(cp, want), high);
        // From A0 upwards the byte value equals the Unicode value, so E9 becomes U+00E9.
        EXPECT_EQ(ToWide(cp, "A\xA0\xE9\xFF"), u"A\u00a0\u00e9\u00ff");
    }
    // The five undefined bytes are refused when the caller asks for strictness.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x81", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Strictness refuses undefined bytes, not the whole 80 to 9F range: byte 80 is the euro sign
    // and still converts.
    EXPECT_EQ(ToWide(CP_ACP, "a\x80", MB_ERR_INVALID_CHARS | MB_PRECOMPOSED), u"a\u20ac");
}

TEST(CodePage, UnmappableCharactersUseTheDefaultCharacter)
{
    // Starting from TRUE proves that a conversion without replacements writes FALSE rather than
    // leaving the flag alone.
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(CP_ACP, u"\u00e9\u20ac", 0, &used), "\xE9\x80");
    EXPECT_FALSE(used);
    // A surrogate pair counts as one character, so its two units give a single '?'. The five input
    // units therefore become four bytes.
    EXPECT_EQ(ToBytes(CP_ACP, u"a\u4e2d\U0001F600b", 0, &used), "a??b");
    EXPECT_TRUE(used);
    // The caller's own default character takes the place of '?', and the flag is still set.
    EXPECT_EQ(ToBytes(CP_ACP, u"\u0416", WC_NO_BEST_FIT_CHARS, &used, "*"), "*");
    EXPECT_TRUE(used);
    // UTF-8 takes no default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, SizesTerminatorsAndErrors)
{
    // -1 counts and converts the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
    char16_t wide[3] = {u'#', u'#', u'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide, 3), 3);
    // The explicit length of 3 keeps the terminator in the comparison; building the strings from
    // pointers alone would stop before it.
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"h\u00e9\0", 3));
    // In UTF-8 the count is 1 + 2 + 1 = 4 bytes, while in code page 1252 the accented letter takes
    // one byte and the count is 3.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"h\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);

    char narrow[3];
    // Captureless lambdas convert to plain function pointers, so a row can hold a complete call
    // next to the error it must produce. Both buffers are passed in to give the rows one
    // signature. They hold three elements, one short of the four characters in the
    // insufficient-buffer rows.
    struct Case {
        int (*call)(char16_t* wide, char* narrow);
        DWORD error;
    } cases[] = {
        {[](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "abcd", 4, w, 3); },
         ERROR_INSUFFICIENT_BUFFER},
        {[](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "abcd", 0, w, 3); },
         ERROR_INVALID_PARAMETER},
        {[](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 2, w, 3); },
         ERROR_INVALID_PARAMETER},
        {[](char16_t*, char*) { return MultiByteToWideChar(CP_UTF8, 0, "ab", 2, nullptr, 3); },
         ERROR_INVALID_PARAMETER},
        {[](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "ab", 2, w, 3); },
         ERROR_INVALID_FLAGS},
        {[](char16_t* w, char*) { return MultiByteToWideChar(932, 0, "ab", 2, w, 3); }, ERROR_INVALID_PARAMETER},
        {[](char16_t*, char* n) { return WideCharToMultiByte(CP_ACP, 0, u"abcd", 4, n, 3, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {[](char16_t*, char*) { return WideCharToMultiByte(949, 0, u"ab", 2, nullptr, 0, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {[](char16_t*, char*) {
             return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, u"ab", 2, nullptr, 0, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        // Without this reset a row could pass on the error code left by the row before it.
        SetLastError(0);
        EXPECT_EQ(c.call(wide, narrow), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
