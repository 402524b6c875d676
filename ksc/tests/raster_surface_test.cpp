/*
 * Checks the 16-bit raster routines by what they leave in small buffers: colour conversion,
 * fixed-point sine, fills, copies, clipping and the screen surface. The fill and copy tests start
 * from a zeroed target, use non-zero source values and also compare pixels beyond the written
 * area, so a stray write shows up as well as a missing one. The clip test draws through a Canvas.
 * The last test follows one screen surface from before kjava_gfx_init to after kjava_gfx_fini.
 */
#include "kjava_gfx.h"
#include "raster.h"
#include "raster_test_util.h"

#include "core/device_root.h"
#include "device_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using ksc_test::Canvas;
using Grid = std::vector<std::string>;

TEST(RasterColorFromRgb, TruncatesEachChannelAndIgnoresAlpha)
{
    // Channels keep their top 5, 6 and 5 bits without rounding: 0x00081008 gives red 1, green 4,
    // blue 1, so 0x0800 | 0x0080 | 0x0001 = 0x0881.
    const struct {
        uint32_t rgb;
        uint16_t expected;
    } cases[] = {
        {0xFFFFFFFF, 0xFFFF}, {0x00070307, 0x0000}, {0x00F8FCF8, 0xFFFF}, {0xAAFF0000, 0xF800},
        {0x0000FF00, 0x07E0}, {0x000000FF, 0x001F}, {0x00081008, 0x0881},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RasterColorFromRgb(c.rgb), c.expected) << std::hex << c.rgb;
}

TEST(RasterSinDeg, WholeDegreesFromTheTableInEveryQuadrant)
{
    // Sines are scaled so that 65536 is 1.0, with fractions cut off: sin 1 is 1143.8 and reads
    // 1143. The two extreme angles are compared with their remainders, 232 and 127 degrees, which
    // checks the wrapping at both ends of int32_t.
    const struct {
        int32_t deg;
        int32_t sin;
    } cases[] = {
        {0, 0},
        {30, 32768},
        {90, 65536},
        {1, 1143},
        {180, 0},
        {270, -65536},
        {360, 0},
        {-90, -65536},
        {450, 65536},
        {721, 1143},
        {-360, 0},
        {-1, -1143},
        {181, -1143},
        {INT_MIN, RasterSinDeg(INT_MIN % 360 + 360)},
        {INT_MAX, RasterSinDeg(INT_MAX % 360)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RasterSinDeg(c.deg), c.sin) << c.deg;
}

TEST(SpanFill16, WritesExactlyCountPixelsFromAnyAlignment)
{
    // Odd offsets start off a 4-byte boundary, and counts of zero or less must write nothing.
    const struct {
        int offset;
        int count;
    } cases[] = {
        {1, 0}, {1, -3}, {1, 1}, {0, 17}, {1, 17}, {0, 16}, {1, 2}, {0, 40}, {1, 63},
    };
    for (const auto& c : cases) {
        for (auto fill : {SpanFill16, SpanFill64}) {
            // The first pixel filled is at index 2 or 3 and the last at most at 65, so untouched
            // pixels remain on both sides to reveal an overrun.
            alignas(4) uint16_t buf[80] = {};
            fill(buf + 2 + c.offset, 0xABCD, c.count);
            for (int i = 0; i < 80; ++i) {
                bool inside = i >= 2 + c.offset && i < 2 + c.offset + c.count;
                ASSERT_EQ(buf[i], inside ? 0xABCD : 0)
                    << "offset " << c.offset << " count " << c.count << " at " << i;
            }
        }
    }
}

TEST(RectCopy16, CopiesRowsWithSkipsAndColumnsOfWidthOne)
{
    uint16_t src[12];
    for (int i = 0; i < 12; ++i)
        src[i] = uint16_t(i + 1);
    for (int w : {1, 2, 17}) {
        std::vector<uint16_t> wide(w * 3);
        for (int i = 0; i < w * 3; ++i)
            wide[i] = uint16_t(100 + i);
        std::vector<uint16_t> dst(size_t(w + 3) * 3, 0);
        // The last two arguments are the pixels skipped after each row in target and source, not
        // strides: a target row is w + 3 long, a source row w.
        RectCopy16(dst.data(), wide.data(), w, 3, 3, 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < w + 3; ++c)
                ASSERT_EQ(dst[r * (w + 3) + c], c < w ? wide[r * w + c] : 0) << w;
    }
    // A width or height of zero or less copies nothing; src has no zero value, so any copied pixel
    // would make the OR non-zero.
    uint16_t dst[4] = {};
    RectCopy16(dst, src, 0, 3, 1, 1);
    RectCopy16(dst, src, 2, 0, 1, 1);
    RectCopy16(dst, src, -1, 2, 1, 1);
    EXPECT_EQ(dst[0] | dst[1] | dst[2] | dst[3], 0);
}

TEST(BlockCopy, SquareBlocksLandAtTheDestinationStride)
{
    const struct {
        void (*copy)(uint16_t*, const uint16_t*, int32_t);
        int n;
    } cases[] = {
        {BlockCopy8x8, 8}, {BlockCopy12x12, 12}, {BlockCopy16x16, 16}, {BlockCopy32x32, 32}, {BlockCopy64x64, 64},
    };
    for (const auto& c : cases) {
        for (int misalign : {0, 1}) {
            std::vector<uint16_t> src(c.n * c.n);
            for (size_t i = 0; i < src.size(); ++i)
                src[i] = uint16_t(i + 1);
            // Five spare columns and one spare row stay zero unless a copy runs past its block.
            int stride = c.n + 5;
            std::vector<uint16_t> dst(size_t(stride) * (c.n + 1), 0);
            c.copy(dst.data() + misalign, src.data(), stride);
            for (int r = 0; r < c.n + 1; ++r)
                for (int x = 0; x < stride; ++x) {
                    int col = x - misalign;
                    uint16_t want = (r < c.n && col >= 0 && col < c.n) ? src[r * c.n + col] : 0;
                    ASSERT_EQ(dst[r * stride + x], want) << c.n;
                }
        }
    }
}

TEST(ArgbPairsToRgb565, FirstPixelInTheLowHalf)
{
    // The count is in source pixels: red (0xF800) and green (0x07E0) pack into 0x07E0F800, and the
    // third word must survive.
    const uint32_t src[4] = {0xFFFF0000, 0x0000FF00, 0x000000FF, 0xFFFFFFFF};
    uint32_t dst[3] = {0, 0, 0x12345678};
    ArgbPairsToRgb565(dst, src, 4);
    EXPECT_EQ(dst[0], 0x07E0F800u);
    EXPECT_EQ(dst[1], 0xFFFF001Fu);
    EXPECT_EQ(dst[2], 0x12345678u);
}

TEST(RasterClipRule, ClipIsCutToTheSurfaceAndEmptyClipsDrawNothing)
{
    // Expected areas are the overlap with an 8 x 6 surface: x from -3, width 6, ends at 3, leaving
    // columns 0 to 2. The INT_MAX origins would overflow if position and size were added in 32
    // bits.
    const struct {
        RasterClip clip;
        int x, y, w, h;
    } cases[] = {
        {{-3, -2, 6, 5}, 0, 0, 3, 3},
        {{4, 3, 100, 100}, 4, 3, 4, 3},
        {{2, 2, 0, 5}, 0, 0, 0, 0},
        {{9, 0, 5, 5}, 0, 0, 0, 0},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0, 0, 0},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Canvas canvas(8, 6);
        EXPECT_EQ(RasterFillRect(canvas.Surface(), &c.clip, 1, -100, -100, 1000, 1000), 0);
        // The count together with OnlyInside proves that the whole expected rectangle was filled
        // and nothing else.
        EXPECT_EQ(canvas.Drawn(), c.w * c.h);
        EXPECT_TRUE(canvas.OnlyInside(c.x, c.y, c.w, c.h));
    }
}

TEST(kjava_gfx_getScreenSurface, NullDestinationDrawsIntoTheScreenWhileThereIsOne)
{
    test_support::DeviceRoot device;
    platform::device::ProfileSetInt("screen.width", 176);
    platform::device::ProfileSetInt("screen.height", 208);
    // The surface object exists before init, but without pixels; drawing to it then still returns
    // 0.
    RasterSurface* screen = kjava_gfx_getScreenSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->pixels, nullptr);
    EXPECT_EQ(RasterFillRect(nullptr, nullptr, 0x1234, 0, 0, 1, 1), 0);

    kjava_gfx_init();  // no VM window: the whole screen's height
    ASSERT_EQ(kjava_gfx_getScreenSurface(), screen);
    ASSERT_NE(screen->pixels, nullptr);
    EXPECT_EQ(screen->width, 176);
    EXPECT_EQ(screen->height, 208);
    EXPECT_EQ(screen->mutableFlag, 1);
    EXPECT_EQ(RasterFillRect(nullptr, nullptr, 0x1234, 0, 0, 1, 1), 0);
    EXPECT_EQ(screen->pixels[0], 0x1234);
    // The neighbour of the drawn pixel shows that a new screen starts out white.
    EXPECT_EQ(screen->pixels[1], 0xFFFF);
    kjava_gfx_fini();
    EXPECT_EQ(screen->pixels, nullptr);
}
