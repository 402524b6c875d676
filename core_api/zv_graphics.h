// Graphics contexts: a drawing target (the virtual screen, an offscreen
// surface or an image) with the drawing state of a MIDP Graphics: clip
// rectangle, colour, stroke style and font. Every drawing operation hands the
// target, the clip and the RGB565 colour to its raster primitive. Also the
// screen-update bracket and the descriptions of a context's target for the
// vector-graphics and 3D kits.
//
// VM execution thread only.
#pragma once

#include "raster.h"
#include "zv_font.h"

#include <windows.h>

#include <cstdint>

// A graphics context; its address (a Java int) is the handle. Allocated with
// KmMemAllocPointer, so it starts zeroed; the owner frees it with
// KmMemFreePointer and its target must outlive it.
struct ZvGraphics {
    RasterSurface* surface;  // null: the virtual screen
    // Stored as set; the primitives intersect it with the target.
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    uint16_t colour;  // RGB565 form of rgb
    uint16_t reserved0;
    uint32_t rgb;         // as last set, 0xRRGGBB (a high byte is kept)
    int32_t strokeStyle;  // 0 solid, any other value dotted
    ZvFont* font;
    uint32_t reserved1;
};
DEVICE_LAYOUT_ASSERT(sizeof(ZvGraphics) == 40);

enum : int32_t { ZV_STROKE_SOLID = 0, ZV_STROKE_DOTTED = 1 };

// A context's target as the vector-graphics kit glue reads it (18 bytes).
#pragma pack(push, 2)
struct ZvSurfaceDesc {
    uint16_t width;
    uint16_t height;
    uint16_t rowPitch;       // in pixels (= width)
    uint16_t bytesPerPixel;  // 2
    uint32_t pixels;         // address of the first pixel
    uint32_t reserved0;      // 0
    uint16_t reserved1;      // 0
};
#pragma pack(pop)
static_assert(sizeof(ZvSurfaceDesc) == 18);

// The render-target description of a context (40 bytes).
struct ZVT_RenderTarget {
    uint16_t width;
    uint16_t height;
    uint16_t bytesPerPixel;  // 2
    uint16_t format;         // 2: RGB565
    uint32_t rowPitch;       // width x 2
    uint32_t pixels;         // address of the first pixel
    uint32_t reserved[2];    // 0
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
};
static_assert(sizeof(ZVT_RenderTarget) == 40);

// Fills *target from the context: 1, or 0 for a null context or target.
int ZvGraphicsGetRenderTarget(int graphics, ZVT_RenderTarget* target);

// Around every drawing into the screen: the VM execution thread draws at a
// raised priority (unless the MIDlet is paused); a non-zero repaintNow marks
// a frame pending for the window's blitter.
void ZvScreenBeginUpdate();
void ZvScreenEndUpdate(int repaintNow);

// Rectangles are int32_t r[4] = {x, y, width, height}. A null or -1 context
// (or a null rectangle) does nothing and answers 0.

// A context on the surface (0: the virtual screen): clip the whole surface,
// colour 0, solid stroke, the default font; -1 for the surface -1 or when
// native memory is short.
int ZvGraphicsCreate(int32_t surface);

ZvFont* ZvGraphicsGetFont(int graphics);
void ZvGraphicsSetFont(int graphics, ZvFont* font);
uint32_t ZvGraphicsGetColor(int graphics);
// Stores rgb unchanged and returns its RGB565 form.
int ZvGraphicsSetColor(int graphics, uint32_t rgb);
int ZvGraphicsGetStrokeStyle(int graphics);
void ZvGraphicsSetStrokeStyle(int graphics, int style);
void ZvGraphicsGetClip(int graphics, int32_t* rect);
// Replaces the clip with rect, without any intersection.
void ZvGraphicsSetClip(int graphics, const int32_t* rect);
// The target's pixels; writes its width and height.
uint16_t* ZvGraphicsGetSurfaceBuffer(int graphics, int* width, int* height);
// Fills *desc from the target: 1, or 0 for a missing context or descriptor.
int ZvGraphicsGetSurfaceDesc(int graphics, ZvSurfaceDesc* desc);

// The colour a 16-bit display shows for 0xRRGGBB: the bits RGB565 loses are 0.
uint32_t ZvGraphicsGetDisplayColor(uint32_t rgb);
uint16_t ZvColorToRgb565(uint32_t rgb);

// Outlines are dotted when the stroke style is not 0; fills never are.
void ZvGraphicsDrawLine(int graphics, int x1, int y1, int x2, int y2);
void ZvGraphicsDrawRect(int graphics, const int32_t* rect);
void ZvGraphicsFillRect(int graphics, const int32_t* rect);
void ZvGraphicsDrawRoundRect(int graphics, const int32_t* rect, int arcWidth, int arcHeight);
void ZvGraphicsFillRoundRect(int graphics, const int32_t* rect, int arcWidth, int arcHeight);
// Angles in degrees; the sweep is end - start, plus 360 when negative.
void ZvGraphicsDrawArc(int graphics, const int32_t* rect, int startAngle, int endAngle);
void ZvGraphicsFillArc(int graphics, const int32_t* rect, int startAngle, int endAngle);
// 3 to 32 points.
void ZvGraphicsFillPolygon(int graphics, const int32_t* xs, const int32_t* ys, int count);
// The whole image (a surface record) at (x, y) with a MIDP transform, alpha-aware.
void ZvGraphicsDrawImage(int graphics, int32_t image, int x, int y, int transform);
// An opaque surface at (x, y); a surface drawn onto itself with a transform
// is drawn from a copy.
void ZvGraphicsDrawOffScreen(int graphics, int32_t surface, int x, int y, int transform);
// length ARGB words in rows of |scanLength| at (x, y); a negative scan length
// takes each following row from scanLength words before the previous one.
void ZvGraphicsDrawRGB(int graphics, const uint32_t* argb, int length, int scanLength, int x, int y,
                       int processAlpha);
// The text cell's top-left corner at (x, y), in the context's font and colour.
void ZvGraphicsDrawString(int graphics, const WCHAR* chars, int count, int x, int y);
