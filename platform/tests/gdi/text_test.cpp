/*
 * Checks font metrics, text widths and rendered glyphs against an independent source. Most
 * expectations come from the Tahoma file itself, read or rendered with FreeType, or from other GDI
 * calls that must agree with the one tested. The Text fixture gives each test a fresh memory DC,
 * into which the tests select fonts from Tahoma and sometimes a bitmap. The last test switches to
 * a face with fixed advances, so that line breaking can be checked with plain numbers.
 */
#include "core/device_root.h"
#include "device_root.h"

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The caller owns the font and must take it out of the DC before deleting it. A positive height
// asks for the height of the whole character cell, a negative one for the height of the em.
HFONT Tahoma(LONG height, LONG weight = FW_NORMAL, BYTE italic = 0)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    // 14 bytes are the six UTF-16 letters and their terminator.
    std::memcpy(lf.lfFaceName, u"Tahoma", 14);
    return CreateFontIndirectW(&lf);
}

// The font file's own vertical metrics, read with FreeType.
struct FileMetrics {
    int winAscent, winDescent, unitsPerEm;
};
// Returns zeros when FreeType or the file cannot be opened, so callers have to check unitsPerEm
// before dividing by it.
FileMetrics ReadFile(const char* path)
{
    FT_Library lib;
    FT_Face face;
    FileMetrics m{};
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face))
        return m;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    m = FileMetrics{os2->usWinAscent, os2->usWinDescent, face->units_per_EM};
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return m;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override { dc_ = CreateCompatibleDC(nullptr); }
    void TearDown() override { DeleteDC(dc_); }
    // Constructed before SetUp runs and destroyed after TearDown, so the device root outlives the
    // DC.
    test_support::DeviceRoot root_;
    HDC dc_;
};

TEST_F(Text, MetricsFollowTheFontFilesWindowsMetrics)
{
    FileMetrics f = ReadFile("/usr/share/wine/fonts/tahoma.ttf");
    ASSERT_GT(f.unitsPerEm, 0);
    struct Case {
        LONG lfHeight;
    } cases[] = {{13}, {16}, {-11}, {-16}};
    for (const Case& c : cases) {
        HGDIOBJ old = SelectObject(dc_, Tahoma(c.lfHeight));
        TEXTMETRICW tm;
        ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
        // In font units. A positive lfHeight is spread over this cell, so the ascent gets the
        // share winAscent / cell of it.
        double cell = f.winAscent + f.winDescent;
        if (c.lfHeight > 0) {
            EXPECT_EQ(tm.tmHeight, c.lfHeight);
            EXPECT_EQ(tm.tmAscent, std::lround(f.winAscent * c.lfHeight / cell));
        } else {
            // A negative lfHeight scales the em instead: -16 with 2048 units per em would give
            // 1/128 pixel per unit. The cell then comes out on its own, rounded.
            double scale = double(-c.lfHeight) / f.unitsPerEm;
            EXPECT_EQ(tm.tmHeight, std::lround(cell * scale));
            EXPECT_EQ(tm.tmAscent, std::lround(f.winAscent * scale));
            // Internal leading is the cell height less the em height; lfHeight is negative here,
            // so adding it subtracts the em.
            EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight + c.lfHeight);
        }
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight) << c.lfHeight;
        EXPECT_GT(tm.tmAveCharWidth, 0);
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        // The inner call puts the former font back and returns the Tahoma one, which can then be
        // deleted.
        DeleteObject(SelectObject(dc_, old));
    }
}

TEST_F(Text, ExtentsAreSumsOfWholeAdvancesAndFitCountsCharacters)
{
    HGDIOBJ old = SelectObject(dc_, Tahoma(-13));
    const char16_t* s = u"Moltra wins";
    int n = 11;
    // One width for each code from 0 to 127, so a character of the ASCII text is its own index.
    std::vector<INT> widths(128);
    ASSERT_TRUE(GetCharWidth32W(dc_, 0, 127, widths.data()));
    int sum = 0, firstThree = 0;
    for (int i = 0; i < n; ++i) {
        sum += widths[size_t(s[i])];
        if (i == 2)
            firstThree = sum;
    }
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, s, n, &size));
    EXPECT_EQ(size.cx, sum);
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    EXPECT_EQ(size.cy, tm.tmHeight);
    int fit = -1;
    std::vector<INT> dx(static_cast<size_t>(n));
    // The limit equals the width of "Mol" exactly, which must still fit. The dx entries are
    // running totals, so dx[2] is the width of the first three characters together.
    ASSERT_TRUE(GetTextExtentExPointW(dc_, s, n, firstThree, &fit, dx.data(), &size));
    EXPECT_EQ(fit, 3);
    EXPECT_EQ(dx[2], firstThree);
    // One pixel less drops the third character; the array of totals may be left out.
    GetTextExtentExPointW(dc_, s, n, firstThree - 1, &fit, nullptr, &size);
    EXPECT_EQ(fit, 2);
    // Bold comes from the bold file and is wider.
    HGDIOBJ regular = SelectObject(dc_, Tahoma(-13, FW_BOLD));
    SIZE bold;
    GetTextExtentPoint32W(dc_, s, n, &bold);
    EXPECT_GT(bold.cx, sum);
    DeleteObject(regular);
    DeleteObject(SelectObject(dc_, old));
}

TEST_F(Text, RenderingIsMonochromeInkWithinTheGlyphBox)
{
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader = BITMAPINFOHEADER{40, 40, -24, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i)
        bmi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    uint8_t* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc_, bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    // 7 is neither black nor the white text colour, so a filled background or a smoothed edge
    // would show up as a third value. The width of 40 is a multiple of 4, so rows have no padding
    // and 40 * 24 bytes are the whole bitmap.
    std::memset(bits, 7, 40 * 24);
    HGDIOBJ oldBm = SelectObject(dc_, bm);
    HGDIOBJ oldFont = SelectObject(dc_, Tahoma(-20));
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkMode(dc_, TRANSPARENT);
    ASSERT_TRUE(ExtTextOutW(dc_, 10, 0, 0, nullptr, u"H", 1, nullptr));
    ABC abc;
    ASSERT_TRUE(GetCharABCWidthsW(dc_, u'H', u'H', &abc));
    // The start values lie outside the 40 columns, so the first ink pixel replaces both.
    int minX = 99, maxX = -1, ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t v = bits[y * 40 + x];
            ASSERT_TRUE(v == 7 || v == 255) << int(v);
            if (v == 255) {
                ++ink;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    EXPECT_GT(ink, 20);
    // abcA is the gap between the pen position, 10 here, and the ink; abcB is the width of the ink
    // itself.
    EXPECT_EQ(minX, 10 + abc.abcA);
    EXPECT_EQ(maxX - minX + 1, int(abc.abcB));
    // The oblique leans right: its ink ends further right.
    DeleteObject(SelectObject(dc_, Tahoma(-20, FW_NORMAL, 1)));
    ABC italic;
    GetCharABCWidthsW(dc_, u'l', u'l', &italic);
    ABC upright;
    HGDIOBJ it = SelectObject(dc_, Tahoma(-20));
    GetCharABCWidthsW(dc_, u'l', u'l', &upright);
    // abcC is the space from the end of the ink to the end of the advance, so it shrinks as the
    // ink reaches further right.
    EXPECT_LT(italic.abcC, upright.abcC);
    DeleteObject(it);
    DeleteObject(SelectObject(dc_, oldFont));
    SelectObject(dc_, oldBm);
    DeleteObject(bm);
}

// Glyphs of several sizes and slants in turn, each the first of its size and
// slant to be drawn: each is what FreeType renders for that size and slant
// alone, whatever the engine rendered before it.
TEST_F(Text, EachGlyphHasItsOwnSizeAndSlantWhateverCameBefore)
{
    // A width of 64 needs no row padding, so y * kW + x addresses a pixel in both the bitmap and
    // the expected picture.
    constexpr int kW = 64, kH = 48, kPen = 16, kBaseline = 34;
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader = BITMAPINFOHEADER{40, kW, -kH, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i)
        bmi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    uint8_t* bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc_, bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    ASSERT_NE(bm, nullptr);
    HGDIOBJ oldBm = SelectObject(dc_, bm);
    SetTextColor(dc_, RGB(255, 255, 255));
    SetBkMode(dc_, TRANSPARENT);
    // Makes the y given to ExtTextOutW the baseline, the line FreeType measures bitmap_top from.
    SetTextAlign(dc_, TA_BASELINE | TA_LEFT);

    FT_Library lib;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/wine/fonts/tahoma.ttf", 0, &face), 0);
    struct Case {
        LONG height;
        BYTE italic;
        char16_t ch;
    };
    // The four pairings of size and slant alternate, and no character occurs twice, so a size or
    // slant left over from the glyph before would change the picture.
    const Case cases[] = {{-21, 0, u'#'}, {-27, 0, u'$'}, {-21, 1, u'%'}, {-21, 1, u'&'},
                          {-27, 1, u'('}, {-21, 0, u')'}, {-21, 0, u'*'}, {-27, 0, u'+'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + (c.italic ? " italic " : " upright ") + char(c.ch));
        HGDIOBJ oldFont = SelectObject(dc_, Tahoma(c.height, FW_NORMAL, c.italic));
        // The cases share one bitmap, so the previous glyph has to go first.
        std::memset(bits, 0, kW * kH);
        ASSERT_TRUE(ExtTextOutW(dc_, kPen, kBaseline, 0, nullptr, &c.ch, 1, nullptr));
        DeleteObject(SelectObject(dc_, oldFont));

        // A width of 0 means the same as the height, and the negated lfHeight is the em size in
        // pixels.
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(-c.height));
        // 16.16 fixed point: 0x10000 is 1 and 0x3333 is about 0.2, so a point 10 pixels above the
        // baseline moves 2 to the right.
        FT_Matrix m{0x10000, c.italic ? 0x3333 : 0, 0, 0x10000};
        FT_Set_Transform(face, &m, nullptr);
        ASSERT_EQ(FT_Load_Char(face, c.ch, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO), 0);
        const FT_Bitmap& glyph = face->glyph->bitmap;
        std::vector<uint8_t> expected(kW * kH, 0);
        // The mono bitmap holds 8 pixels a byte, leftmost in the highest bit: column 10 is bit 7 -
        // 2 = 5 of byte 1. bitmap_top counts up from the baseline, so a value of 15 puts the first
        // row at 34 - 15 = 19.
        for (int row = 0; row < int(glyph.rows); ++row)
            for (int col = 0; col < int(glyph.width); ++col)
                if ((glyph.buffer[row * glyph.pitch + col / 8] >> (7 - col % 8)) & 1)
                    expected[size_t((kBaseline - face->glyph->bitmap_top + row) * kW + kPen +
                                    face->glyph->bitmap_left + col)] = 255;
        // Comparing the whole canvas also catches stray ink away from the glyph.
        EXPECT_EQ(std::vector<uint8_t>(bits, bits + kW * kH), expected);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    SelectObject(dc_, oldBm);
    DeleteObject(bm);
}

TEST_F(Text, TestFaceGivesFixedAdvancesForLayout)
{
    platform::device::ProfileSet("font.test_face", "1");
    HGDIOBJ old = SelectObject(dc_, Tahoma(-12));
    SIZE size;
    GetTextExtentPoint32W(dc_, u"aWi ", 4, &size);
    // The advances are 6 for a, 9 for W, 3 for i and 3 for the space.
    EXPECT_EQ(size.cx, 6 + 9 + 3 + 3);
    EXPECT_EQ(size.cy, 12);
    struct Case {
        const char16_t* text;
        int width;
        int lines;
    } cases[] = {
        {u"aaa aaa aaa", 50, 2},                              // "aaa aaa" is 39 wide, one more word is 60
        {u"aaa aaa aaa", 60, 1}, {u"aaaaaaaaaaaa b", 30, 2},  // a word wider than the box keeps its own line
        {u"one\r\ntwo", 200, 2}, {u"", 50, 1},
    };
    for (const Case& c : cases) {
        RECT rc{0, 0, c.width, 0};
        // DT_CALCRECT measures without drawing and writes the height into rc.bottom; -1 means the
        // text ends at its null. Text exactly as wide as the box, 60 in 60, stays on one line, and
        // empty text still counts as one.
        int h = DrawTextW(dc_, c.text, -1, &rc, DT_CALCRECT | DT_WORDBREAK);
        EXPECT_EQ(h, 12 * c.lines) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(rc.bottom, 12 * c.lines);
    }
    DeleteObject(SelectObject(dc_, old));
}

}  // namespace
