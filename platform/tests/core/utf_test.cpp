/*
 * Checks conversion between UTF-8 and UTF-16 both ways, and the replacement character for
 * malformed input.
 */
#include "core/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsAndReplacesBadSequences)
{
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::core::FromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(platform::core::ToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(platform::core::FromUtf8("a\xC3"), u"a\uFFFD");
    // An overlong zero gives one replacement for each of its two bytes.
    EXPECT_EQ(platform::core::FromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");
    // The escape ends at x, leaving a lone high surrogate.
    EXPECT_EQ(platform::core::ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
