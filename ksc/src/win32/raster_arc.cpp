// Elliptical arcs (solid and dotted outlines) and filled sectors. The ellipse
// is traced by the midpoint walk; the ends of a partial arc are found by
// tracing its two radii with Bresenham trackers whose directions come from the
// whole-degree sine table.
#include "raster_ellipse.h"
#include "raster_internal.h"

#include <algorithm>
#include <cstdlib>

using ksc::raster::ClipBox;
using ksc::raster::ClippedRun;
using ksc::raster::Destination;
using ksc::raster::EffectiveClip;
using ksc::raster::EllipseWalk;
using ksc::raster::kMaxSemiAxis;
using ksc::raster::Plot;

namespace {

// Screen angles run clockwise from 3 o'clock with y pointing down; quadrant 0
// is bottom-right (0..90), 1 bottom-left, 2 top-left, 3 top-right.
struct ScreenRange {
    int64_t start;  // 0..359
    int64_t end;    // start + sweep
    int64_t sweep;  // 1..359 for a partial arc
    bool whole;
};

ScreenRange ToScreen(int32_t startAngle, int32_t arcAngle)
{
    int64_t q = startAngle, a = arcAngle;
    ScreenRange r{};
    r.whole = std::llabs(a) >= 360;
    int64_t s = a > 0 ? -q - a : -q;
    r.sweep = std::llabs(a);
    r.start = s % 360;
    if (r.start < 0)
        r.start += 360;
    r.end = r.start + r.sweep;
    return r;
}

int StartQuadrant(int64_t s)
{
    return int(s / 90);
}
int EndQuadrant(int64_t e)
{
    return e == 0 ? 3 : int((e - 1) / 90);
}
bool RightQuadrant(int q)
{
    return q == 0 || q == 3;
}

// A radius traced from its quadrant's centre column outwards, one row per
// step of the walk.
struct Ray {
    int quadrant = 0;
    int64_t x = 0;     // near end of the ray's run in the current row
    int64_t farX = 0;  // far end of that run
    int64_t step = 1;
    int64_t decision = 0, inc1 = 0, inc2 = 0;
    bool steep = false;  // the tracker moves at most one column per row
    bool held = false;   // the last row's steps stopped at the ellipse's edge
    bool done = false;

    Ray(int64_t angle, int q, int64_t a, int64_t b, int64_t cxL, int64_t cxR, bool horizontalDone)
        : quadrant(q), x(RightQuadrant(q) ? cxR : cxL), farX(x), step(RightQuadrant(q) ? 1 : -1)
    {
        int64_t dx = std::llabs(int64_t(RasterSinDeg(int32_t(90 - angle)))) * a;
        int64_t dy = std::llabs(int64_t(RasterSinDeg(int32_t(angle)))) * b;
        steep = dy >= dx;
        if (dy > dx) {
            decision = 2 * dx - dy;
            inc1 = 2 * dx;
            inc2 = 2 * dx - 2 * dy;
        } else if (dy == 0 && horizontalDone) {
            done = true;
        } else {
            decision = 2 * dy - dx;
            inc1 = 2 * dy;
            inc2 = 2 * dy - 2 * dx;
        }
    }

    bool AtBound(int64_t left, int64_t right) const { return step > 0 ? x >= right : x <= left; }
};

enum class Stroke { Solid, Dotted };

int DrawArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w, int32_t h,
            int32_t startAngle, int32_t arcAngle, Stroke stroke)
{
    if (w < 0 || h < 0)
        return 0;
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (arcAngle == 0 || !EffectiveClip(d, clip, &box))
        return 0;
    int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
    if (x >= box.right || box.left > x2 || y >= box.bottom || box.top > y2)
        return 0;
    int64_t a = w / 2, b = h / 2;
    if (a > kMaxSemiAxis || b > kMaxSemiAxis)
        return 0;
    const int64_t cxL = x + a, cxR = x2 - a, cyT = y + b, cyB = y2 - b;

    ScreenRange range = ToScreen(startAngle, arcAngle);
    unsigned bits = 15;
    Ray rays[2] = {Ray(0, 0, 0, 0, 0, 0, true), Ray(0, 0, 0, 0, 0, 0, true)};
    int rayCount = 0;
    if (!range.whole) {
        int64_t st = range.start, e = range.end;
        bits = 0;
        if ((st <= 0 && e > 0) || e > 360)
            bits |= 1;
        if ((st < 180 && e >= 180) || e >= 540)
            bits |= 2;
        if ((st <= 180 && e > 180) || e > 540)
            bits |= 4;
        if (e >= 360) {
            bits |= 8;
            e -= 360;
        }
        rays[0] = Ray(st, StartQuadrant(st), a, b, cxL, cxR, true);
        rays[1] = Ray(e, EndQuadrant(e), a, b, cxL, cxR, true);
        rayCount = 2;
    }

    EllipseWalk walk(a, b);
    bool on = true;
    auto visit = [&] {
        if (stroke == Stroke::Solid || on) {
            int64_t X = walk.X, Y = walk.Y;
            if (bits & 1)
                Plot(d, box, colour, cxR + X, cyB + Y);
            if (bits & 2)
                Plot(d, box, colour, cxL - X, cyB + Y);
            if (bits & 4)
                Plot(d, box, colour, cxL - X, cyT - Y);
            if (bits & 8)
                Plot(d, box, colour, cxR + X, cyT - Y);
        }
        on = !on;
    };
    // Each step of the walk: rays follow a new row, then switch their
    // quadrant on or off where they meet the ellipse.
    auto afterStep = [&](bool rowChanged) {
        int64_t left = cxL - walk.X, right = cxR + walk.X;
        for (int i = 0; i < rayCount; ++i) {
            Ray& r = rays[i];
            if (r.done)
                continue;
            unsigned bit = 1u << r.quadrant;
            if (rowChanged) {
                if (r.steep) {
                    if (r.x >= left && r.x <= right) {
                        if (r.decision >= 0) {
                            r.x += r.step;
                            r.decision += r.inc2;
                        } else {
                            r.decision += r.inc1;
                        }
                    }
                    r.farX = r.x;
                } else {
                    r.held = false;
                    for (;;) {
                        if (r.AtBound(left, right)) {
                            r.held = true;
                            break;
                        }
                        r.x += r.step;
                        if (r.decision > 0) {
                            r.decision += r.inc2;
                            break;
                        }
                        r.decision += r.inc1;
                    }
                    // The far end of the ray's run in this row. The tracker
                    // itself stays at the near end: the next row's steps pass
                    // through the far end anyway.
                    r.farX = r.x;
                    for (int64_t dec = r.decision; dec <= 0 && !(r.step > 0 ? r.farX >= right : r.farX <= left);
                         dec += r.inc1)
                        r.farX += r.step;
                }
            }
            // A ray switches its quadrant on as soon as the far end of its run
            // meets the ellipse, and off only when the near end lies beyond it,
            // so that both ray pixels stay inside the arc whichever of the two
            // rays of an arc crosses a row first.
            if (!(bits & bit)) {
                if (r.farX >= right || r.farX <= left) {
                    bits |= bit;
                    r.done = true;
                }
            } else if (r.x > right || r.x < left || (r.held && (r.x >= right || r.x <= left))) {
                // A shallow ray held at the ellipse's edge would have gone on
                // beyond it in this row: it lies beyond.
                bits &= ~bit;
                r.done = true;
            }
        }
    };
    while (walk.InRegion1()) {
        visit();
        walk.Step1();
        afterStep(true);
    }
    while (walk.InRegion2()) {
        visit();
        afterStep(walk.Step2());
    }
    if (walk.Y <= b) {
        for (int64_t rows = b - walk.Y + 1; rows > 0; --rows) {
            visit();
            ++walk.Y;
            afterStep(true);
        }
    }
    return 0;
}

}  // namespace

int RasterDrawArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t startAngle, int32_t arcAngle)
{
    return DrawArc(s, clip, colour, x, y, w, h, startAngle, arcAngle, Stroke::Solid);
}

int RasterDrawDottedArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t startAngle, int32_t arcAngle)
{
    return DrawArc(s, clip, colour, x, y, w, h, startAngle, arcAngle, Stroke::Dotted);
}

int RasterFillArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t startAngle, int32_t arcAngle)
{
    if (w < 1 || h < 1)
        return 0;
    RasterSurface* d = Destination(s);
    if (d->mutableFlag == 0)
        return -1;
    ClipBox box;
    if (arcAngle == 0 || !EffectiveClip(d, clip, &box))
        return 0;
    int64_t xLast = int64_t(x) + w - 1, yLast = int64_t(y) + h - 1;
    if (x >= box.right || box.left > xLast || y >= box.bottom || box.top > yLast)
        return 0;
    int64_t a = (w - 1) / 2, b = (h - 1) / 2;
    if (a > kMaxSemiAxis || b > kMaxSemiAxis)
        return 0;
    const int64_t cxL = x + a, cxR = xLast - a, cyT = y + b, cyB = yLast - b;

    // How each row of a half is filled between its extents L..R and the two
    // radii: 0 nothing, 1 all, 2/4/6/7 against the start and end trackers.
    ScreenRange range = ToScreen(startAngle, arcAngle);
    int bottomCode = 1, topCode = 1;
    Ray start(0, 0, 0, 0, 0, 0, false), end(0, 0, 0, 0, 0, 0, false);
    bool partial = !range.whole;
    if (partial) {
        int64_t st = range.start, e = range.end % 360, sweep = range.sweep;
        if (st < 180) {
            if (e > 180) {
                bottomCode = 2;
                topCode = 2;
            } else if (sweep <= 180) {
                bottomCode = 7;
                topCode = 0;
            } else {
                bottomCode = 6;
                topCode = 1;
            }
        } else {
            if (e >= 1 && e <= 179) {
                bottomCode = 4;
                topCode = 4;
            } else if (sweep <= 180) {
                bottomCode = 0;
                topCode = 7;
            } else {
                bottomCode = 1;
                topCode = 6;
            }
        }
        start = Ray(st, StartQuadrant(st), a, b, cxL, cxR, false);
        end = Ray(e, EndQuadrant(e), a, b, cxL, cxR, false);
    }

    EllipseWalk walk(a, b);
    int64_t rowL = 0, rowR = 0;  // extents the current rows were filled with
    auto run = [&](int64_t row, int64_t from, int64_t to, int64_t L, int64_t R) {
        ClippedRun(d, box, colour, row, std::max(from, L), std::min(to, R));
    };
    auto fillRows = [&] {
        int64_t L = cxL - walk.X, R = cxR + walk.X;
        rowL = L;
        rowR = R;
        int64_t sx = start.x, ex = end.x;
        int64_t bottom = cyB + walk.Y, top = cyT - walk.Y;
        switch (bottomCode) {
        case 1: run(bottom, L, R, L, R); break;
        case 2: run(bottom, L, sx, L, R); break;
        case 4: run(bottom, ex, R, L, R); break;
        case 6:
            run(bottom, L, sx, L, R);
            run(bottom, ex, R, L, R);
            break;
        case 7: run(bottom, ex, sx, L, R); break;
        default: break;
        }
        switch (topCode) {
        case 1: run(top, L, R, L, R); break;
        case 2: run(top, L, ex, L, R); break;
        case 4: run(top, sx, R, L, R); break;
        case 6:
            run(top, L, ex, L, R);
            run(top, sx, R, L, R);
            break;
        case 7: run(top, sx, ex, L, R); break;
        default: break;
        }
    };
    // Before the walk enters the next row, each radius writes its pixels in
    // the row it leaves and moves on to the next one.
    auto advance = [&](Ray& r) {
        int64_t row = r.quadrant < 2 ? cyB + walk.Y : cyT - walk.Y;
        auto write = [&] {
            if (r.x >= rowL && r.x <= rowR)
                Plot(d, box, colour, r.x, row);
        };
        if (r.steep) {
            write();
            if (r.decision >= 0) {
                r.x += r.step;
                r.decision += r.inc2;
            } else {
                r.decision += r.inc1;
            }
            return;
        }
        for (;;) {
            write();
            r.x += r.step;
            if (r.decision > 0) {
                r.decision += r.inc2;
                return;
            }
            r.decision += r.inc1;
            if (r.x < rowL || r.x > rowR)
                return;
        }
    };
    auto nextRow = [&] {
        if (partial) {
            advance(start);
            advance(end);
        }
    };

    fillRows();
    while (walk.InRegion1() && (!partial || walk.Y < b)) {
        nextRow();
        walk.Step1();
        fillRows();
    }
    while (walk.InRegion2() && (!partial || walk.Y < b)) {
        int64_t Y = walk.Y;
        if (walk.t <= 0)
            nextRow();  // this step also enters the next row
        walk.Step2();
        if (walk.Y != Y)
            fillRows();
    }
    while (walk.Y < b) {
        nextRow();
        ++walk.Y;
        walk.X = 0;
        fillRows();
    }
    return 0;
}
