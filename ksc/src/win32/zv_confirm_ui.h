// What the permission confirmation dialog needs of the screen, the graphics
// contexts and the soft keys, in their least form: the soft-key command
// table, the end of a screen update, the clip, colour and rectangle fill of
// a graphics context, and the full-screen switch. The screen and graphics
// module of the porting layer supersedes these: they are weak definitions,
// so its own take their place where both are linked.
//
// VM execution thread only.
#pragma once

#include "raster.h"

#include <cstdint>

// A graphics context; its address (a Java int) is the handle. Fields in
// the order the graphics module keeps them.
struct ZvGraphicsRecord {
    RasterSurface* surface;  // null: the screen
    int32_t clipX;
    int32_t clipY;
    int32_t clipWidth;
    int32_t clipHeight;
    uint16_t colour;  // RGB565
    uint16_t reserved;
    uint32_t rgb;     // as last set
    int32_t stroke;
    void* font;
};
static_assert(sizeof(ZvGraphicsRecord) == 36);

// Soft key of each command code 100 + i, for the seven codes 100 to 106.
enum : int32_t { ZV_SOFTKEY_COMMANDS = 7, ZV_SOFTKEY_LEFT = 21, ZV_SOFTKEY_RIGHT = 22, ZV_SOFTKEY_MENU = 23 };

// Codes 100 to 103 show on the left soft key, 104 to 106 on the right;
// nothing for a null table.
void ZvSoftKeyInitCommandTable(int32_t* table);

// After drawing into the screen; a non-zero repaintNow marks a frame pending
// for the window's blitter.
void ZvScreenEndUpdate(int repaintNow);

// rect is {x, y, width, height}. The clip is stored as given; the fill
// clips against the target. SetColor returns the RGB565 colour. A null
// context or rectangle does nothing (0).
void ZvGraphicsSetClip(int graphics, const int32_t* rect);
int ZvGraphicsSetColor(int graphics, uint32_t rgb);
void ZvGraphicsFillRect(int graphics, const int32_t* rect);

// 0 normal, 1 full screen: records the requested mode; returns 1.
int kjava_gfx_setFullScreenMode(int fullScreen);
