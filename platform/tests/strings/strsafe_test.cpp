/*
 * Checks the bounded string functions by result code and by what is left in the destination.
 * Output that is too long is cut to fit, terminated and reported, while invalid arguments get a
 * different code.
 */
#include <windows.h>
#include <strsafe.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringCch, PrintfCopyAndCatCutAndTerminate)
{
    // Room for five characters and the terminator.
    char16_t wide[6];
    struct Case {
        HRESULT result;
        std::u16string text;
    };
    // Copies the buffer straight after a call. The rows are evaluated in order and share the
    // buffer, so the append rows continue from the copy before them: "ab", then "abcd", then
    // "abcde" when "ef" no longer fits.
    auto run = [&](HRESULT hr) { return Case{hr, std::u16string(wide)}; };
    // The Cb forms count bytes: a size of 4 is two units, which leaves "x" and a terminator.
    Case cases[][2] = {
        {run(StringCchPrintfW(wide, 6, u"%d-%s", 42, u"ab")), {S_OK, u"42-ab"}},
        {run(StringCchPrintfW(wide, 6, u"%d-%s", 42, u"abc")), {STRSAFE_E_INSUFFICIENT_BUFFER, u"42-ab"}},
        {run(StringCbPrintfW(wide, sizeof wide, u"%S", "abcdefgh")), {STRSAFE_E_INSUFFICIENT_BUFFER, u"abcde"}},
        {run(StringCchCopyW(wide, 6, u"hello")), {S_OK, u"hello"}},
        {run(StringCchCopyW(wide, 6, u"hello!")), {STRSAFE_E_INSUFFICIENT_BUFFER, u"hello"}},
        {run(StringCbCopyW(wide, 4, u"xyz")), {STRSAFE_E_INSUFFICIENT_BUFFER, u"x"}},
        {run(StringCchCopyNW(wide, 6, u"abcdef", 2)), {S_OK, u"ab"}},
        {run(StringCchCatW(wide, 6, u"cd")), {S_OK, u"abcd"}},
        {run(StringCchCatW(wide, 6, u"ef")), {STRSAFE_E_INSUFFICIENT_BUFFER, u"abcde"}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c[0].result, c[1].result);
        EXPECT_EQ(c[0].text, c[1].text);
    }

    char narrow[4];
    EXPECT_EQ(StringCchPrintfA(narrow, 4, "%S", u"wide"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(narrow, "wid");
    EXPECT_EQ(StringCchCopyA(narrow, 4, "ab"), S_OK);
    EXPECT_EQ(StringCchCatA(narrow, 4, "cd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(narrow, "abc");
}

TEST(StringCch, BadArgumentsAreRefused)
{
    // Filled without a terminator, which the append check below depends on.
    char16_t wide[4] = {u'x', u'y', u'z', u'w'};
    EXPECT_EQ(StringCchCopyW(wide, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(wide[0], u'x');  // no room to terminate: untouched
    EXPECT_EQ(StringCchPrintfW(wide, static_cast<size_t>(STRSAFE_MAX_CCH) + 1, u"a"), STRSAFE_E_INVALID_PARAMETER);
    // A destination that is not terminated within its size cannot be appended to.
    EXPECT_EQ(StringCchCatW(wide, 4, u"a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchCopyW(wide, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
    // A null source is refused, yet the destination is still left as an empty string.
    EXPECT_EQ(wide[0], 0);
}

TEST(StringCch, LengthNeedsATerminatorWithinTheLimit)
{
    size_t length = 99;
    EXPECT_EQ(StringCchLengthW(u"abc", 4, &length), S_OK);
    EXPECT_EQ(length, 3u);
    // The limit includes the terminator, so "abc" needs 4. On failure the length is set to 0
    // instead of keeping the earlier 3.
    EXPECT_EQ(StringCchLengthW(u"abc", 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(StringCchLengthW(nullptr, 3, &length), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchLengthA("ab", STRSAFE_MAX_CCH, &length), S_OK);
    EXPECT_EQ(length, 2u);
}

}  // namespace
