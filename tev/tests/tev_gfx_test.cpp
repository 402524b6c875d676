/*
 * Checks the rectangle arithmetic, line fitting, text measuring and drawing helpers against
 * numbers worked out by hand. The rectangle test needs no toolkit; the others run in a started
 * one, where drawing goes to a recorder and is compared as text, in order, with 100 as the
 * graphics handle. The expected widths rest on a font whose characters, line feed included, are 6
 * wide and whose lines are 10 high. Strings made by a test are freed at its end, since the fixture
 * checks that nothing stays allocated.
 */
#include "tev_gfx.h"
#include "tev_fixture.h"
#include "tev_string.h"

#include <string>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevGfx = TevStarted;

TEST(TevRect, ArithmeticSaturatesAndRefusesNegativeSizes)
{
    const TevRect box = {0, 0, 10, 10};
    const TevRect negative = {0, 0, -1, 10};
    // The right and bottom edges count as inside: a box 10 wide at 0 still holds a point at 10 and
    // loses it at 11.
    EXPECT_TRUE(TevRect_containsPoint(&box, 10, 10));
    EXPECT_TRUE(TevRect_containsPoint(&box, 0, 0));
    EXPECT_FALSE(TevRect_containsPoint(&box, 11, 5));
    // A negative width makes the rectangle hold nothing, not even its own origin.
    EXPECT_FALSE(TevRect_containsPoint(&negative, 0, 0));
    // 10 + INT32_MAX does not fit in 32 bits; the right edge has to stop at INT32_MAX instead of
    // wrapping round to a negative number.
    const TevRect wide = {10, 0, INT32_MAX, 1};
    EXPECT_EQ(TevRect_right(&wide), INT32_MAX);
    // A shared edge is still containment: 2 + 8 = 10 fits in the box, 2 + 9 = 11 does not.
    const TevRect inner = {2, 2, 8, 8};
    const TevRect outside = {2, 2, 9, 8};
    EXPECT_TRUE(TevRect_containsRect(&box, &inner));
    EXPECT_FALSE(TevRect_containsRect(&box, &outside));

    struct Case {
        TevRect a, b;
        bool intersects;
        TevRect intersection;
    };
    // An empty rectangle inside the other counts as intersecting, while one that merely touches
    // the edge at 10 does not and shrinks to size 0 at its own origin. In the third case the right
    // edge is min(12, 6) = 6 and the bottom min(13, 8) = 8, which leaves 4 by 5 from (2, 3).
    const Case cases[] = {
        {{5, 5, 0, 0}, {0, 0, 10, 10}, true, {5, 5, 0, 0}},
        {{10, 0, 5, 5}, {0, 0, 10, 10}, false, {10, 0, 0, 0}},
        {{2, 3, 10, 10}, {0, 0, 6, 8}, true, {2, 3, 4, 5}},
        {{0, 0, 4, 4}, {0, 0, -1, 4}, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TevRect_intersects(&c.a, &c.b), c.intersects);
        // The intersection is written into the first argument, so each case works on a copy.
        TevRect a = c.a;
        TevRect_intersect(&a, &c.b);
        EXPECT_EQ(std::vector<int32_t>({a.x, a.y, a.width, a.height}),
                  std::vector<int32_t>(
                      {c.intersection.x, c.intersection.y, c.intersection.width, c.intersection.height}));
    }
    // An invalid first rectangle stays as it is.
    TevRect invalid = {1, 2, -3, 4};
    TevRect_intersect(&invalid, &box);
    EXPECT_EQ(invalid.width, -3);
}

TEST_F(TevGfx, LineFitting)
{
    TevHandle text = NewString("ab\ncd");
    TevHandle feedFirst = NewString("\nab");
    TevHandle word = NewString("abcd");
    struct Case {
        const char* name;
        int32_t result;
        int32_t expected;
    };
    // The calls run while the table is built, so the strings must exist by now. A width of 13
    // takes two characters (12) but not a third (18). Below one character the plain fit answers 0,
    // whereas the forced one takes a character anyway.
    const Case cases[] = {
        {"first line takes its line feed", TevGfx_fitLine(kFont, text, 0, 100, 0, 0), 3},
        {"last line", TevGfx_fitLine(kFont, text, 3, 100, 0, 0), 2},
        {"end of text", TevGfx_fitLine(kFont, text, 5, 100, 0, 0), -1},
        {"no string", TevGfx_fitLine(kFont, TEV_NO_HANDLE, 0, 100, 0, 0), -1},
        {"a line feed first", TevGfx_fitLine(kFont, feedFirst, 0, 100, 0, 0), 1},
        {"a narrow width", TevGfx_fitLine(kFont, word, 0, 13, 0, 0), 2},
        {"forced in a width below a character", TevGfx_fitLineForced(kFont, word, 0, 3), 1},
        {"extended without minimum", TevGfx_fitLine(kFont, word, 0, 3, 1, 1), 0},
        {"not extended", TevGfx_fitLine(kFont, word, 0, 3, 0, 0), 0},
        {"negative width", TevGfx_fitLine(kFont, word, 0, -5, 0, 0), 0},
        {"waits for a wider line", TevGfx_fitLineLookahead(kFont, word, 0, 3, 60), 0},
        {"nothing fits anywhere", TevGfx_fitLineLookahead(kFont, word, 0, 3, 3), 0},
        {"fits now", TevGfx_fitLineLookahead(kFont, word, 0, 12, 60), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // A start of 5, the length of the text, is valid and gave -1 for its end above; 6 lies past it
    // and is an error.
    EXPECT_TEV_ERROR(TevGfx_fitLine(kFont, text, 6, 100, 0, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevGfx_fitLine(kFont, text, -1, 100, 0, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    for (TevHandle h : {text, feedFirst, word})
        TevString_free(h);
}

TEST_F(TevGfx, Measuring)
{
    TevHandle ten = NewString("0123456789");
    TevHandle lines = NewString("abcdef\ngh");
    int32_t width = 0, height = 0;
    // 35 holds 35 / 6 = 5 whole columns, 30 wide, so ten characters need two rows. With -1 there
    // is no limit and one row of 60.
    TevGfx_measureColumns(kFont, ten, 35, &width, &height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 2 * kLineHeight);
    TevGfx_measureColumns(kFont, ten, -1, &width, &height);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, kLineHeight);

    TevGfx_measureWrapped(kFont, lines, 20, &width, &height);
    // "abc", "def\n" (the line feed joins the line, 24 wide) and "gh"; the
    // width never exceeds the limit.
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 3 * kLineHeight);
    TevGfx_measureWrapped(kFont, lines, -1, &width, &height);
    EXPECT_EQ(width, 42);  // the first line with its line feed
    EXPECT_EQ(height, 2 * kLineHeight);
    // No string still measures one line high, with width 0.
    TevGfx_measureWrapped(kFont, TEV_NO_HANDLE, 20, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, kLineHeight);
    TevGfx_measureFirstLine(kFont, lines, &width, &height);
    EXPECT_EQ(width, 42);
    // Here the line feed is one more character in a single row: 9 * 6 = 54.
    TevGfx_measureSingleLine(kFont, lines, &width, &height);
    EXPECT_EQ(width, 54);
    // 7 + 2 = 9 ends exactly at the text's length; 8 + 2 would run past it.
    EXPECT_EQ(TevGfx_substringWidth(kFont, lines, 7, 2), 12);
    EXPECT_TEV_ERROR(TevGfx_substringWidth(kFont, lines, 8, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevGfx_columnsWidth(kFont, 3), TEV_ERROR_UNSUPPORTED);
    TevString_free(ten);
    TevString_free(lines);
}

TEST_F(TevGfx, DrawingGuardsAndWrappedText)
{
    const int32_t g = TevScreen_getGraphics();
    // A width of 0 stops the fill but not the outline; a negative width stops the outline too.
    const TevRect empty = {1, 2, 0, 5};
    TevGfx_fillRect(g, &empty);
    TevGfx_drawRect(g, &empty);
    const TevRect negative = {1, 2, -1, 5};
    TevGfx_drawRect(g, &negative);
    TevGfx_drawChars(g, nullptr, 0, 0, 0);
    EXPECT_EQ(Calls(), (Strings{"drawRect 100 1 2 0 5"}));
    ClearCalls();

    TevHandle text = NewString("abcd\nxy");
    // "xy" is 12 wide in 30: centred (0) it starts at 10 + 18 / 2 = 19, right-aligned (2) at 10 +
    // 18 = 28. A width of 0 draws nothing, and the right-to-left direction gives the same places
    // as 2.
    TevGfx_drawWrapped(g, text, 10, 20, 30, 0);
    TevGfx_drawWrapped(g, text, 10, 20, 30, 2);
    TevGfx_drawWrapped(g, text, 10, 20, 0, 1);
    TevDefaults_setLanguageDirection(1);
    TevGfx_drawWrappedByDirection(g, text, 10, 20, 30);
    EXPECT_EQ(Calls(), (Strings{"drawChars 100 \"abcd\n\" 10 20", "drawChars 100 \"xy\" 19 30",
                                "drawChars 100 \"abcd\n\" 10 20", "drawChars 100 \"xy\" 28 30",
                                "drawChars 100 \"abcd\n\" 10 20", "drawChars 100 \"xy\" 28 30"}));
    TevString_free(text);
}

TEST_F(TevGfx, IconsUseThePaletteAndTheContextColour)
{
    const int32_t g = TevScreen_getGraphics();
    TevGfx_setColor(g, 0x123456);
    // 255 takes the context colour made opaque, 1 to 4 come from the palette, and 0, 5 and 254
    // stay fully transparent.
    const uint8_t bitmap[5 * 3] = {255, 1, 2, 3, 4, 0, 5, 254, 255, 1, 0, 0, 0, 0, 2};
    TevGfx_drawIcon5x3(g, bitmap, 7, 8);
    EXPECT_EQ(CallsStartingWith("drawRGB"), (Strings{"drawRGB 100 15 5 7 8 1"}));
    const std::vector<uint32_t> expected = {0xFF123456u, 0xFF000000u, 0xFFFFFFFFu, 0xFFC0C0C0u, 0xFF808080u,
                                            0,           0,           0,           0xFF123456u, 0xFF000000u,
                                            0,           0,           0,           0,           0xFFFFFFFFu};
    EXPECT_EQ(LastRgb(), expected);
}

TEST_F(TevGfx, ClipAndAlignment)
{
    const int32_t g = TevScreen_getGraphics();
    // The part left of 0 is cut off and the right edge stays at -5 + 100 = 95.
    const TevRect box = {-5, 10, 100, 20};
    TevGfx_clipRect(g, &box);
    EXPECT_EQ(CallsStartingWith("setClip"), (Strings{"setClip 100 0 10 95 20"}));

    uint8_t record[TEV_COMP_SIZE] = {};
    const TevRect rect = {10, 20, 30, 40};
    struct Case {
        uint8_t alignX, alignY, overflow, verticalOverflow;
        int32_t width, height;
        int32_t x, y;
    };
    // Content that fits uses the alignment bytes: 0 centres, 1 is left or top, 2 right or bottom.
    // Larger content uses the overflow bytes, whose codes differ: 0 keeps the start, 1 lines up
    // the ends (10 + 30 - 50 = -10) and 2 centres (10 - 20 / 2 = 0). An odd remainder rounds down:
    // 19 / 2 = 9 gives x 19.
    const Case cases[] = {
        {0, 0, 0, 0, 10, 10, 20, 35}, {1, 1, 0, 0, 10, 10, 10, 20},  {2, 2, 0, 0, 10, 10, 30, 50},
        {0, 0, 0, 0, 50, 50, 10, 20}, {0, 0, 1, 1, 50, 50, -10, 10}, {0, 0, 2, 2, 50, 50, 0, 15},
        {0, 0, 0, 0, 11, 11, 19, 34},
    };
    for (const Case& c : cases) {
        record[TEV_COMP_ALIGN_X] = c.alignX;
        record[TEV_COMP_ALIGN_Y] = c.alignY;
        record[TEV_COMP_OVERFLOW_ALIGN] = c.overflow;
        record[TEV_COMP_VOVERFLOW_ALIGN] = c.verticalOverflow;
        int32_t x = 0, y = 0;
        TevGfx_alignInRect(record, &rect, c.width, c.height, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

}  // namespace
}  // namespace tev_test
