// The integer two-region midpoint walk that traces the corners of rounded
// rectangles and the quadrants of arcs. Offsets (X, Y) from the centre start
// at (a, 0); Y grows and X shrinks until X is 0. The values are kept in 64
// bits, which holds for semi-axes up to kMaxSemiAxis.
#pragma once

#include <cstdint>

namespace ksc::raster {

struct EllipseWalk {
    int64_t A2, B2;  // a * a, b * b
    int64_t X, Y;
    int64_t t;  // twice the ellipse function at (X - 1, Y + 1/2)
    int64_t d;  // twice the ellipse function at (X - 1/2, Y + 1)
    int64_t K;  // 4 * B2 * X
    int64_t S;  // 4 * A2 * Y

    EllipseWalk(int64_t a, int64_t b)
        : A2(a * a),
          B2(b * b),
          X(a),
          Y(0),
          t(2 * B2 + (A2 >> 1) - 4 * a * B2),
          d((B2 >> 1) - ((4 * a * B2) >> 1) + 2 * A2),
          K(4 * B2 * a),
          S(0)
    {
    }

    bool InRegion1() const { return t < 0; }
    bool InRegion2() const { return X > 0; }

    // Region 1: Y always grows by one, X shrinks by one or stays.
    void Step1()
    {
        ++Y;
        S += 4 * A2;
        if (d < 0) {
            d += S + 2 * A2;
            t += S;
        } else {
            --X;
            K -= 4 * B2;
            d += S + 2 * A2 - K;
            t += S + 2 * B2 - K;
        }
    }

    // Region 2: X always shrinks by one; true when Y grew as well.
    bool Step2()
    {
        --X;
        K -= 4 * B2;
        if (t > 0) {
            t += 2 * B2 - K;
            return false;
        }
        ++Y;
        S += 4 * A2;
        t += S + 2 * B2 - K;
        return true;
    }
};

}  // namespace ksc::raster
