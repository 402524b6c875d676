// Small natives beside the lcdui screens: the class initialisers and the
// extra check of the text classes, the StringItem fitting count, the
// AlertType sound and the UIGraphics field-id record.
//
// VM execution thread only.
#pragma once

#include <cstdint>

// Field ids of javax/microedition/lcdui/UIGraphics, in this order, in a
// record of native memory kept for the run.
enum : int { TEV_UIGRAPHICS_FIELDS = 7 };
// The record, or null before the class initialiser made it.
const int32_t* TevUIGraphics_fieldIds();

// Registers the natives with the kit.
int TevLibraryNatives_register();
