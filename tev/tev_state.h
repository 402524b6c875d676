// The toolkit's global state: one record in the VM-side zero-initialised
// data, so it starts empty for every VM run. Internal to the toolkit.
#pragma once

#include "tev_event.h"
#include "tev_hooks.h"
#include "tev_toolkit.h"

#include <cstdint>

struct TevScreenRecord;
struct TevScrollBarClass;
struct TevTextBoxClass;

struct TevState {
    const TevPlatformHooks* hooks;
    uint32_t mask[2];
    TevListener listener;
    TevDefaults* defaults;              // row 10
    TevScreenRecord* screen;            // row 7
    int32_t* lineBreakFont;             // row 9: the managers' default font
    int32_t* editorMode;                // row 12
    int32_t* prefImageSize;             // row 15: width, height
    TevScrollBarClass* scrollBarClass;  // row 13
    TevTextBoxClass* textBoxClass;      // row 23
    void (*containerRemove)(TevHandle container, TevHandle child);
    // Owners a scroll bar scrolls: installed by their classes while started.
    void (*listBoxScrollTo)(TevHandle listBox, int32_t value);
    void (*alertScrollTo)(TevHandle alert, int32_t value);
};

extern TevState g_tev;
