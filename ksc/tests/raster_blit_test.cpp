/*
 * Runs the raster's copy, draw, ARGB read and ARGB write calls on surfaces small enough to work
 * out each expected pixel by hand. A test points a source at local arrays, draws it into a Canvas
 * and compares the pixels, often with an OnlyInside check for the rectangle that should have been
 * drawn. Surfaces and ARGB sources hold bare pointers, so the arrays behind them must outlive the
 * calls. The calls return 0 on success, also when there is nothing to draw, and -1 when they
 * refuse their arguments.
 */
#include "raster.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using ksc_test::Canvas;

namespace {

// A 3 x 2 source region inside a 5 x 4 surface, pixels numbered 1..6 row by row:
//   1 2 3
//   4 5 6
struct NumberedSource {
    // The filler 99 surrounds the numbered region, so a read that strays outside it shows up as a
    // value no expected table contains.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(20, 99);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(20, 255);
    // Takes the data pointers of the two vectors, which must therefore be declared first. A copy
    // of this struct would still point at the original's arrays. The 0 before the alpha pointer
    // marks the surface immutable, which the refusal test relies on.
    RasterSurface surface{pixels.data(), 5, 4, RASTER_ALPHA_OPAQUE, 0, alpha.data()};
    NumberedSource()
    {
        // The region starts at (1, 1) and a row is 5 pixels long: i = 4 gives row 2, column 2,
        // index 12, value 5.
        for (int i = 0; i < 6; ++i)
            pixels[(1 + i / 3) * 5 + 1 + i % 3] = uint16_t(i + 1);
    }
};

// Widens the pixels to int, row by row, so that the result compares directly with the expected
// tables and prints as numbers on failure.
std::vector<std::vector<int>> ReadBack(Canvas& c, int w, int h)
{
    std::vector<std::vector<int>> rows(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[y][x] = c.At(x, y);
    return rows;
}

}  // namespace

TEST(RasterCopyRegion, EightTransformsMapTheRegionAsTheSpriteTableSays)
{
    using Rows = std::vector<std::vector<int>>;
    // The quarter turns swap the footprint from 3 x 2 to 2 x 3. For ROT90 the left source column
    // read from bottom to top, 4 then 1, becomes the top row.
    const struct {
        int32_t transform;
        Rows expected;
    } cases[] = {
        {RASTER_TRANS_NONE, {{1, 2, 3}, {4, 5, 6}}},
        {RASTER_TRANS_MIRROR_ROT180, {{4, 5, 6}, {1, 2, 3}}},
        {RASTER_TRANS_MIRROR, {{3, 2, 1}, {6, 5, 4}}},
        {RASTER_TRANS_ROT180, {{6, 5, 4}, {3, 2, 1}}},
        {RASTER_TRANS_MIRROR_ROT270, {{1, 4}, {2, 5}, {3, 6}}},
        {RASTER_TRANS_ROT90, {{4, 1}, {5, 2}, {6, 3}}},
        {RASTER_TRANS_ROT270, {{3, 6}, {2, 5}, {1, 4}}},
        {RASTER_TRANS_MIRROR_ROT90, {{6, 3}, {5, 2}, {4, 1}}},
    };
    NumberedSource src;
    for (const auto& c : cases) {
        // Both calls must agree here because the source is opaque, so drawing has nothing to
        // blend.
        for (auto op : {RasterCopyRegion, RasterDrawImageRegion}) {
            Canvas canvas(4, 4);
            ASSERT_EQ(op(canvas.Surface(), nullptr, 0, 0, &src.surface, 1, 1, 3, 2, c.transform), 0);
            int h = int(c.expected.size()), w = int(c.expected[0].size());
            EXPECT_EQ(ReadBack(canvas, w, h), c.expected) << "transform " << c.transform;
            EXPECT_TRUE(canvas.OnlyInside(0, 0, w, h));
        }
    }
}

TEST(RasterCopyRegion, ClippedTransformStartsAtTheFirstVisibleSourcePixel)
{
    NumberedSource src;
    Canvas canvas(4, 4);
    RasterClip clip{1, 1, 3, 3};
    // ROT90 footprint 2 x 3 at (0, 0): column 0 and row 0 are cut away.
    ASSERT_EQ(RasterCopyRegion(canvas.Surface(), &clip, 0, 0, &src.surface, 1, 1, 3, 2, RASTER_TRANS_ROT90), 0);
    // Unclipped, ROT90 gives the rows 4 1, 5 2 and 6 3. Without column 0 and row 0 only 2 and 3
    // remain, so the source walk has to start at pixel 2 and not at the region's corner.
    EXPECT_EQ(canvas.At(1, 1), 2);
    EXPECT_EQ(canvas.At(1, 2), 3);
    EXPECT_TRUE(canvas.OnlyInside(1, 1, 1, 2));
}

TEST(RasterCopyRegion, RefusesBadRegionsAndImmutableDestinations)
{
    NumberedSource src;
    Canvas canvas(4, 4);
    // The source is 5 x 4: sx 3 with width 3 ends at 6, and sy 2 with height 3 ends at 5. INT_MAX
    // with width 2 would wrap in a plain int sum and look in range. The last two cases have an
    // empty region, which is a success that draws nothing.
    const struct {
        int32_t sx, sy, w, h, transform;
        int result;
    } cases[] = {
        {3, 0, 3, 1, 0, -1},       {0, 2, 1, 3, 0, -1}, {-1, 0, 1, 1, 0, -1}, {0, -1, 1, 1, 0, -1},
        {INT_MAX, 0, 2, 1, 0, -1}, {0, 0, 1, 1, 8, -1}, {0, 0, 0, 2, 0, 0},   {0, 0, 2, 0, 5, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            RasterCopyRegion(canvas.Surface(), nullptr, 0, 0, &src.surface, c.sx, c.sy, c.w, c.h, c.transform),
            c.result)
            << c.sx << "," << c.sy;
        EXPECT_EQ(
            RasterDrawImageRegion(canvas.Surface(), nullptr, 0, 0, &src.surface, c.sx, c.sy, c.w, c.h, c.transform),
            c.result);
    }
    EXPECT_EQ(RasterCopyRegion(canvas.Surface(), nullptr, 0, 0, nullptr, 0, 0, 1, 1, 0), -1);
    // A region copy refuses its own destination as source, whereas RasterCopySurface accepts it,
    // as the shifting test below shows.
    EXPECT_EQ(RasterCopyRegion(canvas.Surface(), nullptr, 0, 0, canvas.Surface(), 0, 0, 1, 1, 0), -1);
    // Covers every call so far, the empty regions included: none of them may have touched the
    // canvas.
    EXPECT_EQ(canvas.Drawn(), 0);
    // An immutable destination is left as it is.
    EXPECT_EQ(RasterCopyRegion(&src.surface, nullptr, 0, 0, canvas.Surface(), 0, 0, 1, 1, 0), -1);
    EXPECT_EQ(RasterCopySurface(&src.surface, nullptr, 0, 0, canvas.Surface()), -1);
    EXPECT_EQ(src.pixels[0], 99);
}

TEST(RasterCopySurface, BlockCopyAndGeneralCopyGiveTheSamePixels)
{
    for (int n : {8, 12, 16, 32, 64, 10}) {
        std::vector<uint16_t> pixels(n * n);
        // Even at 64 x 64 the largest value is 4095 * 7 + 1 = 28666, so all values are distinct
        // and none is 0. A misplaced pixel cannot match by chance.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t(i * 7 + 1);
        RasterSurface src{pixels.data(), n, n, RASTER_ALPHA_OPAQUE, 0, nullptr};
        for (int x : {0, 1, 3}) {  // odd x gives a 16-bit aligned destination
            Canvas whole(n + 5, n + 2), cut(n + 5, n + 2);
            // The right edge is exclusive, so this clip removes just the last column, x + n - 1,
            // and the copy is no longer a full square. Its other pixels must match those of the
            // unclipped copy.
            RasterClip clip{0, 0, x + n - 1, n + 2};
            ASSERT_EQ(RasterCopySurface(whole.Surface(), nullptr, x, 1, &src), 0);
            ASSERT_EQ(RasterCopySurface(cut.Surface(), &clip, x, 1, &src), 0);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    ASSERT_EQ(whole.At(x + c, 1 + r), pixels[r * n + c]) << n;
                    if (c < n - 1) {
                        ASSERT_EQ(cut.At(x + c, 1 + r), pixels[r * n + c]) << n;
                    }
                }
            EXPECT_TRUE(whole.OnlyInside(x, 1, n, n));
            EXPECT_TRUE(cut.OnlyInside(x, 1, n - 1, n));
        }
    }
}

// Source and destination overlap, so the copy order matters. With dx = 1 a row 1 2 3 must become 1
// 1 2, while a plain left-to-right copy would spread the 1 over the whole row. The cases cover
// both signs on both axes because opposite shifts need opposite orders.
TEST(RasterCopySurface, OntoItselfShiftsWithoutSmearing)
{
    const struct {
        int dx, dy;
    } cases[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {2, 3}, {-2, -1}};
    for (const auto& c : cases) {
        Canvas canvas(6, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                canvas.At(x, y) = uint16_t(1 + y * 6 + x);
        Canvas before = canvas;
        ASSERT_EQ(RasterCopySurface(canvas.Surface(), nullptr, c.dx, c.dy, canvas.Surface()), 0);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                int sx = x - c.dx, sy = y - c.dy;
                // Pixels that the shifted image does not reach keep their old value. All expected
                // values come from the copy taken before the call, since canvas itself has
                // changed.
                uint16_t want = (sx >= 0 && sx < 6 && sy >= 0 && sy < 5) ? before.At(sx, sy) : before.At(x, y);
                ASSERT_EQ(canvas.At(x, y), want) << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

TEST(RasterDrawImageRegion, MaskAndTranslucentAlphaFollowTheFiveBitRule)
{
    const uint16_t src = 0xFFFF, dst = 0x0000;
    // The alpha is reduced to a = alpha >> 3, and a channel becomes (src * a + dst * (31 - a)) >>
    // 5. For 247, a is 30, so red is 930 >> 5 = 29 and green 1890 >> 5 = 59. At 248, a is 31 and
    // the formula would give only 30 for red, yet the full source is expected: that level is a
    // plain copy. A mask draws any nonzero alpha in full.
    const struct {
        int32_t kind;
        uint8_t alpha;
        uint16_t expected;
    } cases[] = {
        {RASTER_ALPHA_MASK, 0, dst},
        {RASTER_ALPHA_MASK, 1, src},
        {RASTER_ALPHA_TRANSLUCENT, 7, dst},
        {RASTER_ALPHA_TRANSLUCENT, 8, uint16_t((0 << 11) | (1 << 5) | 0)},  // a = 1: 31/32, 63/32
        {RASTER_ALPHA_TRANSLUCENT, 128, uint16_t((15 << 11) | (31 << 5) | 15)},
        {RASTER_ALPHA_TRANSLUCENT, 247, uint16_t((29 << 11) | (59 << 5) | 29)},
        {RASTER_ALPHA_TRANSLUCENT, 248, src},
    };
    for (const auto& c : cases) {
        uint16_t pixel = src;
        uint8_t alpha = c.alpha;
        RasterSurface image{&pixel, 1, 1, c.kind, 0, &alpha};
        Canvas canvas(2, 1, dst);
        ASSERT_EQ(RasterDrawImageRegion(canvas.Surface(), nullptr, 1, 0, &image, 0, 0, 1, 1, 0), 0);
        EXPECT_EQ(canvas.At(1, 0), c.expected) << int(c.alpha);
        EXPECT_EQ(canvas.At(0, 0), dst);
    }
    // Blending takes each channel at its own width from both pixels.
    uint16_t pixel = (20 << 11) | (40 << 5) | 10;
    // Gives a = 16, so the source weighs 16 and the destination 15. The expected channels are 380
    // >> 5 = 11, 760 >> 5 = 23 and 610 >> 5 = 19.
    uint8_t alpha = 16 << 3;
    RasterSurface image{&pixel, 1, 1, RASTER_ALPHA_TRANSLUCENT, 0, &alpha};
    Canvas canvas(1, 1, (4 << 11) | (8 << 5) | 30);
    RasterDrawImageRegion(canvas.Surface(), nullptr, 0, 0, &image, 0, 0, 1, 1, 0);
    EXPECT_EQ(canvas.At(0, 0),
              ((20 * 16 + 4 * 15) >> 5) << 11 | ((40 * 16 + 8 * 15) >> 5) << 5 | ((10 * 16 + 30 * 15) >> 5));
    // An alpha image without its alpha plane is refused.
    image.alpha = nullptr;
    EXPECT_EQ(RasterDrawImageRegion(canvas.Surface(), nullptr, 0, 0, &image, 0, 0, 1, 1, 0), -1);
}

TEST(RasterDrawArgb, EightBitBlendOpaqueRowsAndMasks)
{
    // Half alpha over 0 rounds down to 15, 31 and 15. The mask case with alpha 1 is drawn in full,
    // and the opaque case is drawn although its alpha byte is 0, because the kind decides whether
    // that byte counts.
    const struct {
        int32_t kind;
        uint32_t argb;
        uint16_t expected;
    } cases[] = {
        {RASTER_ALPHA_TRANSLUCENT, 0x80FFFFFF, uint16_t((15 << 11) | (31 << 5) | 15)},
        {RASTER_ALPHA_TRANSLUCENT, 0x00FFFFFF, 0},
        {RASTER_ALPHA_TRANSLUCENT, 0xFFFFFFFF, 0xFFFF},
        {RASTER_ALPHA_MASK, 0x01FF0000, 0xF800},
        {RASTER_ALPHA_MASK, 0x00FF0000, 0},
        {RASTER_ALPHA_OPAQUE, 0x0000FF00, 0x07E0},
    };
    for (const auto& c : cases) {
        ArgbSource src{&c.argb, 1, 1, c.kind};
        Canvas canvas(1, 1);
        ASSERT_EQ(RasterDrawArgb(canvas.Surface(), nullptr, 0, 0, &src, 0, 0, 1, 1, 0), 0);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << std::hex << c.argb;
    }
    // Opaque rows of every length from aligned and misaligned starts.
    std::vector<uint32_t> row(9);
    // Puts i + 1 in the top five bits of the blue byte, so the 16-bit pixel equals i + 1; the
    // ninth is 72 >> 3 = 9.
    for (int i = 0; i < 9; ++i)
        row[i] = 0xFF000000u | uint32_t((i + 1) << 3);
    for (int x : {0, 1})
        for (int n = 1; n <= 9; ++n) {
            ArgbSource src{row.data(), n, 1, RASTER_ALPHA_OPAQUE};
            // Twelve pixels leave at least two untouched behind the longest row, which ends at 10,
            // so a write past the end is noticed.
            Canvas canvas(12, 1);
            ASSERT_EQ(RasterDrawArgb(canvas.Surface(), nullptr, x, 0, &src, 0, 0, n, 1, 0), 0);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(canvas.At(x + i, 0), i + 1) << x << " " << n;
            ASSERT_TRUE(canvas.OnlyInside(x, 0, n, 1));
        }
}

TEST(RasterReadArgb, ExpandsWithoutBitReplicationAndReportsAlphaByKind)
{
    // The low bits stay zero when a channel is widened: 31 becomes 0xF8 and 63 becomes 0xFC.
    // 0x0841 holds 1, 2 and 1, which gives 0x08 in all three bytes.
    uint16_t pixels[2] = {0xFFFF, 0x0841};
    uint8_t alpha[2] = {0, 77};
    const struct {
        int32_t kind;
        uint32_t a0, a1;
    } cases[] = {
        {RASTER_ALPHA_OPAQUE, 0xFF, 0xFF},
        {RASTER_ALPHA_MASK, 0, 0xFF},
        {RASTER_ALPHA_TRANSLUCENT, 0, 77},
    };
    for (const auto& c : cases) {
        RasterSurface s{pixels, 2, 1, c.kind, 0, alpha};
        uint32_t out[4] = {1, 1, 1, 1};
        // Asks for columns -1 to 2 of a surface two pixels wide. The visible pixels land at the
        // start of the buffer, and out[2] keeps its 1 because nothing is written for columns
        // outside.
        ASSERT_EQ(RasterReadArgb(out, 4, &s, -1, 0, 4, 1), 0);
        EXPECT_EQ(out[0], (c.a0 << 24) | 0xF8FCF8);
        EXPECT_EQ(out[1], (c.a1 << 24) | 0x080808);
        EXPECT_EQ(out[2], 1u);
        // The RGB read leaves the top byte 0 for every alpha kind, even over a buffer that just
        // held alpha values.
        ASSERT_EQ(RasterReadRgb(out, 2, &s, 0, 0, 2, 1), 0);
        EXPECT_EQ(out[0], 0xF8FCF8u);
    }
    RasterSurface s{pixels, 2, 1, 0, 0, nullptr};
    uint32_t out[2];
    // A row stride of 1 is shorter than the width of 2, so rows would overlap in the buffer, and
    // the call is refused.
    EXPECT_EQ(RasterReadArgb(out, 1, &s, 0, 0, 2, 1), -1);
    EXPECT_EQ(RasterReadArgb(out, 2, nullptr, 0, 0, 2, 1), -1);
    EXPECT_EQ(RasterReadArgb(out, 2, &s, 0, 0, -1, 1), -1);
}

TEST(RasterWriteArgb, StoresPixelsAndAlphaInsideTheClip)
{
    const uint32_t argb[4] = {0x10FF0000, 0x2000FF00, 0x300000FF, 0x40FFFFFF};
    std::vector<uint16_t> pixels(9, 0);
    std::vector<uint8_t> alpha(9, 0);
    RasterSurface s{pixels.data(), 3, 3, RASTER_ALPHA_TRANSLUCENT, 1, alpha.data()};
    // Leaves columns 0 and 1. The 2 x 2 block at (1, 1) loses its right column, so only argb[0]
    // and argb[2] arrive, at indexes 4 and 7. The source still advances by its full stride of 2
    // per row.
    RasterClip clip{0, 0, 2, 3};
    ASSERT_EQ(RasterWriteArgb(&s, &clip, 1, 1, argb, 2, 2, 1), 0);
    EXPECT_EQ(pixels, (std::vector<uint16_t>{0, 0, 0, 0, 0xF800, 0, 0, 0x001F, 0}));
    EXPECT_EQ(alpha, (std::vector<uint8_t>{0, 0, 0, 0, 0x10, 0, 0, 0x30, 0}));
    // With the last argument 0 the alpha in the data is ignored: argb[0] carries 0x10, but the
    // plane gets 0xFF.
    ASSERT_EQ(RasterWriteArgb(&s, nullptr, 0, 0, argb, 2, 2, 0), 0);
    EXPECT_EQ(alpha[0], 0xFF);
    EXPECT_EQ(RasterWriteArgb(nullptr, nullptr, 0, 0, argb, 1, 1, 0), -1);
    EXPECT_EQ(RasterWriteArgb(&s, nullptr, 0, 0, nullptr, 1, 1, 0), -1);
    s.mutableFlag = 0;
    EXPECT_EQ(RasterWriteArgb(&s, nullptr, 0, 0, argb, 1, 1, 0), -1);
}
