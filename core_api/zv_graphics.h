// Graphics contexts on raster surfaces in the least form the VM wrapper
// needs: a context over a whole surface, its colour, clip and rectangle
// fill, the screen-update bracket, and the description of a context as a
// render target for the vector-graphics kit's drawing.
//
// The screen and graphics module of the porting layer supersedes all of
// them; the confirmation dialog draws through them too.
//
// VM execution thread only.
#pragma once

#include "raster.h"

#include <cstdint>

// A graphics context; its address (a Java int) is the handle.
struct ZvGraphicsContext {
    RasterSurface* surface;  // null: the screen
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    uint16_t colour;  // RGB565
    uint16_t reserved;
    uint32_t rgb;  // as last set
    int32_t stroke;
    void* font;
};
static_assert(sizeof(ZvGraphicsContext) == 36);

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

// A context covering the whole surface (handle from ZvGetVideoProperty), its
// clip the whole surface and its colour black; -1 for an unknown surface or
// when native memory is short. The context is native memory of the VM: the
// caller frees it with KmMemFreePointer.
int ZvGraphicsCreate(int32_t surface);

// Fills *target from the context: 1, or 0 for a null context or target.
int ZvGraphicsGetRenderTarget(int graphics, ZVT_RenderTarget* target);

// Around every drawing into the screen: the VM execution thread draws at a
// raised priority (unless the MIDlet is paused); a non-zero repaintNow marks
// a frame pending for the window's blitter.
void ZvScreenBeginUpdate();
void ZvScreenEndUpdate(int repaintNow);

// rect is {x, y, width, height}. SetColor returns the RGB565 colour; a null
// context or rectangle does nothing (0).
void ZvGraphicsSetClip(int graphics, const int32_t* rect);
int ZvGraphicsSetColor(int graphics, uint32_t rgb);
void ZvGraphicsFillRect(int graphics, const int32_t* rect);
