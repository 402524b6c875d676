// The toolkit's only way to the platform: a table of 42 functions, handed
// to the toolkit when it starts and read at the moment of every call.
//
// Graphics contexts, fonts, images and surfaces are the platform's handles
// (32-bit words, -1 for none); a rectangle is four signed words {x, y,
// width, height}; colours at the context are 0xRRGGBB.
#pragma once

#include "tev_mem.h"

#include <cstdint>

struct TevPlatformHooks {
    // 0: reports a toolkit error; never returns.
    void (*errorReport)(int32_t code);
    // 1, 2: plain blocks: zeroed memory that never moves, or null.
    void* (*allocPointer)(int32_t size);
    void (*freePointer)(void* pointer);
    // 3 to 6: relocatable memory; allocHandle gives TEV_NO_HANDLE when
    // exhausted; the memory stays put from lockHandle to unlockHandle.
    TevHandle (*allocHandle)(int32_t size);
    void (*freeHandle)(TevHandle handle);
    void* (*lockHandle)(TevHandle handle);
    void (*unlockHandle)(TevHandle handle);
    // 7 to 10: fonts; the toolkit asks for specifier 0, the default font.
    // stringWidth is called with count >= 1; fitCount answers how many
    // leading characters fit in maxWidth (never negative).
    int32_t (*fontBySpecifier)(int32_t specifier);
    int32_t (*fontHeight)(int32_t font);
    int32_t (*stringWidth)(int32_t font, const uint16_t* chars, int32_t count);
    int32_t (*fitCount)(int32_t font, const uint16_t* chars, int32_t count, int32_t maxWidth);
    // 11 to 20: graphics contexts.
    int32_t (*createGraphics)(int32_t surface);  // on the whole surface, or -1
    void (*freeGraphics)(int32_t context);
    int32_t (*getFont)(int32_t context);
    void (*setFont)(int32_t context, int32_t font);
    uint32_t (*getColor)(int32_t context);
    void (*setColor)(int32_t context, uint32_t rgb);
    int32_t (*getStrokeStyle)(int32_t context);
    void (*setStrokeStyle)(int32_t context, int32_t style);  // 0 solid, 1 dotted
    void (*getClip)(int32_t context, int32_t* rect);
    void (*setClip)(int32_t context, const int32_t* rect);
    // 21 to 24: image and surface sizes.
    int32_t (*imageWidth)(int32_t image);
    int32_t (*imageHeight)(int32_t image);
    int32_t (*surfaceWidth)(int32_t surface);
    int32_t (*surfaceHeight)(int32_t surface);
    // 25 to 30: soft keys and scroll indications (masks: bit 0 content
    // before the visible part, bit 1 content after it).
    void (*setSoftKeyLabel)(const uint16_t* chars, int32_t length, int32_t index);
    void (*clearSoftKeyLabels)();
    void (*setScrollIndicatorMask)(int32_t mask);
    void (*setScrollGeometry)(const int32_t* position, int32_t contentWidth, int32_t contentHeight);
    void (*setArrowMask)(int32_t mask);
    void (*showSoftKeyLabels)();
    // 31: the video property record (nine words): word 0 the screen
    // surface (-1 when none), word 8 the soft-key count.
    void (*getVideoProperty)(int32_t* record);
    // 32, 33: the screen-update bracket; the toolkit ends with repaint 1.
    void (*beginUpdate)();
    void (*endUpdate)(int32_t repaintNow);
    // 34 to 40: drawing.
    void (*drawLine)(int32_t context, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void (*drawRect)(int32_t context, const int32_t* rect);  // width, height >= 0
    void (*fillRect)(int32_t context, const int32_t* rect);  // width, height > 0
    void (*drawChars)(int32_t context, const uint16_t* chars, int32_t count, int32_t x, int32_t y);
    void (*drawImage)(int32_t context, int32_t image, int32_t x, int32_t y, int32_t transform);
    void (*drawOffScreen)(int32_t context, int32_t offscreen, int32_t x, int32_t y, int32_t transform);
    void (*drawRGB)(int32_t context, const uint32_t* argb, int32_t length, int32_t scanLength, int32_t x, int32_t y,
                    int32_t processAlpha);
    // 41: the confirm dialog's body: draws it and steps its two choices for
    // the key (-1 resets the choice); answers 16 or 32 for the select key,
    // else 0.
    int32_t (*confirmBody)(int32_t context, int32_t state, int32_t key, const uint16_t* title, int32_t titleLength,
                           const uint16_t* message, int32_t messageLength);
};
DEVICE_LAYOUT_ASSERT(sizeof(TevPlatformHooks) == 42 * 4);

// The table every later call of the platform goes through.
void TevToolkit_setHooks(const TevPlatformHooks* hooks);
const TevPlatformHooks* TevToolkit_getHooks();
