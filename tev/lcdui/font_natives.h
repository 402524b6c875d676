// Natives of javax/microedition/lcdui/Font: lcdui face, style and size to
// entries of the porting layer's font table, metrics and widths.
//
// VM execution thread only.
#pragma once

#include <cstdint>

struct ZvFont;

// Registers the natives with the kit (TevGraphicsNatives_register does).
int TevFontNatives_register();

// The font of a Java font handle; null for 0 and -1.
ZvFont* Font_fromHandle(int32_t handle);
