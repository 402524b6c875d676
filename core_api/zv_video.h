// The VM display as the porting layer describes it to the VM wrapper: the
// screen surface, its size in the current display mode (full-screen or with
// the task bar and the soft-key bar) and the video property record.
//
// VM execution thread only.
#pragma once

#include <cstdint>

// Nine words, as ZvGetVideoProperty fills them.
struct ZVT_VideoProperty {
    int32_t screenSurface;  // -1 when there is no screen
    int32_t colorDisplay;   // 1
    int32_t colorCount;     // 65536
    int32_t alphaLevels;    // 256
    int32_t reserved4;      // 1
    int32_t reserved5;      // 1
    int32_t reserved6;      // 1
    int32_t reserved7;      // 1
    int32_t displayMode;    // 0 in full-screen mode, 2 otherwise
};
static_assert(sizeof(ZVT_VideoProperty) == 36);

enum ZvDisplayMode : int {
    ZV_DISPLAY_NORMAL = 0,
    ZV_DISPLAY_FULL_SCREEN = 1,
};

// Refreshes the screen information and fills the record.
void ZvGetVideoProperty(ZVT_VideoProperty* property);

// Width and height in pixels of a surface. For the screen surface the screen
// information is refreshed first, so the size follows the display mode.
// Other surfaces are not known to this module: 0 and a trace line.
int ZvSurfaceGetWidth(int32_t surface);
int ZvSurfaceGetHeight(int32_t surface);

// Switches the VM display to the mode when it differs from the current one;
// returns 1.
int kjava_gfx_setFullScreenMode(int mode);
// The current mode (ZvDisplayMode).
int kjava_gfx_getFullScreenMode();
