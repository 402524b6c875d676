// Rounded rectangles, solid, dotted and filled: quarter-ellipse corners traced
// by the midpoint walk in all four quadrants at once, straight edges as runs.
#include "raster_ellipse.h"
#include "raster_internal.h"

#include <algorithm>

using ksc::raster::ClipBox;
using ksc::raster::ClippedRun;
using ksc::raster::Destination;
using ksc::raster::EffectiveClip;
using ksc::raster::EllipseWalk;
using ksc::raster::kMaxSemiAxis;
using ksc::raster::Plot;

namespace {

// Draws rounded rectangles as solid or dotted outlines and as filled shapes. Both outline entry
// points share one routine, which walks a quarter ellipse, mirrors each point into the four
// corners and then adds the straight edges. The dotted form carries a single on/off phase from the
// corners through the left, right, top and bottom edges, so the order of these loops shapes the
// pattern. The fill uses the same walk differently: it starts at the two corner-centre rows and
// works outwards, narrowing a pair of rows as it goes, then fills the full-width rows between
// them.
enum class Stroke { Solid, Dotted };

// The four corner centres: left and right columns, top and bottom rows.
struct Corners {
    int64_t xL, xR, yT, yB;
};

void VisitCorners(RasterSurface* d, const ClipBox& box, uint16_t colour, const Corners& c, int64_t X, int64_t Y)
{
    Plot(d, box, colour, c.xR + X, c.yB + Y);
    Plot(d, box, colour, c.xL - X, c.yB + Y);
    Plot(d, box, colour, c.xL - X, c.yT - Y);
    Plot(d, box, colour, c.xR + X, c.yT - Y);
}

int DrawRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t arcWidth, int32_t arcHeight, Stroke stroke)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    if (arcWidth < 1 || arcHeight < 1) {
        return stroke == Stroke::Solid ? RasterDrawRect(s, clip, colour, x, y, w, h)
                                       : RasterDrawDottedRect(s, clip, colour, x, y, w, h);
    }
    ClipBox box;
    if (!EffectiveClip(d, clip, &box) || w < 0 || h < 0)
        return 0;
    // The far edges are inclusive here: x 5 with w 10 covers columns 5 to 15, one more than the
    // filled form covers. The sums are 64-bit so that large coordinates cannot overflow.
    int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
    if (x >= box.right || box.left > x2 || y >= box.bottom || box.top > y2)
        return 0;
    if (arcWidth > w || arcHeight > h)
        return -1;
    int64_t a = arcWidth / 2, b = arcHeight / 2;
    if (a > kMaxSemiAxis || b > kMaxSemiAxis)
        return 0;
    // Arcs no larger than the rectangle keep the centres from crossing, since a is at most w / 2
    // and b at most h / 2.
    Corners c{x + a, x2 - a, y + b, y2 - b};
    bool on = true;
    // The phase flips once per walk point, not once per pixel, so all four corners show the same
    // dots.
    auto visit = [&](int64_t X, int64_t Y) {
        if (stroke == Stroke::Solid || on)
            VisitCorners(d, box, colour, c, X, Y);
        on = !on;
    };
    EllipseWalk walk(a, b);
    while (walk.InRegion1()) {
        visit(walk.X, walk.Y);
        walk.Step1();
    }
    while (walk.InRegion2()) {
        visit(walk.X, walk.Y);
        walk.Step2();
    }
    // Runs at least once, for the point on which the region loops stopped, and carries on to row b
    // if the walk ended short of it.
    do {
        visit(walk.X, walk.Y);
        ++walk.Y;
    } while (walk.Y < b);

    if (stroke == Stroke::Solid) {
        int64_t from = std::max<int64_t>(y + b, box.top), to = std::min<int64_t>(y2 - b, box.bottom - 1);
        for (int64_t r = from; r <= to; ++r) {
            // The early test already proved x < box.right and x2 >= box.left, so each column needs
            // only its other side checked.
            if (x >= box.left)
                Plot(d, box, colour, x, r);
            if (x2 < box.right)
                Plot(d, box, colour, x2, r);
        }
        if (y >= box.top)
            ClippedRun(d, box, colour, y, x + a, x2 - a);
        if (y2 < box.bottom)
            ClippedRun(d, box, colour, y2, x + a, x2 - a);
        return 0;
    }
    // Dotted edges start one pixel inside the corner end points, the phase
    // running on from the corners.
    auto dot = [&](int64_t px, int64_t py) {
        if (on)
            Plot(d, box, colour, px, py);
        on = !on;
    };
    // The range is cut before the loop, so positions outside the clip do not advance the phase.
    int64_t rowFrom = std::max<int64_t>(y + b + 1, box.top);
    int64_t rowTo = std::min<int64_t>(y2 - b - 1, box.bottom - 1);
    if (x >= box.left)
        for (int64_t r = rowFrom; r <= rowTo; ++r)
            dot(x, r);
    if (x2 < box.right)
        for (int64_t r = rowFrom; r <= rowTo; ++r)
            dot(x2, r);
    int64_t colFrom = std::max<int64_t>(x + a + 1, box.left);
    int64_t colTo = std::min<int64_t>(x2 - a - 1, box.right - 1);
    if (y >= box.top)
        for (int64_t col = colFrom; col <= colTo; ++col)
            dot(col, y);
    if (y2 < box.bottom)
        for (int64_t col = colFrom; col <= colTo; ++col)
            dot(col, y2);
    return 0;
}

}  // namespace

int RasterDrawRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t arcWidth, int32_t arcHeight)
{
    return DrawRoundRect(s, clip, colour, x, y, w, h, arcWidth, arcHeight, Stroke::Solid);
}

int RasterDrawDottedRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y,
                              int32_t w, int32_t h, int32_t arcWidth, int32_t arcHeight)
{
    return DrawRoundRect(s, clip, colour, x, y, w, h, arcWidth, arcHeight, Stroke::Dotted);
}

int RasterFillRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t arcWidth, int32_t arcHeight)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    if (arcWidth <= 1 || arcHeight <= 1)
        return RasterFillRect(s, clip, colour, x, y, w, h);
    ClipBox box;
    if (!EffectiveClip(d, clip, &box) || w <= 0 || h <= 0)
        return 0;
    // Last column and row inside the shape: x 5 with w 10 ends at 14.
    int64_t xLast = int64_t(x) + w - 1, yLast = int64_t(y) + h - 1;
    if (x >= box.right || box.left > xLast || y >= box.bottom || box.top > yLast)
        return 0;
    if (arcWidth > w || arcHeight > h)
        return -1;
    // One is taken off first because the far edge is inclusive: arcs of 9 and 10 both give 4. This
    // also keeps yT from passing yB, as 2 * b is at most h - 1.
    int64_t a = (arcWidth - 1) / 2, b = (arcHeight - 1) / 2;
    if (a > kMaxSemiAxis || b > kMaxSemiAxis)
        return 0;
    int64_t yT = y + b, yB = yLast - b, xL = x, xR = xLast;
    auto fillRows = [&] {
        ClippedRun(d, box, colour, yB, xL, xR);
        ClippedRun(d, box, colour, yT, xL, xR);
    };
    fillRows();
    EllipseWalk walk(a, b);
    while (walk.InRegion1()) {
        // X is saved because Step1 changes it; what the step gives up narrows both ends alike.
        // From 10 to 9, xL grows by 1 and xR shrinks by 1, and the pair of rows moves one
        // outwards.
        int64_t X = walk.X;
        walk.Step1();
        xL += X - walk.X;
        xR -= X - walk.X;
        --yT;
        ++yB;
        fillRows();
    }
    while (walk.InRegion2()) {
        // Here each step narrows the span by a column at both ends, but rows are written only when
        // Step2 reports true. Each row is thus filled once, at the width it has on entry.
        ++xL;
        --xR;
        if (walk.Step2()) {
            --yT;
            ++yB;
            fillRows();
        }
    }
    // Any rows still short of b are filled at the final width, so the shape reaches its top and
    // bottom rows.
    for (; walk.Y < b; ++walk.Y) {
        --yT;
        ++yB;
        fillRows();
    }
    // Only rows strictly between the two centre rows remain. With y 0, h 10 and b 2 the centres
    // are rows 2 and 7, leaving 3 to 6; when the centres meet or touch, the range is empty.
    int64_t from = std::max<int64_t>(y + b + 1, box.top);
    int64_t to = std::min<int64_t>(yLast - 1 - b, box.bottom - 1);
    for (int64_t r = from; r <= to; ++r)
        ClippedRun(d, box, colour, r, x, xLast);
    return 0;
}
