/*
 * Compares the drawing calls made through a graphics context with direct calls to the raster
 * primitives, or with pixel values worked out by hand. Most contexts here are records on the stack
 * that point at a test canvas and are passed as integer handles, so no running VM is needed;
 * creating a real context takes VM memory and is tested inside a VM run. State set on the context,
 * such as colour, clip, stroke style and font, decides what the next drawing call does, so the
 * tests set it first. Text also needs the font system started beforehand and stopped afterwards.
 */
#include "zv_graphics.h"
#include "kjava_font.h"
#include "km_service.h"
#include "raster_test_util.h"
#include "vm_run_fixture.h"
#include "zv_font.h"

#include "core/device_root.h"
#include "device_root.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ksc_test::Canvas;
using Grid = std::vector<std::string>;

// A context record on the test's own memory, as ZvGraphicsCreate would
// leave it on the canvas.
struct Context {
    // Value-initialising the record gives clip origin (0, 0), colour 0, stroke style 0 and no
    // font; only the surface and clip size are filled in. The canvas must outlive the context,
    // which keeps a pointer to its surface.
    explicit Context(Canvas& canvas)
    {
        record.surface = canvas.Surface();
        record.clipWidth = canvas.Surface()->width;
        record.clipHeight = canvas.Surface()->height;
    }
    // The handle is the record's address, so it is valid only while this Context exists and stays
    // where it is.
    int Handle() { return static_cast<int>(reinterpret_cast<intptr_t>(&record)); }

    ZvGraphics record = {};
};

// A changed field order or size stops the build here. The four clip values take bytes 4 to 19, and
// the four bytes before them match a 32-bit pointer, the same size the integer handles rely on.
static_assert(offsetof(ZvGraphics, clipX) == 4 && offsetof(ZvGraphics, colour) == 20 &&
              offsetof(ZvGraphics, rgb) == 24 && offsetof(ZvGraphics, strokeStyle) == 28 &&
              offsetof(ZvGraphics, font) == 32);

TEST(ZvGraphics, EachOperationReachesItsPrimitiveByTheStrokeStyle)
{
    using Op = std::function<void(int graphics)>;
    using Reference = std::function<void(RasterSurface*, const RasterClip*, uint16_t)>;
    const int32_t r[4] = {1, 2, 12, 9};
    const int32_t xs[3] = {0, 13, 4}, ys[3] = {1, 3, 11};
    struct Case {
        const char* name;
        // Style 0 picks the solid outline, while 1 and 5 both pick the dotted one. Fills stay
        // solid whatever the style, which is why they run with 5.
        int stroke;
        Op op;
        Reference reference;
    };
    const Case cases[] = {
        {"line", 0, [](int g) { ZvGraphicsDrawLine(g, 0, 0, 13, 9); },
         [](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterDrawLine(s, c, k, 0, 0, 13, 9); }},
        {"dotted line", 5, [](int g) { ZvGraphicsDrawLine(g, 0, 0, 13, 9); },
         [](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterDrawDottedLine(s, c, k, 0, 0, 13, 9); }},
        {"rect", 0, [&](int g) { ZvGraphicsDrawRect(g, r); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterDrawRect(s, c, k, 1, 2, 12, 9); }},
        {"dotted rect", 1, [&](int g) { ZvGraphicsDrawRect(g, r); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterDrawDottedRect(s, c, k, 1, 2, 12, 9); }},
        {"fill, dotted stroke", 5, [&](int g) { ZvGraphicsFillRect(g, r); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterFillRect(s, c, k, 1, 2, 12, 9); }},
        {"round rect", 0, [&](int g) { ZvGraphicsDrawRoundRect(g, r, 6, 4); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) {
             RasterDrawRoundRect(s, c, k, 1, 2, 12, 9, 6, 4);
         }},
        {"dotted round rect", 5, [&](int g) { ZvGraphicsDrawRoundRect(g, r, 6, 4); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) {
             RasterDrawDottedRoundRect(s, c, k, 1, 2, 12, 9, 6, 4);
         }},
        {"filled round rect, dotted stroke", 5, [&](int g) { ZvGraphicsFillRoundRect(g, r, 6, 4); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) {
             RasterFillRoundRect(s, c, k, 1, 2, 12, 9, 6, 4);
         }},
        {"dotted arc", 5, [&](int g) { ZvGraphicsDrawArc(g, r, 0, 270); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) {
             // The context call takes an end angle and the primitive a sweep; from a start of 0
             // both are 270.
             RasterDrawDottedArc(s, c, k, 1, 2, 12, 9, 0, 270);
         }},
        {"polygon, dotted stroke", 5, [&](int g) { ZvGraphicsFillPolygon(g, xs, ys, 3); },
         [&](RasterSurface* s, const RasterClip* c, uint16_t k) { RasterFillPolygon(s, c, k, xs, ys, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas ours(14, 12), reference(14, 12);
        Context context(ours);
        // The clip covers x 1 to 11 and y 1 to 9 of the 14 x 12 canvas, so the line's start at (0,
        // 0) and its end at x = 13 must be cut off in both versions.
        const int32_t clip[4] = {1, 1, 11, 9};
        ZvGraphicsSetClip(context.Handle(), clip);
        ZvGraphicsSetStrokeStyle(context.Handle(), c.stroke);
        // Setting the colour returns its 16-bit form, 0xFC08 for 0xFF8040, which the primitives
        // take directly.
        const uint16_t colour = uint16_t(ZvGraphicsSetColor(context.Handle(), 0xFF8040));
        c.op(context.Handle());
        const RasterClip rasterClip = {1, 1, 11, 9};
        c.reference(reference.Surface(), &rasterClip, colour);
        // Without this, two blank canvases would count as agreement.
        EXPECT_GT(ours.Drawn(), 0);
        EXPECT_EQ(ours.Grid(), reference.Grid());
    }
}

TEST(ZvGraphics, ArcsSweepFromStartToEndCountingRoundOnce)
{
    struct Case {
        int start;
        int end;
        int sweep;
    };
    const int32_t r[4] = {0, 0, 15, 13};
    // The sweep is end minus start, plus 360 when negative: 90 to 30 gives 300. A full 0 to 360
    // stays 360 instead of shrinking to 0, and equal angles give 0.
    for (const Case& c : {Case{90, 30, 300}, Case{0, 360, 360}, Case{45, 45, 0}, Case{30, 90, 60}}) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        Canvas drawn(16, 14), filled(16, 14), drawnRef(16, 14), filledRef(16, 14);
        Context d(drawn), f(filled);
        ZvGraphicsSetColor(d.Handle(), 0xFFFFFF);
        ZvGraphicsSetColor(f.Handle(), 0xFFFFFF);
        ZvGraphicsDrawArc(d.Handle(), r, c.start, c.end);
        ZvGraphicsFillArc(f.Handle(), r, c.start, c.end);
        // The null clip means the whole surface, matching the full-size clip that Context sets.
        RasterDrawArc(drawnRef.Surface(), nullptr, 0xFFFF, 0, 0, 15, 13, c.start, c.sweep);
        RasterFillArc(filledRef.Surface(), nullptr, 0xFFFF, 0, 0, 15, 13, c.start, c.sweep);
        EXPECT_EQ(drawn.Grid(), drawnRef.Grid());
        EXPECT_EQ(filled.Grid(), filledRef.Grid());
    }
}

TEST(ZvGraphics, ColourStateClipAndDescriptors)
{
    Canvas canvas(7, 5);
    Context context(canvas);
    const int g = context.Handle();
    // The top byte does not affect the pixel: 0x34, 0x56 and 0x78 shrink to 6, 21 and 15, which
    // pack into 0x32AF. The getter still returns the full word, top byte included.
    EXPECT_EQ(ZvGraphicsSetColor(g, 0x12345678), 0x32AF);
    EXPECT_EQ(ZvGraphicsGetColor(g), 0x12345678u);
    EXPECT_EQ(ZvColorToRgb565(0x345678), 0x32AF);
    // The display colour is what remains after a trip through 5-6-5. The lost low bits come back
    // as 0, so white reads 0xF8FCF8, not 0xFFFFFF.
    EXPECT_EQ(ZvGraphicsGetDisplayColor(0x345678), 0x305478u);
    EXPECT_EQ(ZvGraphicsGetDisplayColor(0xFFFFFF), 0xF8FCF8u);

    // The clip is stored as given, even beyond the surface.
    const int32_t clip[4] = {-3, 2, 100, -1};
    ZvGraphicsSetClip(g, clip);
    int32_t back[4] = {};
    ZvGraphicsGetClip(g, back);
    EXPECT_EQ(std::vector<int32_t>(back, back + 4), std::vector<int32_t>(clip, clip + 4));

    int width = 0, height = 0;
    EXPECT_EQ(ZvGraphicsGetSurfaceBuffer(g, &width, &height), canvas.Surface()->pixels);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);

    // Two bytes more than the descriptor needs, filled with a marker so that a write past its end
    // shows.
    unsigned char bytes[20];
    std::memset(bytes, 0xAA, sizeof bytes);
    auto* desc = reinterpret_cast<ZvSurfaceDesc*>(bytes);
    EXPECT_EQ(ZvGraphicsGetSurfaceDesc(g, desc), 1);
    const uint32_t pixels = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(canvas.Surface()->pixels));
    // Values are stored low byte first: the 7 x 5 size as two 16-bit numbers, then 7 and 2, the
    // 32-bit pixel address and six zero bytes.
    const unsigned char expected[18] = {
        7, 0, 5, 0, 7, 0, 2, 0, uint8_t(pixels), uint8_t(pixels >> 8), uint8_t(pixels >> 16), uint8_t(pixels >> 24),
        0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 18), 0);
    EXPECT_EQ(bytes[18], 0xAA);  // nothing beyond the 18 bytes

    ZvGraphicsSetStrokeStyle(g, 5);
    EXPECT_EQ(ZvGraphicsGetStrokeStyle(g), 5);
    ZvGraphicsSetFont(g, nullptr);
    EXPECT_EQ(ZvGraphicsGetFont(g), nullptr);

    // No context: nothing happens.
    for (int none : {0, -1}) {
        EXPECT_EQ(ZvGraphicsSetColor(none, 0xFF), 0);
        EXPECT_EQ(ZvGraphicsGetSurfaceDesc(none, desc), 0);
        ZvGraphicsFillRect(none, clip);
        ZvGraphicsDrawString(none, u"A", 1, 0, 0);
    }
}

TEST(ZvGraphicsDrawRGB, NegativeScanLengthTakesEachRowBelowTheOneBefore)
{
    // 100 words: row r of the source is the ten words from 90 - 10 r.
    std::vector<uint32_t> words(100);
    // The largest product, 99 * 0x020103, still fits in 24 bits, so the alpha byte stays 0xFF for
    // each word.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0xFF000000u | uint32_t(i * 0x020103);
    struct Case {
        int scan;
        const uint32_t* start;
        int firstRowWord;
        int step;
    };
    // Starting at word 90 with a step of -10, the tenth row begins at word 0, so the walk
    // backwards stays inside the array. The second case reads the same data forwards.
    for (const Case& c : {Case{-10, words.data() + 90, 90, -10}, Case{10, words.data(), 0, 10}}) {
        SCOPED_TRACE(c.scan);
        Canvas canvas(12, 12);
        Context context(canvas);
        // No width or height is passed: 100 words at a scan length of 10, in either direction,
        // make ten rows of ten pixels.
        ZvGraphicsDrawRGB(context.Handle(), c.start, 100, c.scan, 1, 1, 0);
        for (int row = 0; row < 10; ++row)
            for (int col = 0; col < 10; ++col)
                ASSERT_EQ(canvas.At(col + 1, row + 1),
                          RasterColorFromRgb(words[c.firstRowWord + row * c.step + col]))
                    << row << "," << col;
        // Checks the rest of the canvas, which the loop above does not visit.
        EXPECT_TRUE(canvas.OnlyInside(1, 1, 10, 10));
    }
    // A scan length of 0, or longer than the data, draws nothing.
    Canvas canvas(12, 12);
    Context context(canvas);
    ZvGraphicsDrawRGB(context.Handle(), words.data(), 100, 0, 0, 0, 0);
    ZvGraphicsDrawRGB(context.Handle(), words.data(), 100, 101, 0, 0, 0);
    EXPECT_EQ(canvas.Drawn(), 0);
}

// A 16 x 16 opaque tile numbered pixel by pixel.
struct Tile {
    // Numbering starts at 1 so that no pixel equals the blank canvas value 0. The surface points
    // into this object's own vector, so a copied Tile would still refer to the first one's pixels.
    Tile(int size = 16) : pixels(size_t(size) * size)
    {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t(i + 1);
        surface = {pixels.data(), size, size, RASTER_ALPHA_OPAQUE, 1, nullptr};
    }
    int32_t Handle() { return static_cast<int32_t>(reinterpret_cast<intptr_t>(&surface)); }

    std::vector<uint16_t> pixels;
    RasterSurface surface;
};

TEST(ZvGraphicsDrawOffScreen, TilesAreCopiedWholeInsideTheClipAndCutOutsideIt)
{
    Tile tile;
    struct Case {
        int x;
        int y;
    };
    // Inside the clip (block copy), then across its right and lower edges.
    for (const Case& c : {Case{5, 6}, Case{10, 12}, Case{-3, 4}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Canvas canvas(28, 30);
        Context context(canvas);
        // The clip covers x 2 to 23 and y 3 to 26. A tile at (5, 6) ends at (20, 21), inside it;
        // one at (10, 12) reaches (25, 27), past the right and bottom; one at (-3, 4) starts left
        // of both the clip and the canvas.
        const int32_t clip[4] = {2, 3, 22, 24};
        ZvGraphicsSetClip(context.Handle(), clip);
        ZvGraphicsDrawOffScreen(context.Handle(), tile.Handle(), c.x, c.y, RASTER_TRANS_NONE);
        EXPECT_TRUE(canvas.OnlyInside(2, 3, 22, 24));
        for (int ty = 0; ty < 16; ++ty)
            for (int tx = 0; tx < 16; ++tx) {
                const int x = c.x + tx, y = c.y + ty;
                // Tile pixels outside the clip are skipped here, since the check above already
                // requires them to be absent.
                if (x >= 2 && x < 24 && y >= 3 && y < 27) {
                    ASSERT_EQ(canvas.At(x, y), tile.pixels[ty * 16 + tx]) << x << "," << y;
                }
            }
    }
}

TEST(ZvGraphicsDrawOffScreen, ATransformOntoItselfDrawsFromACopy)
{
    // Two tiles with equal contents: self is overwritten by the draw, while source keeps the
    // values to compare with.
    Tile self(4), source(4);
    Canvas unused(1, 1);
    Context context(unused);
    // The context is pointed at the tile's own surface, so target and source are the same memory;
    // the 1 x 1 canvas only satisfies the constructor.
    context.record.surface = &self.surface;
    context.record.clipWidth = 4;
    context.record.clipHeight = 4;
    ZvGraphicsDrawOffScreen(context.Handle(), self.Handle(), 0, 0, RASTER_TRANS_ROT180);
    Canvas expected(4, 4);
    RasterCopyRegion(expected.Surface(), nullptr, 0, 0, &source.surface, 0, 0, 4, 4, RASTER_TRANS_ROT180);
    // Half a turn moves pixel 15 - i to i, so the values run from 16 down to 1. Turning in place
    // without a copy would write 16 over pixel 0 before its 1 had been read.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(self.pixels[i], 16 - i);
    // Another surface with a transform goes straight to the region copy.
    Canvas target(4, 4);
    Context other(target);
    ZvGraphicsDrawOffScreen(other.Handle(), source.Handle(), 0, 0, RASTER_TRANS_ROT180);
    EXPECT_EQ(target.Grid(), expected.Grid());
    // The grid shows where something was drawn, so the value is checked separately: the last
    // source pixel, 16, must come first.
    EXPECT_EQ(target.At(0, 0), 16);
}

TEST(ZvGraphicsDrawImage, TheWholeImageIsDrawnWithItsMask)
{
    std::vector<uint16_t> pixels = {0x1111, 0x2222, 0x3333, 0x4444};
    // The opaque pixels lie on one diagonal, so mirroring moves them to the other: 0x1111 goes
    // from the left of the first row to its right, canvas (2, 1).
    std::vector<uint8_t> alpha = {0xFF, 0, 0, 0xFF};
    RasterSurface image = {pixels.data(), 2, 2, RASTER_ALPHA_MASK, 0, alpha.data()};
    Canvas canvas(4, 3);
    Context context(canvas);
    ZvGraphicsDrawImage(context.Handle(), static_cast<int32_t>(reinterpret_cast<intptr_t>(&image)), 1, 1,
                        RASTER_TRANS_MIRROR);
    EXPECT_EQ(canvas.Grid(), (Grid{"....", "..#.", ".#.."}));
    EXPECT_EQ(canvas.At(2, 1), 0x1111);
}

// ZvGraphicsCreate takes its record from the VM's native memory, so it runs
// inside a VM run.
class ZvGraphicsRun : public vm_test::VmRun {};

// Carries results out of the VM run, whose entry point is a lambda without captures and gets just
// a pointer. refused starts at 0, so a run that never reaches the call fails the later check for
// -1.
struct Created {
    Canvas canvas{9, 7};
    ZvGraphics record = {};
    int refused = 0;
    ZvFont* defaultFont = nullptr;
};

TEST_F(ZvGraphicsRun, CreateCoversTheWholeSurfaceWithTheDefaultFont)
{
    platform::device::ProfileSetInt("font.test_face", 1);
    kjava_font_init(240, 320);
    // The default font must be set up before the run, because ZvGraphicsCreate puts it into the
    // new record.
    ZvFontSetupDefault();
    Created created;
    VmkitScenario scenario = {};
    scenario.context = &created;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* c = static_cast<Created*>(context);
        const int g = ZvGraphicsCreate(static_cast<int32_t>(reinterpret_cast<intptr_t>(c->canvas.Surface())));
        if (g != -1) {
            // The record is copied out before its memory is freed, so the checks after the run
            // read the copy.
            c->record = *reinterpret_cast<ZvGraphics*>(static_cast<intptr_t>(g));
            KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(g)));
        }
        c->refused = ZvGraphicsCreate(-1);
        // The lambda has no return statement and relies on this call not coming back; its 0 is
        // what Run returns.
        vmkitExit(0);
    };
    EXPECT_EQ(Run(scenario), 0);
    // Fonts are taken down in the reverse order of their setup. The checks below compare the font
    // pointer with null and do not follow it.
    ZvFontClearDefault();
    kjava_font_fini();
    EXPECT_EQ(created.record.surface, created.canvas.Surface());
    EXPECT_EQ(std::vector<int32_t>({created.record.clipX, created.record.clipY, created.record.clipWidth,
                                    created.record.clipHeight}),
              (std::vector<int32_t>{0, 0, 9, 7}));
    EXPECT_EQ(created.record.colour, 0);
    EXPECT_EQ(created.record.rgb, 0u);
    EXPECT_EQ(created.record.strokeStyle, 0);
    EXPECT_NE(created.record.font, nullptr);
    EXPECT_EQ(created.refused, -1);
}

TEST(ZvGraphicsDrawString, TextGoesToTheTargetInTheContextsFontColourAndClip)
{
    // The device root is declared first, so it is in place before the profile setting and font
    // start-up and lasts until the test ends.
    test_support::DeviceRoot device;
    platform::device::ProfileSetInt("font.test_face", 1);
    kjava_font_init(240, 320);
    Canvas canvas(10, 12);
    Context context(canvas);
    context.record.font = kjava_gfx_findFont(0, 0, 1);
    const int g = context.Handle();
    ZvGraphicsSetColor(g, 0x00FF00);
    // The clip keeps rows 0 to 3 and the text starts at row 2, so no more than its top two rows
    // can appear.
    const int32_t clip[4] = {0, 0, 10, 4};
    ZvGraphicsSetClip(g, clip);
    ZvGraphicsDrawString(g, u"AA", 2, 1, 2);
    kjava_font_fini();
    EXPECT_TRUE(canvas.OnlyInside(0, 0, 10, 4));
    EXPECT_GT(canvas.Drawn(), 0);
    // The text's upper-left pixel lands exactly at the given position, and 0x00FF00 becomes 0x07E0
    // in 16 bits.
    EXPECT_EQ(canvas.At(1, 2), 0x07E0);
}

}  // namespace
