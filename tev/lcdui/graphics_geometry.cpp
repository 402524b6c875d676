/*
 * Works out clips, anchors, arc angles and image positions for the Graphics natives from the
 * values passed in, keeping nothing between calls. An anchor is first tested, or repaired for
 * copyArea, and only then turned into the shift of its box. The edges of clipRect, the end of an
 * arc and the span of an array read are summed in 64 bits, so extreme arguments are compared
 * without wrapping.
 */
#include "graphics_geometry.h"

#include "mx_util_natives.h"

#include <cstdlib>

void Graphics_clipRectToBounds(GraphicsRect* r, GraphicsRect* l, int32_t surfaceWidth, int32_t surfaceHeight)
{
    // l itself is cut down to the surface on the way, so a caller that still needs its upper clip
    // must pass a copy.
    if (!Rectangle_intersects(l->x, l->y, l->width, l->height, 0, 0, surfaceWidth, surfaceHeight)) {
        *r = {0, 0, 0, 0};
        return;
    }
    Rectangle_intersection(&l->x, &l->y, &l->width, &l->height, 0, 0, surfaceWidth, surfaceHeight);
    if (!Rectangle_intersects(r->x, r->y, r->width, r->height, l->x, l->y, l->width, l->height)) {
        *r = {l->x, l->y, 0, 0};
        return;
    }
    Rectangle_intersection(&r->x, &r->y, &r->width, &r->height, l->x, l->y, l->width, l->height);
}

GraphicsRect Graphics_clipRectWithin(const GraphicsRect& c, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w < 0 || h < 0)
        return {0, 0, 0, 0};
    // Edges in 64 bits: a clip near the end of the int range does not wrap.
    const int64_t right = int64_t(c.x) + c.width, bottom = int64_t(c.y) + c.height;
    const int64_t x2 = int64_t(x) + w, y2 = int64_t(y) + h;
    // Edges that only touch pass this test and give a width or height of 0. For the clip {10, 10,
    // 20, 20} and (25, 5, 10, 10), right is 30, x2 is 35 and y2 is 15, so the result is {25, 10,
    // 5, 5}.
    if ((x < c.x && x2 < c.x) || (x > right && x2 > right) || (y < c.y && y2 < c.y) || (y > bottom && y2 > bottom))
        return {0, 0, 0, 0};
    const int64_t left = x > c.x ? x : c.x, top = y > c.y ? y : c.y;
    const int64_t newRight = x2 < right ? x2 : right, newBottom = y2 < bottom ? y2 : bottom;
    return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(newRight - left),
            static_cast<int32_t>(newBottom - top)};
}

namespace {

bool IsHorizontal(int32_t part)
{
    // Equality with a single constant refuses combinations: LEFT | RIGHT is 12 and matches none.
    return part == GRAPHICS_LEFT || part == GRAPHICS_HCENTER || part == GRAPHICS_RIGHT;
}

int32_t Effective(int32_t anchor)
{
    return anchor == 0 ? GRAPHICS_TOP | GRAPHICS_LEFT : anchor;
}

}  // namespace

bool Graphics_isTextAnchor(int32_t anchor)
{
    anchor = Effective(anchor);
    // The masks 114 (vertical) and 13 (horizontal) together cover all bits below 128, so a stray
    // bit cannot slip through.
    const int32_t vertical = anchor & 114;
    return static_cast<uint32_t>(anchor) < 128 && IsHorizontal(anchor & 13) &&
           (vertical == GRAPHICS_TOP || vertical == GRAPHICS_BASELINE || vertical == GRAPHICS_BOTTOM);
}

bool Graphics_isImageAnchor(int32_t anchor)
{
    anchor = Effective(anchor);
    const int32_t vertical = anchor & 114;
    return static_cast<uint32_t>(anchor) < 128 && IsHorizontal(anchor & 13) &&
           (vertical == GRAPHICS_TOP || vertical == GRAPHICS_VCENTER || vertical == GRAPHICS_BOTTOM);
}

int32_t Graphics_copyAreaAnchor(int32_t anchor)
{
    if (Graphics_isImageAnchor(anchor))
        return Effective(anchor);
    if (anchor < 0)
        return GRAPHICS_TOP | GRAPHICS_LEFT;
    const int32_t horizontal = IsHorizontal(anchor & 13) ? anchor & 13 : GRAPHICS_LEFT;
    // 50 leaves BASELINE out: BASELINE | RIGHT (72) keeps RIGHT, has no vertical part left and
    // becomes TOP | RIGHT (24).
    const int32_t vertical = anchor & 50;
    const bool verticalKnown = vertical == GRAPHICS_TOP || vertical == GRAPHICS_BOTTOM ||
                               vertical == GRAPHICS_VCENTER;
    return horizontal | (verticalKnown ? vertical : GRAPHICS_TOP);
}

void Graphics_anchorOffsets(int32_t anchor, int32_t width, int32_t height, int32_t* dx, int32_t* dy)
{
    anchor = Effective(anchor);
    *dx = (anchor & GRAPHICS_HCENTER) ? -(width / 2) : (anchor & GRAPHICS_RIGHT) ? -width : 0;
    *dy = (anchor & GRAPHICS_VCENTER) ? -(height / 2) : (anchor & GRAPHICS_BOTTOM) ? -height : 0;
}

void Graphics_normalizeArcAngles(int32_t start, int32_t arc, int32_t* from, int32_t* to)
{
    if (arc <= -360 || arc >= 360) {
        *from = 0;
        *to = 360;
        return;
    }
    auto reduce = [](int64_t angle) {
        int64_t a = angle % 360;
        return static_cast<int32_t>(a < 0 ? a + 360 : a);
    };
    const int64_t end = int64_t(start) + arc;
    const int32_t a = reduce(start), b = reduce(end);
    // A negative arc swaps its ends: start 90 with arc -120 ends at -30, which reduces to 330, so
    // the pair is (330, 90). to may therefore be below from.
    if (start <= end) {
        *from = a;
        *to = b;
    } else {
        *from = b;
        *to = a;
    }
}

void Graphics_regionPosition(int32_t transform, int32_t x, int32_t y, int32_t xs, int32_t ys, int32_t w, int32_t h,
                             int32_t iw, int32_t ih, int32_t* px, int32_t* py)
{
    // A mirrored axis counts the region from the far edge: with transform 2, iw 100, xs 10 and w
    // 20, the region starts at column 70 of the mirrored image, so px is x - 70. From 4 up the
    // axes are swapped as well.
    switch (transform) {
    case 0: *px = x - xs, *py = y - ys; break;
    case 1: *px = x - xs, *py = y + ys - ih + h; break;
    case 2: *px = x + xs - iw + w, *py = y - ys; break;
    case 3: *px = x + xs - iw + w, *py = y + ys - ih + h; break;
    case 4: *px = x - ys, *py = y - xs; break;
    case 5: *px = x + ys - ih + h, *py = y - xs; break;
    case 6: *px = x - ys, *py = y + xs - iw + w; break;
    default: *px = x + ys - ih + h, *py = y + xs - iw + w; break;
    }
}

bool Graphics_rgbRangeIsValid(int32_t offset, int32_t scan, int32_t w, int32_t h, int32_t length)
{
    if (offset < 0 || offset >= length)
        return false;
    // The span between the first and the last row, unsigned as the product
    // may not fit.
    const uint64_t s = static_cast<uint64_t>(std::llabs(int64_t(scan)));
    const uint64_t span = s * uint64_t(h - 1);
    if (span >= uint64_t(length))
        return false;
    // A scan length below 1 walks backwards: offset 20, scan -10, w 10 and h 3 give a span of 20
    // and the elements 0 to 29.
    const int64_t lowest = scan < 1 ? int64_t(offset) - int64_t(span) : offset;
    const int64_t highest = scan < 1 ? int64_t(offset) + w - 1 : int64_t(offset) + int64_t(span) + w - 1;
    return lowest >= 0 && highest < length && highest >= lowest;
}
