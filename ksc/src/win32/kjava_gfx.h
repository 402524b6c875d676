// The VM's virtual screen for one MIDlet run: an RGB565 surface as wide as
// the display and as high as the VM window's client area, of which the
// part above the soft-key bar is handed to the window's blitter
// (gdi_gfx.h). Also the screen information block that the natives and the
// toolkit read, and the description of the VM data sections.
//
// VM execution thread only (kjava_gfx_getSectionInfo: once, at program start).
#pragma once

#include "zv_system.h"

#include <windows.h>

#include <cstdint>

// The screen information block (17 words).
struct KjavaGfxInfo {
    int32_t screenSurface;  // 0: the screen surface's handle
    int32_t originX;        // 1: 0
    int32_t originY;        // 2: 0
    int32_t width;          // 3
    int32_t height;         // 4: the height above the soft-key bar, in both layouts
    int32_t reserved5;      // 5: 0
    int32_t fullHeight;     // 6
    int32_t barWidth;       // 7: width in the normal layout, 0 in full screen
    int32_t barHeight;      // 8: soft-key bar height in the normal layout, 0 in full screen
    int32_t colorDisplay;   // 9: 1
    int32_t colorCount;     // 10: 65536
    int32_t alphaLevels;    // 11: 256
    int32_t reserved12;     // 12 to 15: 1
    int32_t reserved13;
    int32_t reserved14;
    int32_t reserved15;
    int32_t layout;  // 16: 2 in the normal layout, 0 in full screen
};
static_assert(sizeof(KjavaGfxInfo) == 68);

// Start of the graphics services of a run: the white screen, its layout
// and the soft-key bar as the full-screen policy wants it. Without memory
// for the pixels the run has no screen (out-of-memory notice and trace).
void kjava_gfx_init();
// End of the graphics services of a run: the blitter gets an empty frame,
// then the pixels are freed.
void kjava_gfx_fini();
// After a display change: a new white screen of the new size in the normal
// layout's words; the blitter gets it before the old pixels are freed.
void ResetKjavaGfxInfo();

const KjavaGfxInfo* kjava_gfx_getInfo();
// The soft-key bar height the screen was laid out with (15 until the first
// kjava_gfx_init of the process).
int kjava_gfx_getSoftKeyBarHeight();

// Label index 1 or 2 (other indexes do nothing) to soft key 401 or 402,
// exactly length characters; 0.
int kjava_gfx_setSoftKeyLabel(int index, const WCHAR* text, int length);

// The VM data sections "vmdata" and "vmbss" and a copy of the first as it is
// now; status := 1.
ZVT_Section_Info* kjava_gfx_getSectionInfo(int* status);
