/*
 * Works out a frame's collision rectangle, reference pixel and size with one set of formulas per
 * transform, and maps transforms to the native layer's codes. Sprite_transformedRefPixel goes
 * through Sprite_transformFrame, so the two cannot disagree, and no state is kept between calls.
 */
#include "sprite_transform.h"

bool Sprite_transformFrame(int transform, const SpriteFrame& f, SpriteTransformed* out)
{
    const int32_t fw = f.width, fh = f.height;
    const int32_t cx = f.collisionX, cy = f.collisionY, cw = f.collisionWidth, ch = f.collisionHeight;
    const int32_t dx = f.refX, dy = f.refY;
    SpriteTransformed t{};
    // A rectangle is mirrored by its far edge, a pixel by its index: in a width of 10, a rectangle
    // at 2 of width 3 moves to 5, and pixel 2 moves to 7. Cases 4 to 7 also swap the axes.
    switch (transform) {
    case 0: t = {cx, cy, cw, ch, dx, dy, fw, fh}; break;                                        // NONE
    case 1: t = {cx, fh - cy - ch, cw, ch, dx, fh - 1 - dy, fw, fh}; break;                     // MIRROR_ROT180
    case 2: t = {fw - cx - cw, cy, cw, ch, fw - 1 - dx, dy, fw, fh}; break;                     // MIRROR
    case 3: t = {fw - cx - cw, fh - cy - ch, cw, ch, fw - 1 - dx, fh - 1 - dy, fw, fh}; break;  // ROT180
    case 4: t = {cy, cx, ch, cw, dy, dx, fh, fw}; break;                                        // MIRROR_ROT270
    case 5: t = {fh - cy - ch, cx, ch, cw, fh - 1 - dy, dx, fh, fw}; break;                     // ROT90
    case 6: t = {cy, fw - cx - cw, ch, cw, dy, fw - 1 - dx, fh, fw}; break;                     // ROT270
    case 7: t = {fh - cy - ch, fw - cx - cw, ch, cw, fh - 1 - dy, fw - 1 - dx, fh, fw}; break;  // MIRROR_ROT90
    default: return false;
    }
    *out = t;
    return true;
}

void Sprite_transformedRefPixel(int transform, const SpriteFrame& frame, int32_t* x, int32_t* y)
{
    SpriteTransformed t{};
    if (!Sprite_transformFrame(transform, frame, &t))
        t.refX = t.refY = 0;
    *x = t.refX;
    *y = t.refY;
}

int Sprite_layerTransformCode(int transform)
{
    // Indexed by the transform number: 5 goes out as 1.
    static const int kCodes[SPRITE_TRANSFORMS] = {0, 6, 4, 2, 7, 1, 3, 5};
    return transform >= 0 && transform < SPRITE_TRANSFORMS ? kCodes[transform] : -1;
}
