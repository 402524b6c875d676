// Filled polygons of 3 to 32 vertices: fully visible triangles by a
// split-triangle span walk, everything else by an edge list with per-row
// crossings. All state lives in the call's own storage.
#include "raster_internal.h"

#include <algorithm>
#include <cstdlib>

using ksc::raster::ClipBox;
using ksc::raster::ClippedRun;
using ksc::raster::Destination;
using ksc::raster::EffectiveClip;

namespace {

// Fills a polygon given as separate x and y arrays, returning -1 for arguments or a surface it
// will not draw with and 0 otherwise. The entry point settles the clip first; a triangle wholly
// inside it goes to a walk of two sides that writes one span per row, and everything else goes to
// the edge list. There each side that is not level becomes an Edge pointing down, started no
// higher than the clip's top. Every row then collects crossings, advances its edges while writing
// their outline pixels, and fills between sorted pairs.
constexpr int kMaxVertices = 32;

// One side of a triangle: its x moves towards the end x over dy rows.
struct TriangleWalk {
    int64_t x, dx, dy, dir, e;

    // Starts from the current x, so a second call bends the side where it stands; only the error
    // term begins afresh.
    void Start(int64_t endX, int64_t rows)
    {
        dx = std::llabs(endX - x);
        dir = endX <= x ? -1 : 1;
        dy = rows;
        e = 2 * dx - dy;
    }
    // Takes as many x steps as the row needs, and lands on the end after exactly dy calls. From x
    // 0 to 3 over 2 rows, e starts at 4: the first call leaves x at 1, the second at 3. After a
    // Start with no rows the loop might not end, so it must not be called then.
    void NextRow()
    {
        while (e > 0) {
            e -= 2 * dy;
            x += dir;
        }
        e += 2 * dx;
    }
};

void FillTriangle(RasterSurface* d, const ClipBox& box, uint16_t colour, const int32_t* xs, const int32_t* ys)
{
    int t = 0;
    for (int i = 1; i < 3; ++i)
        if (ys[i] < ys[t])
            t = i;
    int p = t == 0 ? 2 : t - 1, n = t == 2 ? 0 : t + 1;
    TriangleWalk left{}, right{};
    auto span = [&](int64_t row) { ClippedRun(d, box, colour, row, left.x, right.x); };
    // Leaves out row r1 but brings both walks to it, so a following part or closing span continues
    // there without writing a row twice.
    auto part = [&](int64_t r0, int64_t r1, int64_t leftEnd, int64_t rightEnd) {
        left.Start(leftEnd, r1 - r0);
        right.Start(rightEnd, r1 - r0);
        for (int64_t r = r0; r < r1; ++r) {
            span(r);
            left.NextRow();
            right.NextRow();
        }
    };
    int flatWith = ys[p] == ys[t] ? p : ys[n] == ys[t] ? n : -1;
    // The indices 0, 1 and 2 add up to 3, so taking away the two top ones leaves the third: 3 - 0
    // - 2 = 1.
    if (flatWith >= 0) {
        // Flat top: the two top vertices start the walks; both end at the third.
        int other = 3 - t - flatWith;
        left.x = std::min(xs[t], xs[flatWith]);
        right.x = std::max(xs[t], xs[flatWith]);
        part(ys[t], ys[other], xs[other], xs[other]);
        span(ys[other]);
        return;
    }
    left.x = right.x = xs[t];
    if (ys[p] == ys[n]) {
        // Flat bottom.
        part(ys[t], ys[p], std::min(xs[p], xs[n]), std::max(xs[p], xs[n]));
        span(ys[p]);
        return;
    }
    int mid = ys[p] < ys[n] ? p : n, bottom = ys[p] < ys[n] ? n : p;
    // The long side's x on the middle vertex's row, where the triangle is split. With top (0,0),
    // bottom (10,10) and middle (8,5) it is 5, so the left walk heads for 5 and the right one for
    // 8. The divisor is above 0 because level tops were handled earlier.
    int64_t xm = xs[t] + (int64_t(xs[bottom] - xs[t]) * (ys[mid] - ys[t])) / (ys[bottom] - ys[t]);
    part(ys[t], ys[mid], std::min<int64_t>(xs[mid], xm), std::max<int64_t>(xs[mid], xm));
    part(ys[mid], ys[bottom], xs[bottom], xs[bottom]);
}

// (x, y) is the moving position and (endX, endY) the lower vertex. The sign of decision chooses
// between a step along the longer axis, adding inc1, and a diagonal one, adding inc2. An active
// edge counts as a crossing on its current row.
struct Edge {
    bool active;
    int64_t x, y, endX, endY;
    int64_t adx, dy, dir;
    int64_t decision, inc1, inc2;
    bool yMajor;
};

// Writes columns [from, to] (either order) of one row, cut to the clip.
void EdgeRun(RasterSurface* d, const ClipBox& box, uint16_t colour, int64_t row, int64_t from, int64_t to)
{
    ClippedRun(d, box, colour, row, std::min(from, to), std::max(from, to));
}

// Moves an edge one row down (or to its end), writing the pixels it passes.
// An x-major edge covers a whole run of columns per row; the run's length is
// computed rather than stepped, so edges far outside the clip cost nothing.
bool AdvanceEdge(RasterSurface* d, const ClipBox& box, uint16_t colour, Edge& e)
{
    if (e.yMajor) {
        EdgeRun(d, box, colour, e.y, e.x, e.x);
        if (e.decision < 0) {
            e.decision += e.inc1;
        } else {
            e.decision += e.inc2;
            e.x += e.dir;
        }
        ++e.y;
        return true;
    }
    if (e.x == e.endX)
        return false;
    int64_t remaining = std::llabs(e.endX - e.x);
    // Steps that keep the row: one for every decision value <= 0 in a row.
    int64_t flat = e.decision > 0 ? 0 : e.inc1 == 0 ? remaining : (-e.decision) / e.inc1 + 1;
    // The row ends the edge: its last pixel is left out, y stays, and false tells the caller that
    // no row was gained.
    if (flat >= remaining) {
        EdgeRun(d, box, colour, e.y, e.x, e.endX - e.dir);
        e.decision += remaining * e.inc1;
        e.x = e.endX;
        return false;
    }
    // An edge from (0,0) to (10,4) has decision -2, inc1 8 and inc2 -12, so flat is 2 / 8 + 1 = 1.
    // Columns 0 to 1 are written, decision becomes -6 and the next row starts at x 2.
    EdgeRun(d, box, colour, e.y, e.x, e.x + flat * e.dir);
    e.decision += flat * e.inc1 + e.inc2;
    e.x += (flat + 1) * e.dir;
    ++e.y;
    return true;
}

void FillEdgeList(RasterSurface* d, const ClipBox& box, uint16_t colour, const int32_t* xs, const int32_t* ys,
                  int count)
{
    int64_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, xs[i]);
        maxX = std::max<int64_t>(maxX, xs[i]);
        minY = std::min<int64_t>(minY, ys[i]);
        maxY = std::max<int64_t>(maxY, ys[i]);
    }
    // maxX is a column of the polygon while box.right lies one past the clip, hence the + 1.
    if (std::max<int64_t>(minX, box.left) >= std::min<int64_t>(maxX + 1, box.right))
        return;
    int64_t bottomRow = std::min<int64_t>(maxY + 1, box.bottom);
    if (std::max<int64_t>(minY, box.top) >= bottomRow)
        return;

    Edge edges[kMaxVertices];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        int j = i + 1 == count ? 0 : i + 1;
        if (ys[i] == ys[j])
            continue;
        bool down = ys[i] < ys[j];
        int64_t xt = down ? xs[i] : xs[j], yt = down ? ys[i] : ys[j];
        int64_t xb = down ? xs[j] : xs[i], yb = down ? ys[j] : ys[i];
        if (yt >= box.bottom || yb < box.top)
            continue;
        Edge& e = edges[used++];
        e.active = false;
        e.x = xt;
        e.y = yt;
        // Moves the start down to the clip's top row: from (0,-10) to (20,10) with top 0, x
        // becomes 200 / 20 = 10. The slope terms below are then taken from the cut point.
        if (yt < box.top) {
            // Extended precision: the products reach 2^63 for extreme vertices.
            long double cut = (static_cast<long double>(box.top - yt) * xb -
                               static_cast<long double>(box.top - yb) * xt) /
                              (yb - yt);
            e.x = static_cast<int64_t>(cut);
            e.y = box.top;
            e.active = true;
        }
        e.endX = xb;
        e.endY = yb;
        int64_t dx = xb - e.x;
        e.dir = dx < 0 ? -1 : 1;
        e.adx = std::llabs(dx);
        e.dy = yb - e.y;
        e.yMajor = e.dy >= e.adx;
        if (e.yMajor) {
            e.decision = 2 * e.adx - e.dy;
            e.inc1 = 2 * e.adx;
            e.inc2 = 2 * (e.adx - e.dy);
        } else {
            e.decision = 2 * e.dy - e.adx;
            e.inc1 = 2 * e.dy;
            e.inc2 = 2 * (e.dy - e.adx);
        }
    }
    if (used == 0)
        return;
    // Ordered by starting row, so the row loop can stop at the first edge it has not reached.
    for (int i = 0; i < used; ++i)
        for (int j = i + 1; j < used; ++j)
            if (edges[j].y < edges[i].y)
                std::swap(edges[i], edges[j]);
    int64_t row = edges[0].y;
    // Edges on the first row count as crossings at once. Later ones stay inactive on their
    // starting row, so where one side ends and the next begins only the ending side is counted.
    for (int i = 0; i < used; ++i)
        if (edges[i].y == row)
            edges[i].active = true;

    int64_t crossings[kMaxVertices];
    for (; row < bottomRow; ++row) {
        int found = 0;
        bool progress = false;
        for (int i = 0; i < used; ++i) {
            Edge& e = edges[i];
            if (e.y > row)
                break;
            // Must come before AdvanceEdge, which moves both x and y on.
            if (e.active && e.y == row)
                crossings[found++] = e.x;
            // An x-major edge can reach its last row with columns still to write, so its x has to
            // arrive too.
            bool finished = e.yMajor ? e.y >= e.endY : e.y > e.endY || (e.y == e.endY && e.x == e.endX);
            if (finished || e.y < row)
                continue;
            e.active = true;
            progress |= AdvanceEdge(d, box, colour, e);
        }
        std::sort(crossings, crossings + found);
        // Pairs give the even-odd rule: a concave row with crossings 2, 5, 9 and 12 is filled from
        // 2 to 5 and from 9 to 12.
        for (int k = 0; k + 1 < found; k += 2)
            ClippedRun(d, box, colour, row, crossings[k], crossings[k + 1]);
        // Tested after the fill, because the closing row may hold only finished edges whose
        // crossings still bound a span.
        if (!progress)
            break;
    }
}

}  // namespace

int RasterFillPolygon(RasterSurface* s, const RasterClip* clip, uint16_t colour, const int32_t* xs,
                      const int32_t* ys, int32_t count)
{
    // The upper bound also protects the fixed arrays in FillEdgeList, which take at most one edge,
    // and one crossing per row, for each vertex.
    if (count < 3 || count > kMaxVertices || !xs || !ys)
        return -1;
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (!EffectiveClip(d, clip, &box))
        return 0;
    if (count == 3) {
        // The braces pick the overload that returns values; no references to temporaries are kept.
        auto [minX, maxX] = std::minmax({xs[0], xs[1], xs[2]});
        auto [minY, maxY] = std::minmax({ys[0], ys[1], ys[2]});
        if (box.left <= minX && maxX < box.right && box.top <= minY && maxY < box.bottom) {
            FillTriangle(d, box, colour, xs, ys);
            return 0;
        }
    }
    FillEdgeList(d, box, colour, xs, ys, count);
    return 0;
}
