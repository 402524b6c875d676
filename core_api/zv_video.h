// The VM display as the porting layer describes it to the VM wrapper, the
// natives and the toolkit: the video property record, surface sizes, the
// switch between the normal and the full-screen layout, and the labels of
// the two soft keys.
//
// VM execution thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// Nine words: the screen surface and words 9 to 16 of the screen
// information block.
struct ZvVideoProperty {
    int32_t screenSurface;  // 0 when there is no screen
    int32_t colorDisplay;   // 1
    int32_t colorCount;     // 65536
    int32_t alphaLevels;    // 256
    int32_t reserved4;      // 1
    int32_t reserved5;      // 1
    int32_t reserved6;      // 1
    int32_t reserved7;      // 1
    int32_t layout;         // 2 in the normal layout, 0 in the full-screen layout
};
static_assert(sizeof(ZvVideoProperty) == 36);

enum ZvDisplayMode : int {
    ZV_DISPLAY_NORMAL = 0,
    ZV_DISPLAY_FULL_SCREEN = 1,
};

// Refreshes the copy of the screen information and fills the record. A
// screen surface of 0 or -1 means there is no screen.
void ZvGetVideoProperty(ZvVideoProperty* property);

// Width and height in pixels of a surface (screen, image or offscreen
// record). For the screen: its width, and its height above the soft-key
// bar in both layouts.
int ZvSurfaceGetWidth(int32_t surface);
int ZvSurfaceGetHeight(int32_t surface);

// Records the MIDlet's full-screen request and applies the layout the
// full-screen policy makes of it; returns 1.
int kjava_gfx_setFullScreenMode(int fullScreen);
int ZvScreenSetFullScreenMode(int fullScreen);

// Soft-key labels: three slots (index 1 to 3) of up to 10 characters; only
// labels 1 and 2 are shown, on soft keys 401 and 402 of the VM window.
void ZvSoftKeySetLabel(const WCHAR* text, int length, int index);
void ZvSoftKeyClearLabels();
// Hands labels 1 and 2 to the soft-key bar when they changed since last shown.
void ZvSoftKeyShowLabels();
// Masks of 4 bits; they have no visible effect.
void ZvSoftKeySetExtraMask(int mask);
void ZvSoftKeySetArrowMask(int mask);

// The GameCanvas key-state bits of the VM window's keys.
int ZvKeyGetGameKeyStates();
