#include "kjava_font.h"
#include "kve_run_services.h"
#include "ovms.h"
#include "raster_test_util.h"
#include "zv_font.h"

#include "core/device_root.h"
#include "device_root.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ksc_test::Canvas;
using Grid = std::vector<std::string>;

OVMS_SuiteInfo g_suite;
int g_testLoop = 0;

const OVMS_SuiteInfo* RunningSuite()
{
    return &g_suite;
}

int TestLoop()
{
    return g_testLoop;
}

void SetSize(const char16_t* name, DWORD value)
{
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, value, true));
}

// The fixed-metrics test face: a font of cell height h has the ascent
// h * 4 / 5, advances h / 4 for narrow characters (space, "i", ".", ":"),
// h * 3 / 4 for "m" and "w", h / 2 for the others, and a box of ink one
// pixel narrower than the advance from the top of the cell to the baseline.
// The sizes here are 8, 12 and 16: at 8 "A" advances 4 with ink 3 x 6.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::device::ProfileSetInt("font.test_face", 1);
        SetSize(SettingName::kVmFontSize0, 8);
        SetSize(SettingName::kVmFontSize1, 12);
        SetSize(SettingName::kVmFontSize2, 16);
        std::memset(&g_suite, 0, sizeof g_suite);
        g_testLoop = 0;
        KveRunServices services{};
        services.host.runningSuiteInfo = RunningSuite;
        services.host.testLoopMode = TestLoop;
        kve_setRunServices(services);
    }
    void TearDown() override
    {
        kjava_font_fini();
        kve_setRunServices(KveRunServices{});
    }

    // A run's start: with the cache on unless a test loop runs, and the
    // benchmark suite's fonts for the suite "JBenchmark".
    void Start(const char* suiteName = "Demo", int testLoop = 0, int screenWidth = 240)
    {
        kjava_font_fini();
        std::strcpy(g_suite.name, suiteName);
        g_testLoop = testLoop;
        kjava_font_init(screenWidth, 320);
        ASSERT_TRUE(kjava_font_ready());
    }

    static int Width(const ZvFont* font, const std::u16string& s)
    {
        return kjava_gfx_getStringWidth(font, s.data(), int(s.size()));
    }
    static int Fit(const ZvFont* font, const std::u16string& s, int maxWidth)
    {
        return kjava_gfx_getFitCharCount(font, s.data(), int(s.size()), maxWidth);
    }
    static Grid Draw(const ZvFont* font, const std::u16string& s, int w, int h, int x, int y,
                     const int32_t* clip = nullptr)
    {
        Canvas canvas(w, h);
        kjava_gfx_drawString(canvas.Surface(), clip, font, s.data(), int(s.size()), x, y, 0x1234);
        return canvas.Grid();
    }

    test_support::DeviceRoot device_;
};

TEST_F(Fonts, LookupFollowsTheGlyphCacheRules)
{
    struct Case {
        const char* suite;
        int testLoop;
        int sizeId;
        int faceStyle;
        int index;  // face x 24 + style x 3 + size
    };
    const Case cases[] = {
        // The cache gives the default font for plain small and unsized text
        // whatever the face.
        {"Demo", 0, 1, 32, 0},
        {"Demo", 0, 1, 64, 0},
        {"Demo", 0, 0, 64, 0},
        {"Demo", 0, 2, 1, 4},
        {"Demo", 0, 3, 64 | 2, 48 + 6 + 2},
        // Without it every face has its own entry.
        {"Demo", 1, 1, 32, 24},
        {"Demo", 1, 1, 64, 48},
        // The benchmark suite gets the system face in every style and size.
        {"JBenchmark", 0, 3, 32 | 5, 15 + 2},
        {"JBenchmark", 0, 1, 64, 0},
        {"JBenchmark", 1, 3, 32 | 5, 24 + 15 + 2},
        // A size id without a slot (the date picker asks for 12) is no
        // entry at all: the default entry.
        {"JBenchmark", 0, 12, 0, 0},
        {"JBenchmark", 0, 12, 3, 0},
        {"Demo", 0, 12, 1, 0},
        {"Demo", 1, 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " size " + std::to_string(c.sizeId) + " faceStyle " +
                     std::to_string(c.faceStyle) + " loop " + std::to_string(c.testLoop));
        Start(c.suite, c.testLoop);
        EXPECT_EQ(kjava_gfx_glyphCacheOn(), c.testLoop == 0);
        const ZvFont* font = ZvFontGetFont(c.sizeId, c.faceStyle);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->index, c.index);
    }
    EXPECT_EQ(ZvFontGetFontBySpecifier(1234), kjava_gfx_getFont(0, 0, 0));
    int32_t ids[3] = {};
    ZvFontGetSizeIds(ids);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 3), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(Fonts, SizesComeFromTheRegistryAndAZeroKeepsThePreviousOne)
{
    struct Case {
        DWORD medium;
        int height;
    };
    for (const Case& c : {Case{30, 30}, Case{0, 30}, Case{24, 24}}) {
        SetSize(SettingName::kVmFontSize1, c.medium);
        Start();
        for (int face = 0; face < 3; ++face)
            for (int style = 0; style < 8; ++style) {
                const ZvFont* medium = kjava_gfx_findFont(face * 32, style, 2);
                EXPECT_EQ(ZvFontGetHeight(medium), c.height) << "face " << face << " style " << style;
                EXPECT_EQ(ZvFontGetHeight(kjava_gfx_findFont(face * 32, style, 1)), 8);
            }
    }
    const ZvFont* font = kjava_gfx_findFont(64, 5, 3);
    EXPECT_EQ(ZvFontGetStyle(font), 5 | 2);
    EXPECT_EQ(ZvFontGetAscent(font), 16 * 4 / 5);
    EXPECT_EQ(ZvFontGetDescent(font), 16 - 16 * 4 / 5);
    EXPECT_EQ(ZvFontGetLeading(font), 0);
}

TEST_F(Fonts, WidthsAndFitCountsOnTheCachedAndTheGdiPaths)
{
    for (int testLoop : {0, 1}) {
        SCOPED_TRACE(testLoop ? "GDI" : "cached");
        Start("Demo", testLoop);
        const ZvFont* plain = ZvFontGetFont(1, 0);
        EXPECT_EQ(Width(plain, u"AAm"), 4 + 4 + 6);
        EXPECT_EQ(ZvFontGetCharWidth(plain, u'i'), 2);
        // A control character counts as a space on the cached path; GDI
        // measures the character itself.
        EXPECT_EQ(Width(plain, u"A\x01"), testLoop ? 4 + 4 : 4 + 2);
        EXPECT_EQ(Fit(plain, u"abc", 8), 2);
        EXPECT_EQ(Fit(plain, u"abc", 7), 1);
        EXPECT_EQ(Fit(plain, u"abc", 100), 3);
        EXPECT_EQ(Fit(plain, u"abc", 0), 0);
        // Italic text is wider by the overhang of its last character (1 on
        // the test face), and its fit limit shrinks by as much.
        const ZvFont* italic = ZvFontGetFont(1, 2);
        EXPECT_EQ(Width(italic, u"ab"), 8 + 1);
        EXPECT_EQ(Fit(italic, u"ab", 9), 2);
        EXPECT_EQ(Fit(italic, u"ab", 8), 1);
        EXPECT_EQ(Fit(italic, u"ab", 1), 0);
        // Text longer than the GDI text buffer is measured whole.
        EXPECT_EQ(Width(ZvFontGetFont(1, 1), std::u16string(1100, u'A')), 1100 * 4);
        EXPECT_EQ(Width(plain, u""), 0);
    }
}

TEST_F(Fonts, CachedGlyphsDrawWhatGdiDraws)
{
    // "A", a control character drawn as a space, "i": ink boxes 3 and 1
    // wide, 6 high, with advances 4, 2 and 2.
    const Grid expected = {
        "..........", ".###...#..", ".###...#..", ".###...#..",
        ".###...#..", ".###...#..", ".###...#..", "..........",
    };
    // A screen width that is no multiple of 4 gives mask rows with padding.
    for (int screenWidth : {240, 237}) {
        for (int testLoop : {0, 1}) {
            SCOPED_TRACE(std::string(testLoop ? "GDI" : "cached") + " on a screen " + std::to_string(screenWidth) +
                         " wide");
            Start("Demo", testLoop, screenWidth);
            EXPECT_EQ(kjava_gfx_textPath(ZvFontGetFont(1, 0), u"A", 1),
                      testLoop ? ZvTextPath::Gdi : ZvTextPath::Cached);
            EXPECT_EQ(Draw(ZvFontGetFont(1, 0), u"A\x01i", 10, 8, 1, 1), expected);
        }
    }
}

TEST_F(Fonts, CachedRealGlyphsDrawWhatGdiDrawsWholeAndClipped)
{
    // Real glyphs have ink with holes and several runs a row ("%", "@", "W").
    platform::device::ProfileSetInt("font.test_face", 0);
    const std::u16string line = u"Hg%@W&0 ,i";
    const int32_t clips[][4] = {{0, 0, 120, 24}, {5, 3, 37, 9}, {-7, -3, 14, 40}};
    for (const auto& clip : clips) {
        SCOPED_TRACE("clip at " + std::to_string(clip[0]) + "," + std::to_string(clip[1]));
        Start("Demo", 0);
        const Grid cached = Draw(ZvFontGetFont(1, 0), line, 120, 24, 2, 1, clip);
        Start("Demo", 1);
        const Grid gdi = Draw(ZvFontGetFont(1, 0), line, 120, 24, 2, 1, clip);
        EXPECT_EQ(cached, gdi);
        EXPECT_NE(cached, Grid(24, std::string(120, '.')));
    }
}

TEST_F(Fonts, EveryCachedGlyphIsItsCharacterDrawnAloneThroughGdi)
{
    // Real glyphs at the device's sizes: italic ones hang over their
    // advance, some reach left of their pen, underlined ones carry a line.
    platform::device::ProfileSetInt("font.test_face", 0);
    SetSize(SettingName::kVmFontSize0, 20);
    SetSize(SettingName::kVmFontSize1, 24);
    SetSize(SettingName::kVmFontSize2, 28);
    struct Cached {
        int style;
        int sizeId;
        WCHAR ch;
        int width;
        int height;
        Grid ink;
    };
    for (const char* suite : {"Demo", "JBenchmark"}) {
        SCOPED_TRACE(suite);
        const bool benchmark = std::strcmp(suite, "JBenchmark") == 0;
        std::vector<Cached> cached;
        Start(suite, 0);
        for (int style = 0; style < (benchmark ? 8 : 1); ++style) {
            for (int sizeId = 1; sizeId <= (benchmark ? 3 : 1); ++sizeId) {
                const ZvFont* font = ZvFontGetFont(sizeId, style);
                ASSERT_NE(font->glyphs, nullptr);
                for (WCHAR ch = 32; ch < 128; ++ch) {
                    const ZvGlyph& glyph = font->glyphs[ch];
                    if (!glyph.pixels)
                        continue;
                    Grid ink(size_t(glyph.height), std::string(size_t(glyph.width), '.'));
                    for (int y = 0; y < glyph.height; ++y)
                        for (int x = 0; x < glyph.width; ++x)
                            if (glyph.pixels[y * glyph.width + x])
                                ink[size_t(y)][size_t(x)] = '#';
                    cached.push_back({style, sizeId, ch, glyph.width, glyph.height, ink});
                }
            }
        }
        EXPECT_EQ(cached.size(), benchmark ? 24u * 26u : 96u);
        // Without the cache every character is measured and drawn by GDI.
        Start(suite, 1);
        for (const Cached& c : cached) {
            SCOPED_TRACE("style " + std::to_string(c.style) + " size " + std::to_string(c.sizeId) + " '" +
                         char(c.ch) + "'");
            const ZvFont* font = kjava_gfx_findFont(0, c.style, c.sizeId);
            EXPECT_EQ(Width(font, std::u16string(1, c.ch)), c.width);
            EXPECT_EQ(c.height, font->height);
            EXPECT_EQ(Draw(font, std::u16string(1, c.ch), c.width, c.height, 0, 0), c.ink);
        }
    }
}

TEST_F(Fonts, TextAtAClipEdgeChangesNothingOutsideClipAndSurface)
{
    for (int testLoop : {0, 1}) {
        SCOPED_TRACE(testLoop ? "GDI" : "cached");
        Start("Demo", testLoop);
        // "AA" from x = -2: the first "A" loses two columns to the surface,
        // the clip cuts the second one and the rows below row 4.
        const int32_t clip[4] = {-5, 2, 9, 3};
        EXPECT_EQ(Draw(ZvFontGetFont(1, 0), u"AA", 8, 6, -2, 1, clip), (Grid{
                                                                           "........",
                                                                           "........",
                                                                           "#.##....",
                                                                           "#.##....",
                                                                           "#.##....",
                                                                           "........",
                                                                       }));
        // Wholly outside: nothing.
        EXPECT_EQ(Draw(ZvFontGetFont(1, 0), u"AA", 8, 6, 8, 0), Grid(6, "........"));
        EXPECT_EQ(Draw(ZvFontGetFont(1, 0), u"AA", 8, 6, -100, -100), Grid(6, "........"));
    }
}

TEST_F(Fonts, BenchmarkSuiteDrawsItsCharacterSetFromTheCacheAndTheRestThroughGdi)
{
    Start("JBenchmark");
    const ZvFont* bold = ZvFontGetFont(1, 64 | 1);
    EXPECT_EQ(bold->face, 0);
    ASSERT_NE(bold->glyphs, nullptr);
    EXPECT_NE(bold->glyphs[u'a'].pixels, nullptr);
    EXPECT_EQ(bold->glyphs[u'x'].pixels, nullptr);
    EXPECT_EQ(bold->glyphs[1].pixels, bold->glyphs[32].pixels);
    EXPECT_EQ(kjava_gfx_textPath(bold, u"ax", 2), ZvTextPath::Cached);
    EXPECT_EQ(Width(bold, u"ax"), 8);
    EXPECT_EQ(Draw(bold, u"ax", 9, 7, 0, 0), (Grid{
                                                 "###.###..",
                                                 "###.###..",
                                                 "###.###..",
                                                 "###.###..",
                                                 "###.###..",
                                                 "###.###..",
                                                 ".........",
                                             }));
}

TEST_F(Fonts, OnlyTextWithARightToLeftCharacterIsDrawnRightToLeft)
{
    Start();
    const ZvFont* plain = ZvFontGetFont(1, 0);
    const ZvFont* bold = ZvFontGetFont(1, 1);
    struct Case {
        const ZvFont* font;
        std::u16string text;
        ZvTextPath path;
    };
    const Case cases[] = {
        {plain, u"abc", ZvTextPath::Cached},
        {plain, u"a\u05D0", ZvTextPath::GdiRightToLeft},
        {bold, u"abc", ZvTextPath::Gdi},
        {bold, u"\u05D0b", ZvTextPath::GdiRightToLeft},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kjava_gfx_textPath(c.font, c.text.data(), int(c.text.size())), c.path);
    // Right-to-left text is measured through GDI.
    EXPECT_EQ(Width(plain, u"a\u05D0"), 8);
}

TEST_F(Fonts, NothingIsDrawnWithoutASurfaceOrIntoAnImmutableOne)
{
    Start();
    const ZvFont* plain = ZvFontGetFont(1, 0);
    kjava_gfx_drawString(nullptr, nullptr, plain, u"A", 1, 0, 0, 0xFFFF);
    Canvas canvas(4, 4);
    canvas.Surface()->mutableFlag = 0;
    kjava_gfx_drawString(canvas.Surface(), nullptr, plain, u"A", 1, 0, 0, 0xFFFF);
    EXPECT_EQ(canvas.Drawn(), 0);
    // After the run there is no font at all.
    kjava_font_fini();
    EXPECT_EQ(ZvFontGetFont(1, 0), nullptr);
    EXPECT_EQ(Width(plain, u"A"), 0);
}

}  // namespace
