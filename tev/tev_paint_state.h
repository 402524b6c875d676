// What the painting of a component reads of its COMP section, taken under
// the one lock of the class's own section access.
#pragma once

#include "tev_component.h"
#include "tev_gfx.h"

#include <cstdint>

struct TevPaintState {
    TevRect bounds;
    TevRect content;  // the bounds less the insets, sizes at least 0
    int32_t frame;
    int32_t state;
    int32_t font;
    uint32_t foreground;
    uint32_t background;
    TevHandle owner;
};

inline void TevPaintState_read(const uint8_t* record, TevPaintState* paint)
{
    paint->bounds = {TevIntAt(record, TEV_COMP_X), TevIntAt(record, TEV_COMP_Y), TevIntAt(record, TEV_COMP_WIDTH),
                     TevIntAt(record, TEV_COMP_HEIGHT)};
    TevComponent_getContentRect(record, &paint->content);
    paint->frame = TevIntAt(record, TEV_COMP_FRAME);
    paint->state = TevIntAt(record, TEV_COMP_STATE);
    paint->font = TevIntAt(record, TEV_COMP_FONT);
    paint->foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    paint->background = TevWordAt(record, TEV_COMP_BACKGROUND);
    paint->owner = TevWordAt(record, TEV_COMP_OWNER);
}

// Painted at all: the frame field is 1 and the bounds are not empty.
inline bool TevPaintState_visible(const TevPaintState& paint)
{
    return paint.frame == 1 && paint.bounds.width > 0 && paint.bounds.height > 0;
}
