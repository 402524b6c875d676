// Lines and rectangles, solid and dotted, and filled rectangles.
#include "raster_internal.h"

#include <algorithm>
#include <cstdlib>

using ksc::raster::ClipBox;
using ksc::raster::ClippedRun;
using ksc::raster::Destination;
using ksc::raster::EffectiveClip;
using ksc::raster::Plot;

namespace {

enum Outcode : int { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };

// Sets at most one bit per axis, and 0 means inside. The right and bottom edges are exclusive, so
// x == b.right already gives kRight; a point off the top left corner gives 1 | 4 = 5.
int OutcodeOf(const ClipBox& b, int64_t x, int64_t y)
{
    int code = x < b.left ? kLeft : x >= b.right ? kRight : 0;
    return code | (y < b.top ? kAbove : y >= b.bottom ? kBelow : 0);
}

// The line through both end points as y * dx = c + dy * x. End points beyond
// 2^29 in magnitude make the products leave 64 bits; those lines take extended
// precision, where a cut point may be off by one, and the final clamp keeps
// every pixel inside the clip.
class LineEquation {
public:
    // c is y1 * dx - dy * x1, which shortens to y1 * x2 - x1 * y2. For (1, 3) to (9, 7), dx = 8,
    // dy = 4 and c = 27 - 7 = 20, so YAt(5) = (20 + 20) / 8 = 5.
    LineEquation(int64_t x1, int64_t y1, int64_t x2, int64_t y2) : dx_(x2 - x1), dy_(y2 - y1)
    {
        const int64_t limit = int64_t(1) << 29;
        wide_ = std::max({std::llabs(x1), std::llabs(y1), std::llabs(x2), std::llabs(y2)}) >= limit;
        if (wide_)
            cWide_ = static_cast<long double>(y1) * x2 - static_cast<long double>(x1) * y2;
        else
            c_ = y1 * x2 - x1 * y2;
    }

    // Row of the line at a column, and column at a row; both truncate toward zero.
    int64_t YAt(int64_t x) const
    {
        // Needs dx_ != 0, and XAt needs dy_ != 0. DrawLine handles vertical and horizontal lines
        // itself, so neither reaches this class.
        if (!wide_)
            return (c_ + dy_ * x) / dx_;
        return static_cast<int64_t>((cWide_ + static_cast<long double>(dy_) * x) / dx_);
    }
    int64_t XAt(int64_t y) const
    {
        if (!wide_)
            return (dx_ * y - c_) / dy_;
        return static_cast<int64_t>((static_cast<long double>(dx_) * y - cWide_) / dy_);
    }

private:
    int64_t dx_, dy_;
    int64_t c_ = 0;
    long double cWide_ = 0;
    bool wide_;
};

// Keeps a point that was moved onto a clip column consistent with the clip's
// rows; false when the line misses the clip there.
bool SettleRow(const ClipBox& box, int& code, int64_t y)
{
    // The end point was not above the clip but the line is at this column, so it left through the
    // top before reaching it. A point that was above and still is keeps its bit, and the kAbove
    // step cuts it later.
    if (y < box.top && !(code & kAbove))
        return false;
    if (y >= box.top)
        code &= ~kAbove;
    if (y >= box.bottom && !(code & kBelow))
        return false;
    if (y < box.bottom)
        code &= ~kBelow;
    return true;
}

// The clipped Bresenham walk of a line that is neither vertical nor horizontal:
// visit(x, y) receives every pixel from the first clipped end point on.
template <typename Visit>
void WalkDiagonal(const ClipBox& box, int64_t x1, int64_t y1, int64_t x2, int64_t y2, Visit visit)
{
    // With the points ordered left to right, only the first can need a cut at the left edge and
    // only the second one at the right. It also makes dotted diagonals start at their left end.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    int c1 = OutcodeOf(box, x1, y1), c2 = OutcodeOf(box, x2, y2);
    // A shared bit means that both ends lie beyond the same edge, so no pixel can be visible.
    if (c1 & c2)
        return;
    if (c1 | c2) {
        // Built once from the unclipped ends, so a second cut does not build on the rounding of
        // the first.
        LineEquation line(x1, y1, x2, y2);
        if (c1 & kLeft) {
            x1 = box.left;
            y1 = line.YAt(x1);
            c1 &= ~kLeft;
            if (!SettleRow(box, c1, y1))
                return;
        }
        if (c2 & kRight) {
            x2 = box.right - 1;
            y2 = line.YAt(x2);
            c2 &= ~kRight;
            if (!SettleRow(box, c2, y2))
                return;
        }
        // At most one end can still carry this bit: a shared one was rejected above, and SettleRow
        // only clears bits.
        if ((c1 | c2) & kAbove) {
            int64_t& px = (c1 & kAbove) ? x1 : x2;
            int64_t& py = (c1 & kAbove) ? y1 : y2;
            py = box.top;
            px = line.XAt(py);
        }
        if ((c1 | c2) & kBelow) {
            int64_t& px = (c1 & kBelow) ? x1 : x2;
            int64_t& py = (c1 & kBelow) ? y1 : y2;
            py = box.bottom - 1;
            px = line.XAt(py);
        }
    }
    // Final clamp, on both axes of both points so that a cut point that the
    // truncating divisions put one pixel outside never leaves the clip.
    auto clampX = [&](int64_t v) { return std::clamp<int64_t>(v, box.left, box.right - 1); };
    auto clampY = [&](int64_t v) { return std::clamp<int64_t>(v, box.top, box.bottom - 1); };
    int64_t xA = clampX(x1), yA = clampY(y1), xB = clampX(x2), yB = clampY(y2);
    // The points run left to right, so adx is taken without llabs, while y may go either way and
    // gets ystep.
    int64_t adx = xB - xA, ady = std::llabs(yB - yA);
    int64_t ystep = yA < yB ? 1 : -1;
    int64_t x = xA, y = yA;
    // The error term starts afresh at the clipped ends. With adx = 4 and ady = 2, d goes 0, -4, 0,
    // -4, 0 and the rows are 0, 1, 1, 2, 2; d = 0 counts as a step.
    if (adx >= ady) {
        int64_t d = 2 * ady - adx;
        for (int64_t i = 0; i <= adx; ++i, ++x) {
            visit(x, y);
            if (d < 0) {
                d += 2 * ady;
            } else {
                d += 2 * (ady - adx);
                y += ystep;
            }
        }
    } else {
        // Steep lines swap the roles: one pixel per row, and x moves when the error term says so.
        int64_t d = 2 * adx - ady;
        for (int64_t i = 0; i <= ady; ++i, y += ystep) {
            visit(x, y);
            if (d < 0) {
                d += 2 * adx;
            } else {
                d += 2 * (adx - ady);
                ++x;
            }
        }
    }
}

enum class Stroke { Solid, Dotted };

int DrawLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int64_t x1, int64_t y1, int64_t x2,
             int64_t y2, Stroke stroke)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (!EffectiveClip(d, clip, &box))
        return 0;
    bool on = true;  // the dotted phase starts at the first visible pixel
    // The phase flips on each call, drawn or not. It is held by reference, so the copy handed to
    // WalkDiagonal works on the same flag.
    auto dot = [&](int64_t x, int64_t y) {
        if (on)
            Plot(d, box, colour, x, y);
        on = !on;
    };
    if (x1 == x2) {
        if (x1 < box.left || x1 >= box.right)
            return 0;
        // Both ends belong to the line. Sorting them means that dots start at the upper visible
        // pixel, whichever way the line was given.
        int64_t from = std::max<int64_t>(std::min(y1, y2), box.top);
        int64_t to = std::min<int64_t>(std::max(y1, y2), box.bottom - 1);
        for (int64_t y = from; y <= to; ++y) {
            if (stroke == Stroke::Solid)
                Plot(d, box, colour, x1, y);
            else
                dot(x1, y);
        }
        return 0;
    }
    if (y1 == y2) {
        if (stroke == Stroke::Solid) {
            ClippedRun(d, box, colour, y1, std::min(x1, x2), std::max(x1, x2));
            return 0;
        }
        if (y1 < box.top || y1 >= box.bottom)
            return 0;
        int64_t from = std::max<int64_t>(std::min(x1, x2), box.left);
        int64_t to = std::min<int64_t>(std::max(x1, x2), box.right - 1);
        for (int64_t x = from; x <= to; ++x)
            dot(x, y1);
        return 0;
    }
    if (stroke == Stroke::Solid)
        WalkDiagonal(box, x1, y1, x2, y2, [&](int64_t x, int64_t y) { Plot(d, box, colour, x, y); });
    else
        WalkDiagonal(box, x1, y1, x2, y2, dot);
    return 0;
}

}  // namespace

int RasterDrawLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2)
{
    if (y1 == y2)
        return ksc::raster::HorizontalLine(s, clip, colour, x1, x2, y1);
    return DrawLine(s, clip, colour, x1, y1, x2, y2, Stroke::Solid);
}

// Horizontal lines stay with DrawLine here, because the dots need its pixel by pixel loop.
int RasterDrawDottedLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2)
{
    return DrawLine(s, clip, colour, x1, y1, x2, y2, Stroke::Dotted);
}

// Covers w + 1 by h + 1 pixels, since the far edges lie at x + w and y + h: x = 2 and w = 3 span
// columns 2 to 5. A zero w or h still draws a line, and a negative one draws nothing.
int RasterDrawRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                   int32_t h)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (!EffectiveClip(d, clip, &box) || w < 0 || h < 0)
        return 0;
    int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
    // x2 and y2 are inclusive while box.right and box.bottom are not, which is why the comparisons
    // differ.
    if (x >= box.right || box.left > x2 || y >= box.bottom || box.top > y2)
        return 0;
    int64_t ys = std::max<int64_t>(y, box.top), ye = std::min<int64_t>(y2, box.bottom - 1);
    for (int64_t r = ys; r <= ye; ++r) {
        // A side beyond the clip is left out, not moved to the clip's edge. The test above already
        // ruled out x >= box.right and x2 < box.left.
        if (x >= box.left)
            Plot(d, box, colour, x, r);
        if (x2 < box.right)
            Plot(d, box, colour, x2, r);
    }
    // The corners are written again after the sides, which changes nothing with a single solid
    // colour.
    if (y >= box.top)
        ClippedRun(d, box, colour, y, x, x2);
    if (y2 < box.bottom)
        ClippedRun(d, box, colour, y2, x, x2);
    return 0;
}

int RasterDrawDottedRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                         int32_t h)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (!EffectiveClip(d, clip, &box) || w < 0 || h < 0)
        return 0;
    int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
    if (x >= box.right || box.left > x2 || y >= box.bottom || box.top > y2)
        return 0;
    bool leftShown = x >= box.left, topShown = y >= box.top;
    bool rightShown = x2 < box.right, bottomShown = y2 < box.bottom;
    int64_t xs = std::max<int64_t>(x, box.left), xe = rightShown ? x2 : box.right - 1;
    int64_t ys = std::max<int64_t>(y, box.top), ye = bottomShown ? y2 : box.bottom - 1;
    // One on/off phase runs clockwise from the top-left corner.
    bool on = true;
    // A hidden edge returns before touching the phase, so the next visible edge carries on where
    // the last one stopped.
    auto edge = [&](bool shown, int64_t px, int64_t py, int64_t stepX, int64_t stepY, int64_t count) {
        if (!shown)
            return;
        for (int64_t i = 0; i < count; ++i, px += stepX, py += stepY) {
            if (on)
                Plot(d, box, colour, px, py);
            on = !on;
        }
    };
    // With all four sides visible, each edge stops one pixel short and leaves the corner to the
    // next, so no corner flips the phase twice. For w = 4 and h = 2 the counts are 4, 2, 4 and 2,
    // the 12 pixels of the outline.
    edge(topShown, xs, y, 1, 0, xe - xs + 1 - (leftShown ? 1 : 0));
    edge(rightShown, x2, ys, 0, 1, ye - ys + 1 - (topShown ? 1 : 0));
    edge(bottomShown, xe, ye, -1, 0, xe - xs + 1 - (rightShown ? 1 : 0));
    edge(leftShown, xs, ye, 0, -1, ye - ys + 1 - (bottomShown ? 1 : 0));
    return 0;
}

// Unlike the outlines this covers exactly w by h pixels, so the last column is x + w - 1 and a
// zero size draws nothing.
int RasterFillRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                   int32_t h)
{
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (!EffectiveClip(d, clip, &box) || w <= 0 || h <= 0)
        return 0;
    int64_t xLast = int64_t(x) + w - 1, yLast = int64_t(y) + h - 1;
    if (x >= box.right || box.left > xLast || y >= box.bottom || box.top > yLast)
        return 0;
    // After clipping, the values lie within the clip's int32 bounds, so the narrowing loses
    // nothing.
    int32_t xs = std::max<int32_t>(x, box.left), xe = int32_t(std::min<int64_t>(xLast, box.right - 1));
    int32_t ys = std::max<int32_t>(y, box.top), ye = int32_t(std::min<int64_t>(yLast, box.bottom - 1));
    uint16_t* p = d->pixels + ys * d->width + xs;
    int32_t cols = xe - xs + 1;
    if (cols == d->width) {
        // Whole rows are contiguous: one fill over all of them.
        SpanFill64(p, colour, (ye - ys + 1) * d->width);
        return 0;
    }
    // The last argument is the full distance between row starts, not the gap that RectCopy16 is
    // given.
    ksc::raster::FillRows(p, colour, cols, ye - ys + 1, d->width);
    return 0;
}
