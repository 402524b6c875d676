// Rounded rectangles, arcs, sectors and polygons.
#include "raster.h"
#include "raster_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using ksc_test::Canvas;
using Grid = std::vector<std::string>;

namespace {

using Shape = std::function<int(RasterSurface*, const RasterClip*)>;

// The clipped drawing must be exactly the unclipped drawing cut to the clip.
void ExpectClipCutsTheSameShape(const Shape& draw, int w, int h, RasterClip clip)
{
    // Both canvases must start out all zero, since pixels outside the clip are compared with 0.
    // The ASSERT macros leave only this helper on failure, so the calling test goes on to its next
    // shape.
    Canvas whole(w, h), cut(w, h);
    ASSERT_EQ(draw(whole.Surface(), nullptr), 0);
    ASSERT_EQ(draw(cut.Surface(), &clip), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The clip's right and bottom edges are added up as plain ints, so this helper is only
            // for clips of modest size.
            bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
            ASSERT_EQ(cut.At(x, y), inside ? whole.At(x, y) : 0) << x << "," << y;
        }
}

}  // namespace

TEST(RasterRoundRect, OutlineDottedAndFilledCorners)
{
    // The same arguments give different extents: the two outlines reach column 20 and row 10,
    // while the fill stops at column 19 and row 9. The canvases are larger than that, so a stray
    // extra column would show.
    Canvas outline(22, 11), dotted(22, 11), filled(22, 11);
    ASSERT_EQ(RasterDrawRoundRect(outline.Surface(), nullptr, 1, 0, 0, 20, 10, 8, 6), 0);
    ASSERT_EQ(RasterDrawDottedRoundRect(dotted.Surface(), nullptr, 1, 0, 0, 20, 10, 8, 6), 0);
    ASSERT_EQ(RasterFillRoundRect(filled.Surface(), nullptr, 1, 0, 0, 20, 10, 8, 6), 0);
    // Corners of semi-axes 4 and 3 centred at (4, 3), (16, 3), (4, 7), (16, 7).
    EXPECT_EQ(outline.Grid(), (Grid{
                                  "..#################...",
                                  ".#.................#..",
                                  "#...................#.",
                                  "#...................#.",
                                  "#...................#.",
                                  "#...................#.",
                                  "#...................#.",
                                  "#...................#.",
                                  "#...................#.",
                                  ".#.................#..",
                                  "..#################...",
                              }));
    // The dots do not follow one even phase round the shape, as they do in RasterDrawDottedRect.
    // Where corners meet straight edges the spacing breaks: the left column has rows 3 and 4 both
    // drawn, and the bottom row jumps from column 3 to column 6. Each dot still lies on a pixel of
    // the solid outline.
    EXPECT_EQ(dotted.Grid(), (Grid{
                                 "...#.#.#.#.#.#.#.#....",
                                 ".#.................#..",
                                 "......................",
                                 "#...................#.",
                                 "#.....................",
                                 "....................#.",
                                 "#.....................",
                                 "#...................#.",
                                 "......................",
                                 ".#.................#..",
                                 "...#..#.#.#.#.#..#....",
                             }));
    // Only the outermost rows lose pixels to the corners, one at each end: row 0 runs from column
    // 1 to 18 where row 1 runs from 0 to 19.
    EXPECT_EQ(filled.Grid(), (Grid{
                                 ".##################...",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 "####################..",
                                 ".##################...",
                                 "......................",
                             }));
}

TEST(RasterRoundRect, SmallArcsFallBackToRectanglesAndOversizedArcsAreRefused)
{
    // The box is 6 x 5. An arc is refused as soon as one of its sizes exceeds the box, as 7 > 6 or
    // 6 > 5 do, while arcs of exactly 6 x 5 are accepted.
    const struct {
        int arcW, arcH;
        int outline, fill;
    } cases[] = {
        {0, 4, 0, 0}, {4, 0, 0, 0}, {1, 1, 0, 0}, {7, 3, -1, -1}, {3, 6, -1, -1}, {6, 5, 0, 0},
    };
    for (const auto& c : cases) {
        Canvas round(8, 7), plain(8, 7), roundFill(8, 7), plainFill(8, 7);
        EXPECT_EQ(RasterDrawRoundRect(round.Surface(), nullptr, 1, 0, 0, 6, 5, c.arcW, c.arcH), c.outline);
        EXPECT_EQ(RasterFillRoundRect(roundFill.Surface(), nullptr, 1, 0, 0, 6, 5, c.arcW, c.arcH), c.fill);
        // A refused call must leave its canvas blank, so adding the two counts checks both at
        // once.
        if (c.outline == -1) {
            EXPECT_EQ(round.Drawn() + roundFill.Drawn(), 0);
            continue;
        }
        RasterDrawRect(plain.Surface(), nullptr, 1, 0, 0, 6, 5);
        RasterFillRect(plainFill.Surface(), nullptr, 1, 0, 0, 6, 5);
        // The outline and the fill have different thresholds. The outline must equal the plain
        // rectangle only when an arc size is below 1, but the fill already does so at 1. For {1,
        // 1} the outline is therefore checked by its return value alone.
        if (c.arcW < 1 || c.arcH < 1) {
            EXPECT_EQ(round.Grid(), plain.Grid());
        }
        if (c.arcW <= 1 || c.arcH <= 1) {
            EXPECT_EQ(roundFill.Grid(), plainFill.Grid());
        }
    }
    // Rejection comes before the arc-size test.
    Canvas canvas(8, 7);
    // Arcs of 9 x 9 are too large for both boxes and would give -1 if they were looked at. The
    // first box lies to the right of the 8-column canvas and the second has no width, so both
    // calls return 0 instead.
    EXPECT_EQ(RasterDrawRoundRect(canvas.Surface(), nullptr, 1, 20, 0, 6, 5, 9, 9), 0);
    EXPECT_EQ(RasterFillRoundRect(canvas.Surface(), nullptr, 1, 0, 0, 0, 5, 9, 9), 0);
}

TEST(RasterArc, QuarterEndPointsWholeEllipseAndDottedPhase)
{
    // Angles start at the right and run counterclockwise, so 0 over 90 is the upper right quarter.
    // Both end points are drawn: (10,5) and (5,0) there, and (8,1) and (1,8) for 45 over 180.
    const struct {
        int start, arc;
        Grid expected;
    } cases[] = {
        {0,
         90,
         {".....###....", "........#...", ".........#..", "..........#.", "..........#.", "..........#.",
          "............", "............", "............", "............", "............"}},
        {45,
         180,
         {"...#####....", "..#.....#...", ".#..........", "#...........", "#...........", "#...........",
          "#...........", "#...........", ".#..........", "............", "............"}},
    };
    for (const auto& c : cases) {
        Canvas canvas(12, 11);
        ASSERT_EQ(RasterDrawArc(canvas.Surface(), nullptr, 1, 0, 0, 10, 10, c.start, c.arc), 0);
        EXPECT_EQ(canvas.Grid(), c.expected) << c.start << " over " << c.arc;
    }
    Grid full = {"...#####....", "..#.....#...", ".#.......#..", "#.........#.", "#.........#.", "#.........#.",
                 "#.........#.", "#.........#.", ".#.......#..", "..#.....#...", "...#####...."};
    // A sweep of 360 degrees or more in either direction gives the whole outline, whatever the
    // start angle. INT_MIN is included because it has no positive counterpart in an int, so a
    // plain negation or absolute value would overflow.
    for (int arc : {360, -360, 720, INT_MIN}) {
        Canvas canvas(12, 11);
        RasterDrawArc(canvas.Surface(), nullptr, 1, 0, 0, 10, 10, 17, arc);
        EXPECT_EQ(canvas.Grid(), full) << arc;
    }
    // The solid outline has 28 pixels and the dotted one keeps every other one, 14 in all. Going
    // up from angle 0 these are (10,5), (10,3), (8,1), (6,0) and so on.
    Canvas dotted(12, 11);
    RasterDrawDottedArc(dotted.Surface(), nullptr, 1, 0, 0, 10, 10, 0, 360);
    EXPECT_EQ(dotted.Grid(),
              (Grid{"....#.#.....", "..#.....#...", "............", "#.........#.", "............", "#.........#.",
                    "............", "#.........#.", "............", "..#.....#...", "....#.#....."}));
    // A zero sweep is a valid request that draws nothing, so it returns 0. It must not be mistaken
    // for a multiple of 360, which would draw the whole ellipse.
    Canvas nothing(12, 11);
    EXPECT_EQ(RasterDrawArc(nothing.Surface(), nullptr, 1, 0, 0, 10, 10, 30, 0), 0);
    EXPECT_EQ(RasterFillArc(nothing.Surface(), nullptr, 1, 0, 0, 10, 10, 30, 0), 0);
    EXPECT_EQ(nothing.Drawn(), 0);
    // A point-sized ellipse writes its one point; the fill draws nothing.
    Canvas point(3, 3);
    // Both calls use the same canvas, so any pixel from the zero-width fill would show up beside
    // the single point of the arc.
    RasterDrawArc(point.Surface(), nullptr, 1, 1, 1, 0, 0, 0, 360);
    RasterFillArc(point.Surface(), nullptr, 1, 1, 1, 0, 1, 0, 360);
    EXPECT_EQ(point.Grid(), (Grid{"...", ".#.", "..."}));
}

TEST(RasterArc, StartAngleFollowsTheBoxProportions)
{
    // 45 degrees on a 20 x 10 box points at the box corner, not at the 45-degree line.
    // The point at 45 degrees is (10 + 10 cos 45, 5 - 5 sin 45) = (17.1, 1.5).
    Canvas canvas(22, 11);
    RasterDrawArc(canvas.Surface(), nullptr, 1, 0, 0, 20, 10, 45, 10);
    EXPECT_EQ(canvas.At(17, 1), 1);
    EXPECT_EQ(canvas.At(16, 1), 1);
    // At 55 degrees the sweep ends near (15.7, 0.9), so three columns are enough. A true 45-degree
    // line from the centre would meet the ellipse near (14.5, 0.5), to the left of this range, and
    // the check would fail.
    EXPECT_TRUE(canvas.OnlyInside(15, 1, 3, 1));
}

TEST(RasterArc, ComplementarySweepsMakeUpTheWholeFigure)
{
    // Two sectors that together sweep 360 degrees fill exactly the whole
    // ellipse, and two such arcs draw exactly the whole outline: no pixel is
    // lost where they meet and none lies off the ellipse.
    const struct {
        // The boxes mix odd and even sizes, wide and tall shapes and one circle, because the
        // centre falls on a pixel or between two depending on the size. The largest, 30 x 21 at
        // (1,1), still fits the 34 x 25 canvas with its outline.
        int w, h;
    } boxes[] = {{21, 13}, {30, 21}, {11, 8}, {20, 20}, {7, 20}};
    // The second sector starts at start + arc, which can pass 360: {315, 180} continues from 495
    // and {300, 359} from 659. Start angles must therefore wrap. The sweeps of 1 and 359 degrees
    // test very thin sectors.
    const struct {
        int start, arc;
    } sweeps[] = {
        {0, 1}, {7, 10}, {35, 10}, {100, 45}, {170, 90}, {200, 135}, {315, 180}, {45, 270}, {300, 359},
    };
    for (const auto& b : boxes) {
        Canvas wholeFill(34, 25), wholeOutline(34, 25);
        RasterFillArc(wholeFill.Surface(), nullptr, 1, 1, 1, b.w, b.h, 0, 360);
        RasterDrawArc(wholeOutline.Surface(), nullptr, 1, 1, 1, b.w, b.h, 0, 360);
        for (const auto& sw : sweeps) {
            // The two parts are drawn on one canvas with the same value, so pixels that both of
            // them cover go unnoticed. The comparison finds gaps between the parts and pixels
            // outside the ellipse, not overlaps.
            Canvas fill(34, 25), outline(34, 25);
            RasterFillArc(fill.Surface(), nullptr, 1, 1, 1, b.w, b.h, sw.start, sw.arc);
            RasterFillArc(fill.Surface(), nullptr, 1, 1, 1, b.w, b.h, sw.start + sw.arc, 360 - sw.arc);
            EXPECT_EQ(fill.Grid(), wholeFill.Grid()) << b.w << "x" << b.h << " " << sw.start << " " << sw.arc;
            RasterDrawArc(outline.Surface(), nullptr, 1, 1, 1, b.w, b.h, sw.start, sw.arc);
            RasterDrawArc(outline.Surface(), nullptr, 1, 1, 1, b.w, b.h, sw.start + sw.arc, 360 - sw.arc);
            EXPECT_EQ(outline.Grid(), wholeOutline.Grid()) << b.w << "x" << b.h << " " << sw.start << " " << sw.arc;
        }
    }
}

TEST(RasterFillArc, SectorsBetweenTheirRadii)
{
    // A fill of 11 x 11 covers the same 11 columns as an arc outline of 10 x 10. The radii belong
    // to the sector: 0 over 90 includes column 5 and row 5, with the centre pixel (5,5), and 0
    // over 270 leaves out only the pixels from column 6 and row 6 on.
    const struct {
        int start, arc;
        Grid expected;
    } cases[] = {
        {0,
         360,
         {"...#####....", "..#######...", ".#########..", "###########.", "###########.", "###########.",
          "###########.", "###########.", ".#########..", "..#######...", "...#####...."}},
        {45,
         90,
         {"...#####....", "..#######...", "..#######...", "...#####....", "....###.....", ".....#......",
          "............", "............", "............", "............", "............"}},
        {0,
         90,
         {".....###....", ".....####...", ".....#####..", ".....######.", ".....######.", ".....######.",
          "............", "............", "............", "............", "............"}},
        {0,
         270,
         {"...#####....", "..#######...", ".#########..", "###########.", "###########.", "###########.",
          "######......", "######......", ".#####......", "..####......", "...###......"}},
    };
    for (const auto& c : cases) {
        Canvas canvas(12, 11);
        ASSERT_EQ(RasterFillArc(canvas.Surface(), nullptr, 1, 0, 0, 11, 11, c.start, c.arc), 0);
        EXPECT_EQ(canvas.Grid(), c.expected) << c.start << " over " << c.arc;
    }
}

TEST(RasterArc, NegativeSweepDrawsTheSamePixelsAsThePositiveOne)
{
    // A sweep of -60 from 30 is the same as +60 from -30, so the second call starts at start + arc
    // and negates the sweep. The cases also bring in negative start angles, such as -135 for the
    // last one.
    const struct {
        int start, arc;
    } cases[] = {{30, -60}, {200, -100}, {10, -350}, {-45, -90}};
    for (const auto& c : cases) {
        // With the dotted arc in the list, the phase of the dots must not depend on the direction
        // of the sweep either.
        for (auto draw : {RasterDrawArc, RasterDrawDottedArc, RasterFillArc}) {
            Canvas negative(24, 16), positive(24, 16);
            draw(negative.Surface(), nullptr, 1, 1, 1, 21, 13, c.start, c.arc);
            draw(positive.Surface(), nullptr, 1, 1, 1, 21, 13, c.start + c.arc, -c.arc);
            EXPECT_EQ(negative.Grid(), positive.Grid()) << c.start << " " << c.arc;
            // Without this check, two blank canvases would count as a match.
            EXPECT_GT(negative.Drawn(), 0);
        }
    }
}

TEST(RasterFillPolygon, TrianglePathPixels)
{
    // These triangles are unclipped and fit the canvas. In the first, row y runs from column 0 to
    // 10 - y with both ends included. In the last, the span covers columns 0 to 6, so the
    // neighbour used is the vertex at x = 0, and the one at x = 11 adds nothing.
    const struct {
        int xs[3], ys[3];
        Grid expected;
    } cases[] = {
        // Flat top: rows 0 to 10, the last row the single pixel (0, 10).
        {{0, 10, 0},
         {0, 0, 10},
         {"###########.", "##########..", "#########...", "########....", "#######.....", "######......",
          "#####.......", "####........", "###.........", "##..........", "#...........", "............"}},
        // Three different rows: the bottom vertex's row is not drawn.
        {{5, 0, 10},
         {0, 5, 10},
         {".....#......", "....##......", "...####.....", "..#####.....", ".#######....", "########....",
          "..#######...", "....#####...", "......####..", "........##..", "............", "............"}},
        // All on one row: one span between the first top vertex and its neighbour.
        {{6, 11, 0},
         {0, 0, 0},
         {"#######.....", "............", "............", "............", "............", "............",
          "............", "............", "............", "............", "............", "............"}},
    };
    for (const auto& c : cases) {
        Canvas canvas(12, 12);
        ASSERT_EQ(RasterFillPolygon(canvas.Surface(), nullptr, 1, c.xs, c.ys, 3), 0);
        EXPECT_EQ(canvas.Grid(), c.expected);
    }
}

TEST(RasterFillPolygon, EdgeListPathForClippedTrianglesAndPolygons)
{
    const int xs[] = {5, 0, 10}, ys[] = {0, 5, 10};
    Canvas canvas(12, 12);
    // This is the second triangle of the path test, with the clip cutting off its top vertex on
    // row 0. Rows 1 to 9 match the unclipped result, but this path also draws the bottom vertex
    // (10,10), which the other one leaves out. ExpectClipCutsTheSameShape would therefore fail for
    // this shape.
    RasterClip clip{0, 1, 12, 11};
    ASSERT_EQ(RasterFillPolygon(canvas.Surface(), &clip, 1, xs, ys, 3), 0);
    EXPECT_EQ(canvas.Grid(), (Grid{"............", "....##......", "...####.....", "..#####.....", ".#######....",
                                   "########....", "..#######...", "....#####...", "......####..", "........##..",
                                   "..........#.", "............"}));
    // The outline crosses itself, its two diagonals meeting in the middle. Each row is filled
    // between the diagonals, from column min(y, 11 - y) to max(y, 11 - y), so rows 5 and 6 are
    // only two pixels wide.
    const int bx[] = {0, 11, 0, 11}, by[] = {0, 0, 11, 11};
    Canvas bowtie(12, 12);
    ASSERT_EQ(RasterFillPolygon(bowtie.Surface(), nullptr, 1, bx, by, 4), 0);
    EXPECT_EQ(bowtie.Grid(), (Grid{"############", ".##########.", "..########..", "...######...", "....####....",
                                   ".....##.....", ".....##.....", "....####....", "...######...", "..########..",
                                   ".##########.", "############"}));
    const int sx[] = {1, 10, 10, 1}, sy[] = {1, 1, 8, 8};
    Canvas square(12, 12);
    RasterFillPolygon(square.Surface(), nullptr, 1, sx, sy, 4);
    // Polygon edges are inclusive on all sides: corners at 1 and 10 give 10 columns, where
    // RasterFillRect with a width of 10 - 1 would give 9.
    EXPECT_EQ(square.Drawn(), 10 * 8);
    EXPECT_TRUE(square.OnlyInside(1, 1, 10, 8));
}

TEST(RasterFillPolygon, RefusesVertexCountsOutside3To32)
{
    // The arrays hold 33 points so that even the refused count has real data behind it. The same
    // points serve for 2, 33 and 32 vertices, so only the count can decide between -1 and 0.
    int32_t xs[33] = {}, ys[33] = {};
    for (int i = 0; i < 33; ++i) {
        xs[i] = i % 7;
        ys[i] = i % 5;
    }
    Canvas canvas(8, 8);
    EXPECT_EQ(RasterFillPolygon(canvas.Surface(), nullptr, 1, xs, ys, 2), -1);
    EXPECT_EQ(RasterFillPolygon(canvas.Surface(), nullptr, 1, xs, ys, 33), -1);
    EXPECT_EQ(canvas.Drawn(), 0);
    EXPECT_EQ(RasterFillPolygon(canvas.Surface(), nullptr, 1, xs, ys, 32), 0);
    EXPECT_GT(canvas.Drawn(), 0);
    // A triangle wholly above the surface is accepted and draws nothing.
    Canvas clean(8, 8);
    // With the first three x values 0, 1 and 2, the triangle is within the canvas columns and is
    // invisible only because of its rows.
    const int above[] = {-9, -5, -1};
    EXPECT_EQ(RasterFillPolygon(clean.Surface(), nullptr, 1, xs, above, 3), 0);
    EXPECT_EQ(clean.Drawn(), 0);
}

TEST(RasterShapes, ClippedFillsAreTheVisiblePartOfTheSameShape)
{
    // The first clip lies inside the canvas, the second is taller than its 14 rows, and the third
    // runs past its right and bottom edges, so the surface bounds must apply along with the clip.
    const RasterClip clips[] = {{3, 2, 9, 6}, {0, 0, 6, 20}, {5, 5, 30, 30}};
    for (const auto& clip : clips) {
        // Solid shapes can be compared this way because clipping must not change their pixels. It
        // would not work for RasterDrawDottedLine, whose phase restarts at the first visible
        // pixel.
        ExpectClipCutsTheSameShape(
            [](RasterSurface* s, const RasterClip* c) { return RasterFillRoundRect(s, c, 1, 1, 1, 14, 11, 9, 7); },
            18, 14, clip);
        ExpectClipCutsTheSameShape(
            [](RasterSurface* s, const RasterClip* c) { return RasterDrawRoundRect(s, c, 1, 1, 1, 14, 11, 9, 7); },
            18, 14, clip);
        ExpectClipCutsTheSameShape(
            [](RasterSurface* s, const RasterClip* c) { return RasterFillArc(s, c, 1, 1, 1, 15, 11, 30, 200); }, 18,
            14, clip);
        ExpectClipCutsTheSameShape(
            [](RasterSurface* s, const RasterClip* c) { return RasterDrawArc(s, c, 1, 1, 1, 15, 11, 30, 200); }, 18,
            14, clip);
    }
}

TEST(RasterShapes, NothingLandsOutsideTheClipForHugeCoordinates)
{
    const int big = INT_MAX, small = INT_MIN;
    // Some boxes lie wholly off the clip, some surround it, and {4, 2, big, big} starts inside it
    // with a right edge beyond INT_MAX.
    const struct {
        int x, y, w, h;
    } boxes[] = {
        {small, small, big, big}, {-1000000, -1000000, 2000000, 2000000}, {small, 3, big, 2},
        {4, 2, big, big},         {-60000, -50000, 120000, 100008},       {big - 3, 1, 50, 50},
    };
    RasterClip clip{2, 1, 6, 5};
    for (const auto& b : boxes) {
        // All shapes for one box pile up on one canvas, and a single check covers them together.
        // Return values are ignored here, since only the position of the pixels matters.
        Canvas canvas(10, 8);
        RasterDrawRoundRect(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 40000, 30000);
        RasterDrawDottedRoundRect(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 9, 9);
        RasterFillRoundRect(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 60000, 8);
        RasterDrawArc(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 10, 300);
        RasterDrawDottedArc(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 0, 360);
        RasterFillArc(canvas.Surface(), &clip, 1, b.x, b.y, b.w, b.h, 100, 200);
        // The corners are added in 64 bits because adding in int would overflow, which is
        // undefined. The cast back can wrap: 4 + INT_MAX becomes -2147483645, which simply gives
        // the polygon another extreme corner.
        const int32_t xs[] = {b.x, int32_t(int64_t(b.x) + b.w / 2), int32_t(int64_t(b.x) + b.w)};
        const int32_t ys[] = {b.y, int32_t(int64_t(b.y) + b.h), b.y};
        RasterFillPolygon(canvas.Surface(), &clip, 1, xs, ys, 3);
        // Neighbouring corners here are up to 2^32 - 1 apart, so even the difference of two
        // coordinates does not fit in 32 bits.
        const int32_t px[] = {small, big, big, 3, small}, py[] = {small, 0, big, 4, big};
        RasterFillPolygon(canvas.Surface(), &clip, 1, px, py, 5);
        EXPECT_TRUE(canvas.OnlyInside(2, 1, 6, 5)) << b.x << "," << b.y << " " << b.w << "x" << b.h;
    }
    // A huge sector still covers the visible part it spans.
    Canvas canvas(10, 8);
    // The ellipse is centred at (0,4) with radii of 60000 and 50004, so the whole 6 x 5 clip lies
    // inside it and must be filled. This rules out passing the checks above by drawing nothing for
    // large boxes.
    RasterFillArc(canvas.Surface(), &clip, 1, -60000, -50000, 120000, 100008, 0, 360);
    EXPECT_EQ(canvas.Drawn(), 6 * 5);
}

TEST(RasterShapes, ImmutableDestinationIsRefusedAndUnchanged)
{
    Canvas canvas(8, 8);
    canvas.Surface()->mutableFlag = 0;
    RasterSurface* s = canvas.Surface();
    const int32_t xs[] = {0, 5, 0}, ys[] = {0, 0, 5};
    // The other arguments are all valid, with arcs of 2 x 2 in a 6 x 6 box and three vertices for
    // the polygon, so -1 can only come from the cleared flag.
    EXPECT_EQ(RasterDrawRoundRect(s, nullptr, 1, 0, 0, 6, 6, 2, 2), -1);
    EXPECT_EQ(RasterDrawDottedRoundRect(s, nullptr, 1, 0, 0, 6, 6, 2, 2), -1);
    EXPECT_EQ(RasterFillRoundRect(s, nullptr, 1, 0, 0, 6, 6, 2, 2), -1);
    EXPECT_EQ(RasterDrawArc(s, nullptr, 1, 0, 0, 6, 6, 0, 90), -1);
    EXPECT_EQ(RasterDrawDottedArc(s, nullptr, 1, 0, 0, 6, 6, 0, 90), -1);
    EXPECT_EQ(RasterFillArc(s, nullptr, 1, 0, 0, 6, 6, 0, 90), -1);
    EXPECT_EQ(RasterFillPolygon(s, nullptr, 1, xs, ys, 3), -1);
    // Arcs look at the size before the flag.
    EXPECT_EQ(RasterDrawArc(s, nullptr, 1, 0, 0, -1, 6, 0, 90), 0);
    // A width of 0 is already empty for the fill, while the arc outline above needs -1, because a
    // zero-sized ellipse still draws one point.
    EXPECT_EQ(RasterFillArc(s, nullptr, 1, 0, 0, 0, 6, 0, 90), 0);
    EXPECT_EQ(canvas.Drawn(), 0);
}
