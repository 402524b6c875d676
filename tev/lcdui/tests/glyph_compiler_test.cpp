/*
 * Checks the compiler that turns a glyph's pixels into ARM words, comparing its output with
 * hand-written word lists and running the words over small frames. A glyph becomes a chain of
 * halfword stores that step r0 from one lit pixel to the next and end in a return. The first tests
 * work on encoder output directly; the later ones go through a shared code area, where
 * GlyphCompiler_begin comes before GlyphCompiler_addGlyph, and painting then finds the code by
 * character. Steps are bytes over rows of 240 16-bit pixels, so one row down is 480.
 */
#include "glyph_compiler.h"

#include "services_kit_fixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kLit = 0xFFFFFFFFu;

// ADD to r0 with n in the low eight bits. n must stay below 256, because the bits above them
// select a rotation of the immediate. Add(254) moves r0 on by 127 pixels.
uint32_t Add(uint32_t n)
{
    return GLYPH_ARM_ADD_R0 | n;
}
// A halfword store that adds d to r0 afterwards. The instruction keeps its offset in two separate
// nibbles, so d = 18 (0x12) gives 0x100 | 2; d must be below 256.
uint32_t Strh(uint32_t d)
{
    return GLYPH_ARM_STRH_R1_POST | (d >> 4) << 8 | (d & 15);
}

// A cell of width x height with the given pixels lit.
std::vector<uint32_t> Cell(int width, int height, const std::vector<std::pair<int, int>>& lit)
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u);  // opaque black: not lit
    // Coordinates are not checked here, so each pair must lie inside width x height.
    for (auto [x, y] : lit)
        pixels[size_t(y) * size_t(width) + size_t(x)] = kLit;
    return pixels;
}

// space is in bytes. A refusal comes back as an empty vector, which can't be mistaken for a blank
// glyph, since that still yields its return word.
std::vector<uint32_t> Encode(const std::vector<uint32_t>& pixels, int width, int height, int space = 4096)
{
    std::vector<uint32_t> out(size_t(space / 4), 0);
    uint32_t* end = GlyphCompiler_encodeGlyph(pixels.data(), width, height, out.data(), space);
    if (!end)
        return {};
    return std::vector<uint32_t>(out.data(), end);
}

using GlyphCompiler = ServicesKit;

// Each lit pixel is one STRH whose post-index leads to the next lit pixel in row order; the last
// one steps by 0. A step of 256 or more does not fit that offset, so the store uses #0 and ADDs
// carry the distance. 254 is the largest even 8-bit immediate, which keeps r0 on a pixel boundary
// after each ADD.
TEST_F(GlyphCompiler, EncoderWordsForSyntheticGlyphs)
{
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, int>> lit;
        std::vector<uint32_t> words;
    };
    // In the "post-index below 256" case, pixels 0, 1 and 3 of one row lie 2 and 4 bytes apart,
    // hence #2, #4 and the closing #0.
    const Case cases[] = {
        {"space: the lone return", 4, 3, {}, {GLYPH_ARM_BX_LR}},
        {"top-left pixel: no add", 4, 3, {{0, 0}}, {Strh(0), GLYPH_ARM_BX_LR}},
        {"first pixel at byte 4", 4, 3, {{2, 0}}, {Add(4), Strh(0), GLYPH_ARM_BX_LR}},
        // Row 1, column 3: (240 + 3) * 2 = 486 bytes = 254 + 232.
        {"first-pixel adds split at 254", 4, 3, {{3, 1}}, {Add(254), Add(232), Strh(0), GLYPH_ARM_BX_LR}},
        {"post-index below 256", 4, 3, {{0, 0}, {1, 0}, {3, 0}}, {Strh(2), Strh(4), Strh(0), GLYPH_ARM_BX_LR}},
        // From (3, 0) to (0, 1): 480 - 6 = 474 bytes.
        {"#0 plus adds from 256",
         4,
         3,
         {{3, 0}, {0, 1}},
         {Add(6), Strh(0), Add(254), Add(220), Strh(0), GLYPH_ARM_BX_LR}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(Cell(c.width, c.height, c.lit), c.width, c.height), c.words) << c.what;
}

// The encoder wants a word to spare: three words would fill 12 bytes exactly and are refused,
// while 16 bytes take them.
TEST_F(GlyphCompiler, EncoderRefusesCodeThatReachesTheLastWord)
{
    std::vector<uint32_t> pixels = Cell(4, 1, {{0, 0}, {1, 0}});  // STRH #2, STRH #0, BX: 3 words
    EXPECT_TRUE(Encode(pixels, 4, 1, 12).empty());
    EXPECT_EQ(Encode(pixels, 4, 1, 16).size(), 3u);
}

TEST_F(GlyphCompiler, ExecutorPaintsAndRefusesForeignWords)
{
    std::vector<uint16_t> frame(240 * 3, 0);
    GlyphFrame bounds{frame.data(), frame.data() + frame.size()};
    std::vector<uint32_t> code = Encode(Cell(4, 3, {{1, 0}, {0, 2}, {3, 2}}), 4, 3);
    // The destination is row 1, column 10, so glyph pixel (1, 0) lands in column 11, the third
    // character of a grid that starts at column 9. Pixels outside the bounds are skipped without
    // making the call fail.
    ASSERT_TRUE(
        GlyphCompiler_execute(code.data(), code.data() + code.size(), frame.data() + 240 + 10, 0xF800, bounds));
    std::string grid;
    for (int y = 0; y < 3; ++y) {
        for (int x = 9; x < 15; ++x)
            grid += frame[size_t(y) * 240 + size_t(x)] == 0xF800 ? '#' : '.';
        grid += '\n';
    }
    EXPECT_EQ(grid,
              "......\n"
              "..#...\n"
              "......\n");
    // The glyph reaches below the frame: only the pixels inside are painted.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xF800), 1);

    // Add(2) moves to pixel 1, where the store after the MOV would paint if execution went on.
    const uint32_t foreign[] = {Add(2), 0xE3A00000u /* MOV r0, #0 */, Strh(0), GLYPH_ARM_BX_LR};
    const uint32_t rotated[] = {GLYPH_ARM_ADD_R0 | 0x100u | 1u, GLYPH_ARM_BX_LR};  // ADD with a rotated immediate
    // The store is valid, but the words run out before a return, so the call fails after it has
    // painted.
    const uint32_t noReturn[] = {Strh(0)};
    frame.assign(frame.size(), 0);
    EXPECT_FALSE(GlyphCompiler_execute(foreign, foreign + 4, frame.data(), 0xFFFF, bounds));
    EXPECT_FALSE(GlyphCompiler_execute(rotated, rotated + 2, frame.data(), 0xFFFF, bounds));
    EXPECT_FALSE(GlyphCompiler_execute(noReturn, noReturn + 1, frame.data() + 4, 0xFFFF, bounds));
    EXPECT_EQ(frame[1], 0);  // nothing after the foreign word ran
    // A refusal does not undo earlier stores: the pixel written before the words ran out stays.
    EXPECT_EQ(frame[4], 0xFFFF);
}

TEST_F(GlyphCompiler, AFullAreaKeepsTheGlyphsCompiledSoFar)
{
    // Each glyph: a 2 x 2 block = STRH #2, STRH #0, ADD #254, ADD #224,
    // STRH #2, STRH #0, BX: 7 words.
    std::vector<uint32_t> block = Cell(2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    GlyphCompiler_setAreaBytesForTest(88);  // 22 words: three glyphs, the last word never used
    GlyphCompiler_begin(2);
    EXPECT_TRUE(GlyphCompiler_hasRun());
    EXPECT_TRUE(GlyphCompiler_addGlyph(u'e', block.data(), 2, 2, 3));
    EXPECT_TRUE(GlyphCompiler_addGlyph(u't', block.data(), 2, 2, 4));
    EXPECT_TRUE(GlyphCompiler_addGlyph(u'o', block.data(), 2, 2, 5));
    // Three glyphs take 21 of the 22 words, so the fourth finds no room for its seven.
    EXPECT_FALSE(GlyphCompiler_addGlyph(u'a', block.data(), 2, 2, 6));
    // 3 glyphs x 7 words x 4 bytes; the refused glyph adds nothing.
    EXPECT_EQ(GlyphCompiler_usedBytes(), 84);
    EXPECT_NE(GlyphCompiler_code(u'o'), nullptr);
    EXPECT_EQ(GlyphCompiler_code(u'a'), nullptr);
    EXPECT_EQ(GlyphCompiler_code(u'J'), nullptr);
    EXPECT_EQ(GlyphCompiler_advance(u't'), 4);

    std::vector<uint16_t> frame(240 * 2, 0);
    const char16_t text[] = u"tote";
    // The advances 4, 5 and 4 of 't', 'o' and 't' put the four blocks at columns 0, 4, 9 and 13.
    ASSERT_TRUE(GlyphCompiler_paint(text, 4, frame.data(), 0x07E0, {frame.data(), frame.data() + frame.size()}));
    std::string row;
    for (int x = 0; x < 18; ++x)
        row += frame[size_t(x)] == 0x07E0 ? '#' : '.';
    EXPECT_EQ(row, "##..##...##..##...");
}

// Painting works from a plan made when the glyph was added; it must paint
// what the words do, at a frame's edge too, and once a word of the area
// changes the words as they stand decide (a foreign word refuses the text).
TEST_F(GlyphCompiler, PaintFollowsTheWordsOfTheArea)
{
    // 'e': a run of three and a lone pixel below; 't': a lone pixel.
    std::vector<uint32_t> e = Cell(4, 2, {{0, 0}, {1, 0}, {2, 0}, {1, 1}});
    std::vector<uint32_t> t = Cell(4, 2, {{3, 1}});
    GlyphCompiler_begin(2);
    ASSERT_TRUE(GlyphCompiler_addGlyph(u'e', e.data(), 4, 2, 5));
    ASSERT_TRUE(GlyphCompiler_addGlyph(u't', t.data(), 4, 2, 4));
    // The code of 't' is four words (ADD #254, ADD #232, STRH #0, BX) and was added last, so this
    // is the end of the words in use.
    const uint32_t* areaEnd = GlyphCompiler_code(u't') + 4;

    std::vector<uint16_t> frame(240 * 3, 0), expected(frame.size(), 0);
    const GlyphFrame bounds{frame.data(), frame.data() + frame.size()};
    const GlyphFrame expectedBounds{expected.data(), expected.data() + expected.size()};
    // Paints "ete" at dest (an offset into the frame) both ways.
    auto paintBoth = [&](size_t dest) {
        frame.assign(frame.size(), 0);
        expected.assign(expected.size(), 0);
        const bool painted = GlyphCompiler_paint(u"ete", 3, frame.data() + dest, 0x001F, bounds);
        size_t at = dest;
        for (char16_t c : std::u16string(u"ete")) {
            // The result is ignored: this side supplies the reference pixels, and paintBoth
            // returns the verdict of GlyphCompiler_paint.
            GlyphCompiler_execute(GlyphCompiler_code(c), areaEnd, expected.data() + at, 0x001F, expectedBounds);
            at += size_t(GlyphCompiler_advance(c));
        }
        return painted;
    };
    auto row = [&](size_t y) {
        std::string s;
        for (size_t x = 0; x < 14; ++x)
            s += frame[y * 240 + x] == 0x001F ? '#' : '.';
        return s;
    };

    ASSERT_TRUE(paintBoth(0));
    EXPECT_EQ(frame, expected);
    // The glyphs start at columns 0, 5 and 9. In the second row that puts the lone pixels at 0 +
    // 1, 5 + 3 and 9 + 1.
    EXPECT_EQ(row(0) + "|" + row(1), "###......###..|.#......#.#...");
    ASSERT_TRUE(paintBoth(2 * 240));  // the glyphs' second rows fall below the frame
    EXPECT_EQ(frame, expected);
    // Two 'e' runs of three pixels; the pixel of 't' is in its second row and falls outside.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x001F), 6);

    // 'e' is STRH #2, STRH #2, STRH #0, ADD #254, ADD #224, STRH #0, BX.
    auto* words = const_cast<uint32_t*>(GlyphCompiler_code(u'e'));
    ASSERT_EQ(words[0], Strh(2));
    words[0] = Strh(4);  // still a glyph instruction, of another step
    ASSERT_TRUE(paintBoth(0));
    EXPECT_EQ(frame, expected);
    // The first step now skips a pixel: stores land at columns 0, 2 and 3 instead of 0, 1 and 2.
    EXPECT_EQ(row(0).substr(0, 4), "#.##");

    words[0] = 0xE3A00000u;  // MOV r0, #0
    EXPECT_FALSE(paintBoth(0));
    // The 't' has intact words but is not painted either, because the refusal covers the whole
    // text.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x001F), 0);

    // Putting the old word back must bring the old picture back, so an earlier mismatch leaves no
    // lasting mark.
    words[0] = Strh(2);
    ASSERT_TRUE(paintBoth(0));
    EXPECT_EQ(row(0) + "|" + row(1), "###......###..|.#......#.#...");
}

TEST_F(GlyphCompiler, SelectionOfTheFastPath)
{
    std::vector<uint32_t> block = Cell(2, 2, {{0, 0}, {1, 1}});
    GlyphCompiler_begin(10);
    for (char16_t c : std::u16string(u"Hello"))
        GlyphCompiler_addGlyph(c, block.data(), 2, 2, 6);
    // The starting context, which qualifies as it stands; with() changes a copy of it, so cases
    // don't affect each other.
    const GlyphDraw screen = {0, 13, 13, 0, 0, 240, 320, 240, 320};

    struct Case {
        const char* what;
        GlyphDraw draw;
        std::u16string text;
        int32_t x, y;
        bool fast;
    };
    auto with = [&](auto change) {
        GlyphDraw d = screen;
        change(d);
        return d;
    };
    // "Hello" is 5 x 6 = 30 wide, so x = 210 ends at 240 and is refused, while 209 passes. The two
    // cases with clipY = 5 alone or with a width of 200 have the same box inside the clip, yet the
    // narrower clip is refused.
    const Case cases[] = {
        {"top left of a full clip", screen, u"Hello", 0, 0, true},
        {"a character without code", screen, u"HelJo", 0, 0, false},
        {"x = -1", screen, u"Hello", -1, 0, false},
        {"box ends exactly at the clip's right edge", screen, u"Hello", 210, 0, false},
        {"box ends one short of it", screen, u"Hello", 209, 0, true},
        {"clip neither at the top nor 240 wide", with([](GlyphDraw& d) { d.clipY = 5, d.clipWidth = 200; }),
         u"Hello", 0, 10, false},
        {"clip 240 wide below the top", with([](GlyphDraw& d) { d.clipY = 5; }), u"Hello", 0, 10, true},
        {"clip not at x 0", with([](GlyphDraw& d) { d.clipX = 1; }), u"Hello", 2, 0, false},
        {"bold font", with([](GlyphDraw& d) { d.fontStyle = 1; }), u"Hello", 0, 0, false},
        {"another height", with([](GlyphDraw& d) { d.fontHeight = 16; }), u"Hello", 0, 0, false},
        {"a surface of another width", with([](GlyphDraw& d) { d.surfaceWidth = 176; }), u"Hello", 0, 0, false},
        // The clip as the MIDlet set it may reach below the surface: the box
        // must still fit the surface.
        {"clip below the surface", with([](GlyphDraw& d) { d.clipY = 300, d.clipHeight = 100; }), u"Hello", 0, 312,
         false},
        {"clip above the surface", with([](GlyphDraw& d) { d.clipY = -50, d.clipHeight = 100; }), u"Hello", 0, -5,
         false},
    };
    for (const Case& c : cases) {
        // The text is checked once the context has passed; the width handed over matches the
        // advance of 6 given to each glyph above.
        const bool fast = GlyphCompiler_contextQualifies(c.draw) &&
                          GlyphCompiler_textQualifies(c.draw, c.text.data(), int32_t(c.text.size()), c.x, c.y,
                                                      int32_t(c.text.size()) * 6);
        EXPECT_EQ(fast, c.fast) << c.what;
    }
}

TEST_F(GlyphCompiler, TheOrderHasEachCharacterOnce)
{
    // The length is passed explicitly, so the order needs no terminator.
    std::u16string order(kGlyphCompilerOrder, GLYPH_CHAR_COUNT);
    for (char16_t c : order) {
        EXPECT_EQ(std::count(order.begin(), order.end(), c), 1) << char(c);
        EXPECT_TRUE(c >= 10 && c < GLYPH_CHAR_LIMIT);
    }
    // These letters get no place in the order; 'J' also serves as the character without code in
    // the tests above.
    for (char16_t c : {u'J', u'Q', u'X'})
        EXPECT_EQ(order.find(c), std::u16string::npos);
}

}  // namespace
