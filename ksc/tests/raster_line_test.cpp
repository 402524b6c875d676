/*
 * Draws lines, dotted lines, outlines and filled rectangles on small canvases and compares the
 * result with the expected pixels, either as a text grid where '#' is a drawn pixel or as a pixel
 * count plus a bounding box. The table-driven tests build a fresh canvas for each case, so no
 * pixels carry over. A return value of 0 means the call was accepted, even if nothing was visible,
 * and -1 means it was refused. Lines and outlines include both ends, so an outline of width w
 * spans w + 1 columns, while a fill spans exactly w.
 */
#include "raster.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

#include <climits>

using ksc_test::Canvas;
using Grid = std::vector<std::string>;

TEST(RasterDrawLine, PixelsOfShortLines)
{
    // Swapping the end points must not move a pixel: (0,0)-(3,1) and its reverse both give columns
    // 0 and 1 on row 0, then 2 and 3 on row 1. Equal end points still draw one pixel.
    const struct {
        int x1, y1, x2, y2;
        Grid expected;
    } cases[] = {
        {2, 1, 2, 1, {"......", "..#...", "......", "......"}},
        {0, 0, 3, 1, {"##....", "..##..", "......", "......"}},
        {3, 1, 0, 0, {"##....", "..##..", "......", "......"}},
        {1, 3, 1, 0, {".#....", ".#....", ".#....", ".#...."}},
        {5, 2, 0, 2, {"......", "......", "######", "......"}},
        {0, 3, 3, 0, {"...#..", "..#...", ".#....", "#....."}},
        {1, 0, 2, 3, {".#....", ".#....", "..#...", "..#..."}},
    };
    for (const auto& c : cases) {
        Canvas canvas(6, 4);
        ASSERT_EQ(RasterDrawLine(canvas.Surface(), nullptr, 1, c.x1, c.y1, c.x2, c.y2), 0);
        EXPECT_EQ(canvas.Grid(), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(RasterDrawLine, ClippedLineIsCutAtTheClipWithTruncatingDivisions)
{
    // From outside left to outside right: y at the cuts is (c + dy * x) / dx.
    Canvas canvas(8, 6);
    // Here dx = 16, dy = 5 and c = 20. The clip shows columns 2 to 5, so the cuts are (20 + 10) /
    // 16 = 1 and (20 + 25) / 16 = 2, and the line is drawn from (2,1) to (5,2). The exact height
    // at column 2 is 1.875, so rounding instead of truncating would start on row 2.
    RasterClip clip{2, 0, 4, 6};
    ASSERT_EQ(RasterDrawLine(canvas.Surface(), &clip, 1, -4, 0, 12, 5), 0);
    EXPECT_EQ(canvas.Grid(), (Grid{"........", "..##....", "....##..", "........", "........", "........"}));
}

TEST(RasterDrawDottedLine, PhaseStartsAtTheFirstVisiblePixel)
{
    const struct {
        int clipX;
        Grid expected;
    } cases[] = {
        {0, {"#.#.#."}},
        {1, {".#.#.."}},
    };
    for (const auto& c : cases) {
        Canvas canvas(6, 1);
        // With the clip starting at column 1, the dots fall on 1 and 3 instead of 0, 2 and 4. A
        // clipped dotted line is therefore not the unclipped one with its ends cut off.
        RasterClip clip{c.clipX, 0, 6, 1};
        ASSERT_EQ(RasterDrawDottedLine(canvas.Surface(), &clip, 1, 0, 0, 4, 0), 0);
        EXPECT_EQ(canvas.Grid(), c.expected);
    }
    Canvas canvas(4, 4);
    RasterDrawDottedLine(canvas.Surface(), nullptr, 1, 0, 3, 3, 0);
    EXPECT_EQ(canvas.Grid(), (Grid{"....", "..#.", "....", "#..."}));
    // The line is given from the bottom up, yet rows 0 and 2 are drawn: the phase of a vertical
    // line counts from its top end. Counting from the first end point would give rows 3 and 1.
    Canvas vertical(1, 4);
    RasterDrawDottedLine(vertical.Surface(), nullptr, 1, 0, 3, 0, 0);
    EXPECT_EQ(vertical.Grid(), (Grid{"#", ".", "#", "."}));
}

TEST(RasterDrawRect, OutlinesDegenerateRectanglesAndClipping)
{
    // A zero width or height collapses the outline to a line or a single pixel, while a negative
    // one draws nothing and still returns 0. Edges outside the clip must vanish rather than move
    // onto its border, as in the case where the clip lies wholly within the outline.
    const struct {
        int x, y, w, h;
        RasterClip clip;
        Grid expected;
    } cases[] = {
        {1, 1, 3, 2, {0, 0, 6, 5}, {"......", ".####.", ".#..#.", ".####.", "......"}},
        {2, 2, 0, 0, {0, 0, 6, 5}, {"......", "......", "..#...", "......", "......"}},
        {1, 2, 3, 0, {0, 0, 6, 5}, {"......", "......", ".####.", "......", "......"}},
        {1, 1, -1, 2, {0, 0, 6, 5}, {"......", "......", "......", "......", "......"}},
        {-1, -1, 4, 3, {0, 0, 6, 5}, {"...#..", "...#..", "####..", "......", "......"}},
        {0, 0, 5, 4, {1, 1, 3, 2}, {"......", "......", "......", "......", "......"}},
        {0, 0, 5, 3, {1, 1, 3, 3}, {"......", "......", "......", ".###..", "......"}},
    };
    for (const auto& c : cases) {
        Canvas canvas(6, 5);
        ASSERT_EQ(RasterDrawRect(canvas.Surface(), &c.clip, 1, c.x, c.y, c.w, c.h), 0);
        EXPECT_EQ(canvas.Grid(), c.expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
}

TEST(RasterDrawDottedRect, OnePhaseRunsClockwiseFromTheTopLeftCorner)
{
    // Counting clockwise round the 4 x 2 box, the corners are pixels 0, 4, 6 and 10, all even and
    // so all drawn. A 0 x 0 box has a perimeter of 0 and draws nothing, unlike the solid outline,
    // which leaves one pixel.
    const struct {
        int x, y, w, h;
        Grid expected;
    } cases[] = {
        // 4 x 2: 12 perimeter pixels, 6 drawn.
        {0, 0, 4, 2, {"#.#.#", ".....", "#.#.#"}},
        {1, 0, 0, 0, {".....", ".....", "....."}},
        {0, 0, 2, 2, {"#.#", "...", "#.#"}},
    };
    for (const auto& c : cases) {
        Canvas canvas(int(c.expected[0].size()), int(c.expected.size()));
        ASSERT_EQ(RasterDrawDottedRect(canvas.Surface(), nullptr, 1, c.x, c.y, c.w, c.h), 0);
        EXPECT_EQ(canvas.Grid(), c.expected);
    }
}

TEST(RasterFillRect, CoversExactlyTheRectangleCutToTheClip)
{
    const struct {
        int x, y, w, h;
    } rects[] = {
        {0, 0, 10, 7},
        {2, 3, 4, 2},
        {-5, -5, 8, 8},
        {7, 5, 100, 100},
        {3, 3, 0, 5},
        {3, 3, 5, -1},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX - 2, 0, INT_MAX, 3},
        {-3, 2, 20, 1},
    };
    const RasterClip clips[] = {{0, 0, 10, 7}, {1, 2, 6, 3}, {-4, -4, 100, 100}};
    for (const auto& r : rects)
        for (const auto& clip : clips) {
            Canvas canvas(10, 7);
            ASSERT_EQ(RasterFillRect(canvas.Surface(), &clip, 1, r.x, r.y, r.w, r.h), 0);
            // The expected cut is computed in 64 bits because sums such as INT_MAX - 2 + INT_MAX
            // overflow an int. For {-5, -5, 8, 8} under the full clip, the columns and rows run
            // from 0 up to but not including 3, giving 9 pixels. The count and the bounding box
            // together prove that the area has no holes.
            int64_t l = std::max<int64_t>({r.x, clip.x, 0});
            int64_t t = std::max<int64_t>({r.y, clip.y, 0});
            int64_t rr = std::min<int64_t>({int64_t(r.x) + r.w, int64_t(clip.x) + clip.width, 10});
            int64_t b = std::min<int64_t>({int64_t(r.y) + r.h, int64_t(clip.y) + clip.height, 7});
            int64_t expected = (r.w > 0 && r.h > 0 && rr > l && b > t) ? (rr - l) * (b - t) : 0;
            EXPECT_EQ(canvas.Drawn(), expected) << r.x << "," << r.y << " " << r.w << "x" << r.h;
            if (expected) {
                EXPECT_TRUE(canvas.OnlyInside(int(l), int(t), int(rr - l), int(b - t)));
            }
        }
}

TEST(RasterLinePrimitives, NothingLandsOutsideTheClipForHugeCoordinates)
{
    const int big = INT_MAX, small = INT_MIN;
    const struct {
        int x1, y1, x2, y2;
    } lines[] = {
        {small, small, big, big}, {small, big, big, small}, {-100000, 3, 100000, 4},        {small, 0, big, 1},
        {3, small, 4, big},       {big, 5, small, 2},       {-50000, -40000, 60000, 70000}, {1, -70000, 7, 90000},
    };
    RasterClip clip{2, 1, 5, 4};
    for (const auto& l : lines) {
        // All five functions share one signature, but the last two numbers are an end point for
        // the lines and a width and height for the rectangles.
        for (auto draw :
             {RasterDrawLine, RasterDrawDottedLine, RasterDrawRect, RasterDrawDottedRect, RasterFillRect}) {
            Canvas canvas(9, 7);
            ASSERT_EQ(draw(canvas.Surface(), &clip, 1, l.x1, l.y1, l.x2, l.y2), 0);
            EXPECT_TRUE(canvas.OnlyInside(2, 1, 5, 4)) << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2;
        }
    }
    // A blank canvas also passes OnlyInside, so this separate check makes sure that huge
    // coordinates do not simply suppress the drawing.
    Canvas canvas(9, 7);
    RasterDrawLine(canvas.Surface(), &clip, 1, small, small, big, big);
    EXPECT_GT(canvas.Drawn(), 0);  // the diagonal through the clip is drawn
}

TEST(RasterDrawLine, HorizontalLinesCoverTheirColumnsCutToClipAndSurface)
{
    const int big = INT_MAX, small = INT_MIN;
    const struct {
        int x1, x2, y;
    } lines[] = {{0, 9, 3}, {7, 2, 0},   {small, big, 6}, {big, small, 2},
                 {4, 4, 5}, {-3, -1, 1}, {3, 5, 7},       {3, 5, -1}};
    const RasterClip clips[] = {
        {0, 0, 10, 7},    {1, 2, 6, 3},         {-4, -4, 100, 100}, {small, small, big, big},
        {3, 0, big, big}, {big - 2, 0, big, 3}, {2, 2, 0, 3},       {2, 2, 3, -1}};
    for (const auto& l : lines)
        for (const auto& clip : clips) {
            Canvas canvas(10, 7);
            ASSERT_EQ(RasterDrawLine(canvas.Surface(), &clip, 1, l.x1, l.y, l.x2, l.y), 0);
            const int64_t left = std::max<int64_t>({std::min(l.x1, l.x2), clip.x, 0});
            // Both ends of a line are inclusive, hence the - 1 on the clip's right edge and the +
            // 1 in the count. The line {7, 2, 0} under the full clip gives left 2, right 7 and 6
            // pixels.
            const int64_t right = std::min<int64_t>({std::max(l.x1, l.x2), int64_t(clip.x) + clip.width - 1, 9});
            const bool rowShown = l.y >= std::max(clip.y, 0) &&
                                  l.y < std::min<int64_t>(int64_t(clip.y) + clip.height, 7);
            const int64_t expected = rowShown && right >= left ? right - left + 1 : 0;
            EXPECT_EQ(canvas.Drawn(), expected) << l.x1 << ".." << l.x2 << " row " << l.y << " clip " << clip.x;
            if (expected) {
                EXPECT_TRUE(canvas.OnlyInside(int(left), l.y, int(expected), 1));
            }
        }
}

TEST(RasterLinePrimitives, ImmutableDestinationIsRefusedAndUnchanged)
{
    Canvas canvas(4, 4);
    // Each later Surface() call must hand back this same surface, or the cleared flag would not
    // reach the drawing functions.
    canvas.Surface()->mutableFlag = 0;
    for (auto draw : {RasterDrawLine, RasterDrawDottedLine, RasterDrawRect, RasterDrawDottedRect, RasterFillRect})
        EXPECT_EQ(draw(canvas.Surface(), nullptr, 1, 0, 0, 3, 3), -1);
    EXPECT_EQ(canvas.Drawn(), 0);
}
