// The arithmetic of the Graphics natives, apart from any drawing: clip
// rectangles within upper clips and surfaces, anchors, arc angles, the
// position that puts a region of a transformed image at its destination,
// and the array range that drawRGB reads.
#pragma once

#include <cstdint>

// MIDP anchors.
enum : int32_t {
    GRAPHICS_HCENTER = 1,
    GRAPHICS_VCENTER = 2,
    GRAPHICS_LEFT = 4,
    GRAPHICS_RIGHT = 8,
    GRAPHICS_TOP = 16,
    GRAPHICS_BOTTOM = 32,
    GRAPHICS_BASELINE = 64,
};

struct GraphicsRect {
    int32_t x, y, width, height;
    bool operator==(const GraphicsRect&) const = default;
};

// r limited by the upper clip l, itself limited by the surface (0, 0, w, h):
// an upper clip off the surface leaves (0, 0, 0, 0); an r that does not meet
// the upper clip becomes an empty rectangle at the upper clip's corner.
void Graphics_clipRectToBounds(GraphicsRect* r, GraphicsRect* l, int32_t surfaceWidth, int32_t surfaceHeight);

// The clip fields after clipRect(x, y, w, h) on the clip c (both relative
// to the origin).
GraphicsRect Graphics_clipRectWithin(const GraphicsRect& c, int32_t x, int32_t y, int32_t w, int32_t h);

// Anchors: 0 means TOP | LEFT; anything from 128 up (compared unsigned) is
// illegal.
bool Graphics_isTextAnchor(int32_t anchor);
bool Graphics_isImageAnchor(int32_t anchor);
// copyArea never refuses an anchor: a legal one stays, one with bit 31 set
// becomes TOP | LEFT, any other keeps what it can of each axis.
int32_t Graphics_copyAreaAnchor(int32_t anchor);
// Offsets of a width x height box for a legal image anchor.
void Graphics_anchorOffsets(int32_t anchor, int32_t width, int32_t height, int32_t* dx, int32_t* dy);

// drawArc / fillArc angles: the (from, to) pair handed to the porting layer.
void Graphics_normalizeArcAngles(int32_t start, int32_t arc, int32_t* from, int32_t* to);

// Where the whole source image (iw x ih) is drawn with the transform so that
// its region (xs, ys, w, h) lands at (x, y).
void Graphics_regionPosition(int32_t transform, int32_t x, int32_t y, int32_t xs, int32_t ys, int32_t w, int32_t h,
                             int32_t iw, int32_t ih, int32_t* px, int32_t* py);

// drawRGB: whether every element that h rows of w from offset with the scan
// length read lie in an array of length elements (w and h at least 1).
bool Graphics_rgbRangeIsValid(int32_t offset, int32_t scan, int32_t w, int32_t h, int32_t length);
