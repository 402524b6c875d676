// Raster primitives on 16-bit RGB565 surfaces: the surface descriptor, clip
// rectangle, colour conversion, pixel-run routines and every drawing primitive
// of the porting layer's 2D graphics. Drawing primitives return 0 (also when
// nothing is visible) or -1 when the call is refused; none of them allocates.
#pragma once

#include <cstdint>
#include <windef.h>

// The descriptor every primitive takes. The image record begins with exactly
// these fields, the offscreen record and the virtual screen with the first five.
struct RasterSurface {
    uint16_t* pixels;  // row-major, row stride = width pixels
    int32_t width;
    int32_t height;
    int32_t alphaKind;    // 0 opaque, 1 mask, 2 translucent
    int32_t mutableFlag;  // 0: never drawn into
    uint8_t* alpha;       // one byte per pixel, for alpha kinds 1 and 2
};
DEVICE_LAYOUT_ASSERT(sizeof(RasterSurface) == 24);

// A null clip pointer means the whole destination surface.
struct RasterClip {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(RasterClip) == 16);

// Source of RasterDrawArgb, laid out like the first four fields of RasterSurface.
struct ArgbSource {
    const uint32_t* data;  // 0xAARRGGBB words
    int32_t rowLength;
    int32_t rows;
    int32_t alphaKind;
};
DEVICE_LAYOUT_ASSERT(sizeof(ArgbSource) == 16);

enum RasterAlphaKind : int32_t {
    RASTER_ALPHA_OPAQUE = 0,
    RASTER_ALPHA_MASK = 1,
    RASTER_ALPHA_TRANSLUCENT = 2,
};

// Transform codes of the region operations (the MIDP Sprite values).
enum RasterTransform : int32_t {
    RASTER_TRANS_NONE = 0,
    RASTER_TRANS_MIRROR_ROT180 = 1,
    RASTER_TRANS_MIRROR = 2,
    RASTER_TRANS_ROT180 = 3,
    RASTER_TRANS_MIRROR_ROT270 = 4,
    RASTER_TRANS_ROT90 = 5,
    RASTER_TRANS_ROT270 = 6,
    RASTER_TRANS_MIRROR_ROT90 = 7,
};

// Surfaces, colours and pixel runs.
// The VM's virtual screen (its pixels are null while there is no screen).
RasterSurface* kjava_gfx_getScreenSurface();
uint16_t RasterColorFromRgb(uint32_t rgb);
int32_t RasterSinDeg(int32_t degrees);
void SpanFill16(uint16_t* dst, uint16_t colour, int32_t count);
void SpanFill64(uint16_t* dst, uint16_t colour, int32_t count);
void BlockCopy8x8(uint16_t* dst, const uint16_t* src, int32_t stride);
void BlockCopy12x12(uint16_t* dst, const uint16_t* src, int32_t stride);
void BlockCopy16x16(uint16_t* dst, const uint16_t* src, int32_t stride);
void BlockCopy32x32(uint16_t* dst, const uint16_t* src, int32_t stride);
void BlockCopy64x64(uint16_t* dst, const uint16_t* src, int32_t stride);
void RectCopy16(uint16_t* dst, const uint16_t* src, int32_t w, int32_t h, int32_t dskip, int32_t sskip);
void ArgbPairsToRgb565(uint32_t* dst, const uint32_t* src, int32_t count);

// Blits, transforms, alpha blending and pixel transfer.
int RasterCopySurface(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const RasterSurface* src);
int RasterCopyRegion(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const RasterSurface* src,
                     int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t transform);
int RasterDrawImageRegion(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y,
                          const RasterSurface* src, int32_t sx, int32_t sy, int32_t w, int32_t h,
                          int32_t transform);
int RasterDrawArgb(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const ArgbSource* src,
                   int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t transform);
int RasterReadRgb(uint32_t* dst, int32_t scanLength, const RasterSurface* src, int32_t x, int32_t y, int32_t w,
                  int32_t h);
int RasterReadArgb(uint32_t* dst, int32_t scanLength, const RasterSurface* src, int32_t x, int32_t y, int32_t w,
                   int32_t h);
int RasterWriteArgb(RasterSurface* dst, const RasterClip* clip, int32_t x, int32_t y, const uint32_t* argb,
                    int32_t w, int32_t h, int32_t processAlpha);

// Lines and rectangles.
int RasterDrawLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2);
int RasterDrawDottedLine(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2);
int RasterDrawRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                   int32_t h);
int RasterDrawDottedRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                         int32_t h);
int RasterFillRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                   int32_t h);

// Rounded rectangles.
int RasterDrawRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t arcWidth, int32_t arcHeight);
int RasterDrawDottedRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y,
                              int32_t w, int32_t h, int32_t arcWidth, int32_t arcHeight);
int RasterFillRoundRect(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t arcWidth, int32_t arcHeight);

// Elliptical arcs and filled sectors; angles in whole degrees, counter-clockwise.
int RasterDrawArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t startAngle, int32_t arcAngle);
int RasterDrawDottedArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                        int32_t h, int32_t startAngle, int32_t arcAngle);
int RasterFillArc(RasterSurface* s, const RasterClip* clip, uint16_t colour, int32_t x, int32_t y, int32_t w,
                  int32_t h, int32_t startAngle, int32_t arcAngle);

// Filled polygons of 3 to 32 vertices.
int RasterFillPolygon(RasterSurface* s, const RasterClip* clip, uint16_t colour, const int32_t* xs,
                      const int32_t* ys, int32_t count);
