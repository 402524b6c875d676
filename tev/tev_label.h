// The label component (tag LBL$, type 5): a read-only text wrapped to the
// width it is given, or cut at line feeds only in truncate mode 1. It never
// takes focus and ignores keys and the pointer.
//
// Record: the COMP section, then {tag LBL$, text, line-break manager} from
// 140; the label owns both.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_LABEL_TYPE = 5,
    TEV_LABEL_EVENTS = 32,
    TEV_LABEL_SIZE = 152,
};

enum TevLabelEvent : int32_t {
    TEV_LABEL_CREATED = 29,
    TEV_LABEL_DESTROYED = 30,
    TEV_LABEL_TEXT = 31,  // p1: the new string
};

// Class row 20.
int32_t TevLabel_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevLabel_finalizeClass();

// TEV_NO_HANDLE when there is no memory (nothing is left allocated).
TevHandle TevLabel_create(int32_t style);
void TevLabel_destroy(TevHandle label);
// 0, or -1 when the text could not be made (the old one stays); count 0
// makes an empty text.
int32_t TevLabel_setText(TevHandle label, const uint16_t* chars, int32_t count);
TevHandle TevLabel_getText(TevHandle label);

int32_t TevLabel_handleEvent(const TevEventRecord* event);
int32_t TevLabel_defaultEventHandler(const TevEventRecord* event);
void TevLabel_paint(TevHandle label, int32_t graphics);
