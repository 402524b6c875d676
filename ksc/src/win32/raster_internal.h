// Shared pieces of the raster primitives: the effective clip and the
// point writer. Not part of the porting API.
#pragma once

#include "raster.h"

#include <cstdint>

namespace ksc::raster {

// The effective clip [left, right) x [top, bottom) of a primitive.
struct ClipBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    bool Contains(int64_t x, int64_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// RasterColorFromRgb, inline for the per-pixel loops.
inline uint16_t Rgb565(uint32_t c)
{
    return uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}

// A null destination is the virtual screen.
inline RasterSurface* Destination(RasterSurface* s)
{
    return s ? s : kjava_gfx_getScreenSurface();
}

// Intersects the clip rectangle (null: whole surface) with the surface. False
// when nothing can be drawn, which includes a surface without pixels.
bool EffectiveClip(const RasterSurface* s, const RasterClip* clip, ClipBox* box);

// Writes one pixel when it lies inside the clip; coordinates of any size.
inline void Plot(RasterSurface* s, const ClipBox& box, uint16_t colour, int64_t x, int64_t y)
{
    if (box.Contains(x, y))
        s->pixels[static_cast<int32_t>(y) * s->width + static_cast<int32_t>(x)] = colour;
}

// A solid horizontal line between x1 and x2 (either order) in row y, cut
// to the clip (null: the whole surface): the line path of the graphics
// contexts, done in one call. 0, or -1 for a surface never drawn into.
int HorizontalLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t x2, int32_t y);

// Fills columns [x0, x1] of row y, cut to the clip.
void ClippedRun(RasterSurface* s, const ClipBox& box, uint16_t colour, int64_t y, int64_t x0, int64_t x1);

// count pixels in each of rows rows, stride pixels apart, as SpanFill16 per
// row would store them.
void FillRows(uint16_t* p, uint16_t colour, int32_t count, int32_t rows, int32_t stride);

// Whether the processor has 16-byte vectors (checked once at run time), for
// loops written with the compiler's vector types behind a plain path.
bool HasVectors();

// w x h pixels between non-overlapping buffers, row strides in pixels.
void CopyRows(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t dstStride, int32_t srcStride);

// Semi-axes above this are not traced: the walk's values would leave 64-bit
// arithmetic and the walk would take billions of steps for a figure that no
// screen can show.
constexpr int64_t kMaxSemiAxis = int64_t(1) << 19;

}  // namespace ksc::raster
